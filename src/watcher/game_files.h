// The game's own names: its two save files and its window's title.
#pragma once

namespace quillward {

inline constexpr const char* game_file = "BALDUR.gam";
inline constexpr const char* save_file = "BALDUR.SAV";
inline constexpr const char* game_window_title = "Baldur's Gate II - Enhanced Edition";

}  // namespace quillward
