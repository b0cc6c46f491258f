// The game's own names: its two save files, the pictures a slot holds beside
// them, and its window's title.
#pragma once

#include <array>

namespace quillward {

inline constexpr const char* game_file = "BALDUR.gam";
inline constexpr const char* save_file = "BALDUR.SAV";
inline constexpr const char* game_window_title = "Baldur's Gate II - Enhanced Edition";

/// The pictures of a slot, in the order the game writes them (the save's
/// picture, the one the load screen shows beside the save, last; before it
/// the party's portraits).
inline constexpr std::array<const char*, 7> picture_files = {
    "PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp", "PORTRT3.bmp",
    "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"};

}  // namespace quillward
