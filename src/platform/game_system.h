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

    /// What `find_game_window` found.
    struct game_window {
        bool found = false;       ///< a top-level window with the title, of no file manager
        std::uint32_t owner = 0;  ///< the process that made it; 0 when the system does not say
        /// `owner` is only what the window says of itself (`_NET_WM_PID`),
        /// which the system could not confirm: it may name a process of
        /// another process-id namespace, or any process at all.
        bool owner_unchecked = false;
        /// There was no list of windows to look in (no X display could be
        /// reached: a Wayland session, Game Mode without a display): a game
        /// may run all the same, with no window this tool can see.
        bool no_window_list = false;
        /// The desktop is a Wayland session (`WAYLAND_DISPLAY` is set): its
        /// own clients, a native game among them, are in no X window list.
        bool wayland_session = false;
    };

    /// Looks among the top-level windows whose whole title is `title`
    /// (`FindWindowA`'s comparison: without regard to letter case) for one
    /// that no file manager shows
    /// (Explorer, Wine's `winefile` and `explorer`, the X11 file managers, all
    /// of which title a window after the folder it shows), and names the
    /// process that made it where the system tells: `GetWindowThreadProcessId`
    /// on Windows; on X11 the process of the window's client connection as
    /// the X server knows it (the X-Resource extension's client id), where the
    /// server tells one of this process-id namespace, else, unchecked, the
    /// window's local `_NET_WM_PID`. Not found when the lookup fails. The
    /// process named is held with `hold_owner`.
    virtual game_window find_game_window(const char* title) = 0;

    /// Looks for a running process of one of `programs` (the names of the
    /// game's executables, compared without regard to letter case with the
    /// name the system keeps for a process, which it may cut short: 15
    /// characters on Linux) and gives its id; 0 when none runs, or where the
    /// system has no such list. For where no window list can be had; the
    /// process found is held with `hold_owner`. Cost: one look at each
    /// process of the system.
    virtual std::uint32_t find_game_process(std::span<const char* const> programs) = 0;

    /// True when the process `id` runs one of `programs` (as
    /// `find_game_process` compares them); false when it runs another, has
    /// ended, or the system cannot tell.
    virtual bool process_runs_program(std::uint32_t id, std::span<const char* const> programs) = 0;

    /// What the system says of another program writing a file.
    enum class writer_state {
        not_writing,  ///< the program holds the file open for reading only, or not at all
        writing,      ///< the program holds the file open for writing
        unknown,      ///< the system cannot tell (no such window, its owner unknown, its files
                      ///< not visible)
    };

    /// Whether the process that owns the top-level window titled `title` (as
    /// `find_game_window` finds it; where no window list can be had, the process
    /// `find_game_process` found) holds `path` (in the working directory) open
    /// for writing now. `path` is the file that has that name now: a file the
    /// process holds under a name since removed or replaced is another file,
    /// and no file of that name is one nobody writes (`not_writing`). Opens
    /// nothing of `path`, and never stands in the way of that process. Cheap
    /// enough to ask ten times a second.
    virtual writer_state window_owner_writing(const char* title, const char* path) = 0;

    /// Whether a process of that id runs now (true when the system cannot
    /// tell; false for one that has ended and only waits for its parent to
    /// collect it). Asks the id: for the game's process, whose id the system
    /// may give to another once it ends, ask a hold (`held_owner_running`).
    virtual bool process_running(std::uint32_t id) = 0;

    /// A hold on one process (the game's window's owner), by which its end
    /// is told even once the system has given its id to another process.
    enum class owner_token : std::uintptr_t {};

    /// Takes a hold on the process that has the id `id` now (as
    /// `find_game_window` or `find_game_process` names it: a process handle
    /// on Windows, a pidfd on Linux, else its start time); nothing when the system lets the tool
    /// hold no process of that id (none has it, or it may not be watched),
    /// so that its end cannot be told. Each hold is let go by
    /// `release_owner`.
    virtual std::optional<owner_token> hold_owner(std::uint32_t id) = 0;

    /// Whether the held process runs now (true when the system cannot tell;
    /// false once it has ended, whatever process has its id since).
    virtual bool held_owner_running(owner_token owner) = 0;

    /// Lets a hold from `hold_owner` go; the token is not used again.
    virtual void release_owner(owner_token owner) = 0;
};

}  // namespace quillward
