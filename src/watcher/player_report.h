// What the player is told: every line the tool prints, and, for each slot,
// what has been said of its save (its change, its problem while it lasts, a
// save that went without a backup), so that each line is said once while it
// holds and one slot's news never speaks for another's.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "console/console_output.h"
#include "platform/file_system.h"
#include "watcher/backup.h"
#include "watcher/build_texts.h"
#include "watcher/save_slot.h"

namespace quillward {

namespace lines {
// The title carries its own line feed, so the console shows an empty line
// after it once the line's CR LF follows.
inline constexpr std::string_view title = "Quillward\n";
// Where the player is told to put the tool: the Windows folder, or the
// native game's and Proton's.
inline constexpr std::string_view missing_files = missing_files_text;
inline constexpr std::string_view press_key = "Press a key to exit";
inline constexpr std::string_view saves_found = "Saves found, now start BG2EE please";
inline constexpr std::string_view game_found = "Game found, monitoring...";
inline constexpr std::string_view change = "Change detected, making a backup";
inline constexpr std::string_view game_closed = "Game closed, exiting ...";
inline constexpr std::string_view made_later = "Backup made on a later try";
inline constexpr std::string_view still_writing =
    "Backup not made: the save was still being written";
inline constexpr std::string_view folder_replaced =
    "Save folder was replaced, a save may have no backup";
inline constexpr std::string_view save_replaced =
    "A save got no backup: the game replaced it before it could be copied";
inline constexpr std::string_view made_again = "Backup made again, of a newer save";
inline constexpr std::string_view ended =
    "Backup not made: the tool was ended before it could be made";
inline constexpr std::string_view another_copy =
    "Another Quillward already watches these saves, exiting ...";
inline constexpr std::string_view same_save =
    "Backup not made: the save is the same as an earlier one";
}  // namespace lines

/// The line for a snapshot that kept nothing for `problem`: while more tries
/// are to come, the save is tried again (a damaged one only if it changes);
/// once nothing more is tried (`final`), the line says only the cause.
std::string_view problem_text(backup_problem problem, bool final);

class player_report {
public:
    player_report(console_output& console, file_system& files) : console_(console), files_(files) {}

    /// Prints `line` as one line; `droppable` for the one line a console
    /// held back for long may lose.
    void say(std::string_view line, line_kind kind = line_kind::kept);

    /// Says "Change detected, making a backup" for the slot's pending change
    /// if it has not been said yet.
    void announce(save_slot& slot);

    /// Says that the save folder was replaced under the slot's pending save.
    void folder_replaced(save_slot& slot);

    /// Says, once, that the save that could not be backed up was saved over
    /// by the game's next before a try could make its backup: `now` reads
    /// otherwise than it did.
    void save_replaced_by(save_slot& slot, const save_reading& now);

    /// Says what became of the slot's snapshot, before the watcher lets a
    /// published or known save go: a save folder replaced under it, a
    /// problem once while it lasts, the later success of a backup that had
    /// one ("Backup made on a later try" of that very save, or of a damaged
    /// one the game went on writing; "Backup made again, of a newer save"
    /// once the game had replaced it), a known save whose change was said
    /// ("Backup not made: the save is the same as an earlier one"), and, once
    /// nothing more will be tried (`final`), why the last backup was not
    /// made. A problem is said for the slot that meets it unless another of
    /// `slots` has it said and not yet mended (a full disk is every slot's):
    /// it is each slot's own, and one slot's backup says nothing of
    /// another's. `game_gone`: the game was seen closed during the snapshot,
    /// and the snapshots after the close are yet to come; they say what the
    /// save comes to.
    void snapshot(save_slot& slot, const snapshot_result& result, bool game_gone,
                  std::span<const std::optional<save_slot>> slots);

private:
    console_output& console_;
    file_system& files_;
};

}  // namespace quillward
