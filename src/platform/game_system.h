// The game as the system sees it: its window, the process that owns it, the files that process
// writes.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// The game as the system sees it: its window, the process that owns it, the files that process
/// writes. No member throws.
class game_system {
public:
    virtual ~game_system() = default;

    /// `FindWindowA(NULL, title)`: true while a top-level window with that
    /// whole title (compared without regard to letter case) exists that no
    /// file manager shows (as `find_game_window` tells them apart), false
    /// when none does or the lookup fails.
    virtual bool find_window(const char* title) = 0;

    /// What `find_game_window` found.
    struct game_window {
        bool found = false;       ///< a top-level window with the title, of no file manager
        std::uint32_t owner = 0;  ///< the process that made it; 0 when the system does not say
    };

    /// Looks among the top-level windows whose whole title is `title`
    /// (compared as `find_window` does) for one that no file manager shows
    /// (Explorer, Wine's `winefile` and `explorer`, the X11 file managers, all
    /// of which title a window after the folder it shows), and names the
    /// process that made it where the system tells (`GetWindowThreadProcessId`;
    /// a local `_NET_WM_PID` on X11). Not found when the lookup fails.
    virtual game_window find_game_window(const char* title) = 0;

    /// What the system says of another program writing a file.
    enum class writer_state {
        not_writing,  ///< the program holds the file open for reading only, or not at all
        writing,      ///< the program holds the file open for writing
        unknown,      ///< the system cannot tell (no such window, its owner unknown, its files
                      ///< not visible)
    };

    /// Whether the process that owns the top-level window titled `title` (as
    /// `find_window` finds it) holds `path` (in the working directory) open
    /// for writing now. `path` is the file that has that name now: a file the
    /// process holds under a name since removed or replaced is another file,
    /// and no file of that name is one nobody writes (`not_writing`). Opens
    /// nothing of `path`, and never stands in the way of that process. Cheap
    /// enough to ask ten times a second.
    virtual writer_state window_owner_writing(const char* title, const char* path) = 0;

    /// Whether a process of that id runs now (true when the system cannot
    /// tell; false for one that has ended and only waits for its parent to
    /// collect it).
    virtual bool process_running(std::uint32_t id) = 0;
};

}  // namespace quillward
