#include "watcher/player_report.h"

#include <algorithm>
#include <cstdint>

namespace quillward {

std::string_view problem_text(backup_problem problem, bool final) {
    switch (problem) {
        case backup_problem::no_room:
            return final ? "Backup not made: not enough free disk space"
                         : "Backup not made: not enough free disk space, will try again";
        case backup_problem::no_access:
            return final ? "Backup not made: cannot write in this folder"
                         : "Backup not made: cannot write in this folder, will try again";
        case backup_problem::busy:
            return final ? "Backup not made: the save is held by another program"
                         : "Backup not made: the save is held by another program, will try again";
        case backup_problem::unreadable:
            return final ? "Backup not made: the save cannot be read"
                         : "Backup not made: the save cannot be read, will try again";
        case backup_problem::damaged:
            return final ? "Backup not made: the save is damaged"
                         : "Backup not made: the save is damaged, will try again";
        case backup_problem::none:
        case backup_problem::failed:
            break;
    }
    return final ? "Backup not made: a copy failed"
                 : "Backup not made: a copy failed, will try again";
}

void player_report::say(std::string_view line, line_kind kind) {
    console_.print_line(line.data(), static_cast<std::int32_t>(line.size()), kind);
}

void player_report::announce(save_slot& slot) {
    if (slot.announced) return;
    // Said for every save: the one line a console held back for long may lose.
    say(lines::change, line_kind::droppable);
    slot.announced = true;
}

void player_report::folder_replaced(save_slot& slot) {
    say(lines::folder_replaced);
    slot.failed_reading.reset();
}

void player_report::save_replaced_by(save_slot& slot, const save_reading& now) {
    if (!slot.failed_reading || !saved_over(*slot.failed_reading, now)) return;
    say(lines::save_replaced);
    slot.failed_reading.reset();
}

void player_report::snapshot(save_slot& slot, const snapshot_result& result, bool game_gone,
                             std::span<const std::optional<save_slot>> slots) {
    const auto said = [&](backup_problem problem) {
        return std::any_of(slots.begin(), slots.end(), [&](const std::optional<save_slot>& one) {
            return one.has_value() && one->reported_problem == problem;
        });
    };
    if (result.folder_replaced) folder_replaced(slot);
    switch (result.outcome) {
        case snapshot_outcome::published:
            announce(slot);
            // The save that could not be backed up may have been replaced
            // within this very snapshot, after the cycle's look.
            save_replaced_by(slot, slot.pending->reading());
            // Said of the save that could not be backed up only when it is
            // the one now backed up (or the damaged one, which the game went
            // on writing); else of the newer save that is.
            if (slot.reported_problem != backup_problem::none)
                say(slot.failed_reading || slot.reported_problem == backup_problem::damaged
                        ? lines::made_later
                        : lines::made_again);
            slot.reported_problem = backup_problem::none;
            slot.failed_reading.reset();
            return;
        case snapshot_outcome::not_made:
            // The game gone since: the last snapshot comes at once, and says
            // what it comes to.
            if (!result.final && game_gone) return;
            announce(slot);
            if (result.final || !said(result.problem))
                say(problem_text(result.problem, result.final));
            slot.reported_problem = result.problem;
            // What the save that could not be backed up is, each file as the
            // system tells it now: one it could not examine is no sign of a
            // save replaced when it can again. A damaged save is none the
            // game completed: when it changes, the game went on writing it,
            // or made the next.
            if (result.problem == backup_problem::damaged)
                slot.failed_reading.reset();
            else
                slot.failed_reading = read_save(files_, slot.paths(), nothing_known);
            return;
        case snapshot_outcome::still_writing:
            // Only the last snapshot's: a save still being written now is left
            // without a backup, and the player is told.
            if (result.final) {
                announce(slot);
                say(lines::still_writing);
            }
            return;
        case snapshot_outcome::ended:
            // The system ends the tool (a shutdown, the terminal closed) and
            // could not wait for this backup: the player is told, as this
            // save, the next start's starting point, will have none.
            announce(slot);
            say(lines::ended);
            return;
        case snapshot_outcome::known:
            // A save the run knows already needs no backup: said only where
            // its change was (after a try that kept nothing).
            if (slot.announced) say(lines::same_save);
            slot.reported_problem = backup_problem::none;
            slot.failed_reading.reset();
            return;
        case snapshot_outcome::held_back:  // said once it lasts
        case snapshot_outcome::emptied:    // the game moved it on, or cleared the slot
            return;
    }
}

}  // namespace quillward
