#include "watcher/game_presence.h"

#include "watcher/game_files.h"

namespace quillward {

bool game_presence::look() {
    const platform::game_window window = os_.find_game_window(game_window_title);
    if (window.found) {
        seen_ = true;
        // A window made anew by another process of the game names that one.
        if (window.owner != 0) owner_ = window.owner;
        gone_since_ms_.reset();
        return true;
    }
    if (!seen_) return false;
    const std::uint64_t now = clock_.now_ms();
    if (!gone_since_ms_) gone_since_ms_ = now;
    if (owner_ != 0) return os_.process_running(owner_);
    return now - *gone_since_ms_ < window_flicker_ms;
}

}  // namespace quillward
