#include "watcher/game_presence.h"

#include "watcher/game_files.h"

namespace quillward {

game_presence::~game_presence() {
    if (held_) game_.release_owner(*held_);
}

void game_presence::hold(std::uint32_t id, bool checked) {
    if (held_) game_.release_owner(*held_);
    held_ = game_.hold_owner(id);
    owner_ = id;
    owner_checked_ = checked;
}

bool game_presence::look() {
    if (for_good_) return false;
    const game_system::game_window window = game_.find_game_window(game_window_title);
    if (window.found) {
        seen_ = true;
        // A window made anew by another process of the game names that one;
        // one made anew under the id of a process held and ended since (or
        // of one that could not be held) names the process that has the id.
        const bool owner_lost = gone_since_ms_ && (!held_ || !game_.held_owner_running(*held_));
        if (window.owner != 0 && !window.owner_unchecked) {
            if (window.owner != owner_ || !owner_checked_ || owner_lost) hold(window.owner, true);
        } else if (window.owner != 0 && (window.owner != unchecked_ || owner_lost)) {
            // A process the window only says is its maker is the game's only
            // when it runs the game's program: an id of another process-id
            // namespace may name any process here.
            unchecked_ = window.owner;
            if (game_.process_runs_program(window.owner, game_programs)) hold(window.owner, false);
        }
        gone_since_ms_.reset();
        closed_at_ms_.reset();
        return true;
    }
    // No window list at all, or a Wayland session, whose own clients none
    // shows: until its window is seen, the game is its process, found by
    // its program.
    if ((window.no_window_list || window.wayland_session) && !seen_) {
        const std::uint32_t found = game_.find_game_process(game_programs);
        if (found == 0) return false;
        hold(found, true);
        if (!held_) return false;
        seen_ = true;
        return true;
    }
    if (!seen_) return false;
    const std::uint64_t now = clock_.now_ms();
    if (!gone_since_ms_) gone_since_ms_ = now;
    const bool runs = runs_without_window(now);
    if (runs) {
        closed_at_ms_.reset();
    } else if (!closed_at_ms_) {
        closed_at_ms_ = held_ ? now : *gone_since_ms_;
    }
    return runs;
}

bool game_presence::runs_without_window(std::uint64_t now) {
    const bool flicker = now - *gone_since_ms_ < window_flicker_ms;
    if (!held_) return flicker;
    if (owner_checked_) return game_.held_owner_running(*held_);
    return flicker || game_.held_owner_running(*held_);
}

void game_presence::close_for_good() {
    if (!closed_at_ms_) closed_at_ms_ = clock_.now_ms();
    for_good_ = true;
}

}  // namespace quillward
