// Whether the game still runs: the one rule for the game's close, used by the
// watcher's cycle and by a snapshot alike. A game may drop its window and make
// it again (a display-mode change, a renderer restart); only the end of its
// process, or a window gone for longer than such a flicker, is its close.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/game_system.h"
#include "watcher/tool_clock.h"

namespace quillward {

/// How long the game's window may be gone, where the system names no process
/// for it, before the game counts as closed.
inline constexpr std::uint64_t window_flicker_ms = 3000;

class game_presence {
public:
    game_presence(game_system& game, tool_clock& clock) : game_(game), clock_(clock) {}

    /// Looks for the game's window; true while the game runs. False until the
    /// window has been seen once. Once seen, the game runs while its window
    /// exists; with the window gone, while the process the window named
    /// still runs, or, where it named none, for `window_flicker_ms` after the
    /// window was first seen gone.
    bool look();

    /// When the game closed by the tool's clock, once `look` has said so: the
    /// first look that found its process ended, or, where the window named
    /// none, the first look that found the window gone. Nothing while it runs.
    std::optional<std::uint64_t> closed_at_ms() const { return closed_at_ms_; }

    /// Takes the game as closed for good (the watcher has seen it close, or
    /// a test says so), at the moment `look` first saw it closed or else
    /// now; nothing changes that afterwards.
    void close_for_good();
    bool closed_for_good() const { return for_good_; }

private:
    game_system& game_;
    tool_clock& clock_;
    bool seen_ = false;
    std::uint32_t owner_ = 0;  ///< the process the window named last; 0: none
    std::optional<std::uint64_t> gone_since_ms_;
    std::optional<std::uint64_t> closed_at_ms_;
    bool for_good_ = false;  ///< implies closed_at_ms_
};

}  // namespace quillward
