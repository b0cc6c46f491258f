// Whether the game still runs: the one rule for the game's close, used by the
// watcher's cycle and by a snapshot alike. A game may drop its window and make
// it again (a display-mode change, a renderer restart); only the end of its
// process, or a window gone for longer than such a flicker, is its close.
// Where no window list can be had at all, the game is found by its process.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/game_system.h"
#include "watcher/tool_clock.h"

namespace quillward {

/// How long the game's window may be gone, where the system names no process
/// for it (or only one it cannot confirm, or none it can hold), before the
/// game counts as closed.
inline constexpr std::uint64_t window_flicker_ms = 3000;

class game_presence {
public:
    game_presence(game_system& game, tool_clock& clock) : game_(game), clock_(clock) {}
    ~game_presence();
    game_presence(const game_presence&) = delete;
    game_presence& operator=(const game_presence&) = delete;

    /// Looks for the game; true while the game runs. False until it has been
    /// seen once. Seen by its window, the game runs while its window exists;
    /// with the window gone, while the process the window named still runs
    /// (told by a hold on that process, never by its id, which the system may
    /// give to another once it ends), or, where it named none or none could
    /// be held, for `window_flicker_ms` after the window was first seen gone.
    /// A process only the window's own word names (which the system could not
    /// confirm) is taken for the game only while it runs one of the game's
    /// programs, and even then the window's drop is a close no sooner than
    /// `window_flicker_ms` after it. Where there is no window list to look
    /// in, or the desktop is a Wayland session (whose own clients no window
    /// list shows), a game not yet seen is also looked for by its process,
    /// one of the game's programs; found so, it runs while that process
    /// runs, until its window is seen.
    bool look();

    /// When the game closed by the tool's clock, once `look` has said so: the
    /// first look that found its process ended, or, where no process is
    /// held, the first look that found the window gone. Nothing while it runs.
    std::optional<std::uint64_t> closed_at_ms() const { return closed_at_ms_; }

    /// Takes the game as closed for good (the watcher has seen it close, or
    /// a test says so), at the moment `look` first saw it closed or else
    /// now; nothing changes that afterwards.
    void close_for_good();
    bool closed_for_good() const { return for_good_; }

private:
    /// Holds the process of `id`, letting go any other; where it cannot be
    /// held, none is.
    void hold(std::uint32_t id, bool checked);

    /// Whether the game runs with its window gone, by the rules above.
    bool runs_without_window(std::uint64_t now);

    game_system& game_;
    tool_clock& clock_;
    bool seen_ = false;
    std::uint32_t owner_ = 0;                       ///< the game's process, as found last; 0: none
    std::optional<game_system::owner_token> held_;  ///< that process, held
    bool owner_checked_ = false;                    ///< the system's own word on `owner_`
    std::uint32_t unchecked_ = 0;  ///< a window's own word, last judged; not the game if not owner_
    std::optional<std::uint64_t> gone_since_ms_;
    std::optional<std::uint64_t> closed_at_ms_;
    bool for_good_ = false;  ///< implies closed_at_ms_
};

}  // namespace quillward
