#include "watcher/game_presence.h"

#include "watcher/game_files.h"

namespace quillward {

bool game_presence::look() {
    const game_system::game_window window = os_.find_game_window(game_window_title);
    if (window.found) {
        seen_ = true;
        // A window made anew by another process of the game names that one.
        // A process the window only says is its maker is the game's only
        // when it runs the game's program: an id of another process-id
        // namespace may name any process here.
        if (window.owner != 0 && !window.owner_unchecked) {
            owner_ = window.owner;
            owner_checked_ = true;
        } else if (window.owner != 0 && window.owner != unchecked_) {
            unchecked_ = window.owner;
            if (os_.process_runs_program(window.owner, game_programs)) {
                owner_ = window.owner;
                owner_checked_ = false;
            }
        }
        gone_since_ms_.reset();
        closed_at_ms_.reset();
        return true;
    }
    // No window list at all, or a Wayland session, whose own clients none
    // shows: until its window is seen, the game is its process, found by
    // its program.
    if ((window.no_window_list || window.wayland_session) && !seen_) {
        owner_ = os_.find_game_process(game_programs);
        if (owner_ == 0) return false;
        seen_ = true;
        owner_checked_ = true;
        return true;
    }
    if (!seen_) return false;
    const std::uint64_t now = clock_.now_ms();
    if (!gone_since_ms_) gone_since_ms_ = now;
    const bool runs = runs_without_window(now);
    if (runs) {
        closed_at_ms_.reset();
    } else if (!closed_at_ms_) {
        closed_at_ms_ = owner_ != 0 ? now : *gone_since_ms_;
    }
    return runs;
}

bool game_presence::runs_without_window(std::uint64_t now) {
    const bool flicker = now - *gone_since_ms_ < window_flicker_ms;
    if (owner_ == 0) return flicker;
    if (owner_checked_) return os_.process_running(owner_);
    return flicker || os_.process_running(owner_);
}

}  // namespace quillward
