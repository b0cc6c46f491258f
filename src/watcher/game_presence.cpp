#include "watcher/game_presence.h"

#include "watcher/game_files.h"

namespace quillward {

bool game_presence::look() {
    if (for_good_) return false;
    const game_system::game_window window = game_.find_game_window(game_window_title);
    if (window.found) {
        seen_ = true;
        // A window made anew by another process of the game names that one.
        if (window.owner != 0) owner_ = window.owner;
        gone_since_ms_.reset();
        closed_at_ms_.reset();
        return true;
    }
    if (!seen_) return false;
    const std::uint64_t now = clock_.now_ms();
    if (!gone_since_ms_) gone_since_ms_ = now;
    const bool runs =
        owner_ != 0 ? game_.process_running(owner_) : now - *gone_since_ms_ < window_flicker_ms;
    if (runs) {
        closed_at_ms_.reset();
    } else if (!closed_at_ms_) {
        closed_at_ms_ = owner_ != 0 ? now : *gone_since_ms_;
    }
    return runs;
}

void game_presence::close_for_good() {
    if (!closed_at_ms_) closed_at_ms_ = clock_.now_ms();
    for_good_ = true;
}

}  // namespace quillward
