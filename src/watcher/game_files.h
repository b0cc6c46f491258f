// The game's own names: its two save files, the pictures a slot holds beside
// them, its window's title and its programs.
#pragma once

#include <array>

namespace quillward {

inline constexpr const char* game_file = "BALDUR.gam";
inline constexpr const char* save_file = "BALDUR.SAV";
inline constexpr const char* game_window_title = "Baldur's Gate II - Enhanced Edition";

/// The game's programs, as the system names their processes: the Linux
/// game's executable, and the Windows game's, which a process of Proton or
/// Wine runs under its own name.
inline constexpr const char* game_programs[] = {"BaldursGateII", "Baldur.exe"};

/// The pictures of a slot, in the order the game writes them (the save's
/// picture, the one the load screen shows beside the save, last; before it
/// the party's portraits).
inline constexpr std::array<const char*, 7> picture_files = {
    "PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp", "PORTRT3.bmp",
    "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"};

}  // namespace quillward
