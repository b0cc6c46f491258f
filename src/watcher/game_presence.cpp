#include "watcher/game_presence.h"

#include "watcher/game_files.h"

namespace quillward {

game_presence::~game_presence() {
    if (held_) os_.release_owner(*held_);
}

void game_presence::hold(std::uint32_t id) {
    if (held_) os_.release_owner(*held_);
    held_ = os_.hold_owner(id);
    owner_ = id;
}

bool game_presence::look() {
    const platform::game_window window = os_.find_game_window(game_window_title);
    if (window.found) {
        seen_ = true;
        // A window made anew by another process of the game names that one;
        // one made anew under the id of a process held and ended since (or
        // of one that could not be held) names the process that has the id.
        if (window.owner != 0 && (window.owner != owner_ ||
                                  (gone_since_ms_ && (!held_ || !os_.held_owner_running(*held_)))))
            hold(window.owner);
        gone_since_ms_.reset();
        closed_at_ms_.reset();
        return true;
    }
    if (!seen_) return false;
    const std::uint64_t now = clock_.now_ms();
    if (!gone_since_ms_) gone_since_ms_ = now;
    const bool runs =
        held_ ? os_.held_owner_running(*held_) : now - *gone_since_ms_ < window_flicker_ms;
    if (runs) {
        closed_at_ms_.reset();
    } else if (!closed_at_ms_) {
        closed_at_ms_ = held_ ? now : *gone_since_ms_;
    }
    return runs;
}

}  // namespace quillward
