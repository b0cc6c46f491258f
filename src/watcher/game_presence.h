// Whether the game still runs: the one rule for the game's close, used by the
// watcher's cycle and by a snapshot alike. A game may drop its window and make
// it again (a display-mode change, a renderer restart); only the end of its
// process, or a window gone for longer than such a flicker, is its close.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "watcher/tool_clock.h"

namespace quillward {

/// How long the game's window may be gone, where the system names no process
/// for it, before the game counts as closed.
inline constexpr std::uint64_t window_flicker_ms = 3000;

class game_presence {
public:
    game_presence(platform& os, tool_clock& clock) : os_(os), clock_(clock) {}
    ~game_presence();
    game_presence(const game_presence&) = delete;
    game_presence& operator=(const game_presence&) = delete;

    /// Looks for the game's window; true while the game runs. False until the
    /// window has been seen once. Once seen, the game runs while its window
    /// exists; with the window gone, while the process the window named
    /// still runs (told by a hold on that process, never by its id, which
    /// the system may give to another once it ends), or, where it named none
    /// or none could be held, for `window_flicker_ms` after the window was
    /// first seen gone.
    bool look();

    /// When the game closed by the tool's clock, once `look` has said so: the
    /// first look that found its process ended, or, where no process is
    /// held, the first look that found the window gone. Nothing while it runs.
    std::optional<std::uint64_t> closed_at_ms() const { return closed_at_ms_; }

private:
    platform& os_;
    tool_clock& clock_;
    bool seen_ = false;
    /// Holds the process of the id the window named last, letting go any
    /// other; where it cannot be held, none is.
    void hold(std::uint32_t id);

    std::uint32_t owner_ = 0;                       ///< the process the window named last; 0: none
    std::optional<game_system::owner_token> held_;  ///< that process, held
    std::optional<std::uint64_t> gone_since_ms_;
    std::optional<std::uint64_t> closed_at_ms_;
};

}  // namespace quillward
