// The game's own names: its two save files, its window's title and its programs.
#pragma once

namespace quillward {

inline constexpr const char* game_file = "BALDUR.gam";
inline constexpr const char* save_file = "BALDUR.SAV";
inline constexpr const char* game_window_title = "Baldur's Gate II - Enhanced Edition";

/// The game's programs, as the system names their processes: the Linux
/// game's executable, and the Windows game's, which a process of Proton or
/// Wine runs under its own name.
inline constexpr const char* game_programs[] = {"BaldursGateII", "Baldur.exe"};

}  // namespace quillward
