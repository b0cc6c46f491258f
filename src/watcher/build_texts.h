// The texts that differ between the Windows tool and the native Linux one:
// where the player is told to put it, and what it says of itself when asked.
#pragma once

#include <string_view>

namespace quillward {

/// The Windows tool's missing-files line: its `C:\` folder, byte for byte.
inline constexpr std::string_view windows_missing_files_text =
    "BALDUR.gam or BALDUR.SAV not found, move this executable inside a save folder, "
    "preferably inside your quicksave folder, usually in "
    "C:\\Users\\USERNAME\\Documents\\Baldur's Gate II - Enhanced Edition\\save\\"
    "000000001-Quick-Save\\";

/// The native tool's: the folders of the native game and of the game under
/// Proton, where a Linux player has them.
inline constexpr std::string_view native_missing_files_text =
    "BALDUR.gam or BALDUR.SAV not found, start quillward inside a save folder, "
    "preferably inside your quicksave folder, usually "
    "~/.local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/ "
    "for the native game or, under Proton, "
    "<Steam library>/steamapps/compatdata/257350/pfx/drive_c/users/steamuser/Documents/"
    "Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/";

static_assert(windows_missing_files_text.size() == 221);

#if defined(_WIN32)
inline constexpr std::string_view missing_files_text = windows_missing_files_text;
#else
inline constexpr std::string_view missing_files_text = native_missing_files_text;
#endif

}  // namespace quillward
