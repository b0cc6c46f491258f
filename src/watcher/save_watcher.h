// The save watcher: the start-up check, the wait for the game's window, the
// monitoring cycle with its change test, and what the player is told. Each
// change it sees is backed up by a `backup` of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/platform.h"
#include "watcher/backup.h"
#include "watcher/game_presence.h"
#include "watcher/tool_clock.h"

namespace quillward {

class save_watcher {
public:
    save_watcher(platform& os, console_output& console, key_input& keys);

    /// Runs the whole sequence: the title, the check for the two save files,
    /// the wait for the game's window, the monitoring cycles while it exists,
    /// the backup of a change still pending, and the closing pause. Returns
    /// the exit code: 0 after the game closed, -1 when a save file was
    /// missing (after a key press ended the wait).
    std::int32_t run_watcher();

    /// -1 when the file can be opened for reading (it is closed again at once
    /// and nothing is read), else 0.
    std::int32_t file_present(const char* path);

    /// True while the game runs by `game_presence`'s rule: its window is
    /// there, or was there and the game has not closed since.
    bool game_window_open();

    /// Takes the initial reading of both save files (in the folder the path
    /// names now), and removes what an earlier run that was killed left of
    /// its staging folder.
    void start_change_watch();

    /// One cycle's change test. A reading that differs in any way from the
    /// last backup's (either file's time or size, to or from absent) is
    /// reported once, with "Change detected, making a backup", and stays
    /// pending until a snapshot has published its backup; each cycle while it
    /// is pending gets a snapshot, except that after one that could not be
    /// made the next waits a while (see `backup::due`). First of all, a save
    /// folder removed and made anew under its name is followed (see
    /// `platform::follow_save_folder`); when a change was pending then and
    /// the new folder holds another save, "Save folder was replaced, a save
    /// may have no backup" is said once. A save that could not be backed up
    /// and that the game then replaced is said once: "A save got no backup:
    /// the game replaced it before it could be copied".
    void check_for_change();

private:
    /// Says "Change detected, making a backup" and makes the change pending.
    void begin_change(const save_reading& reading);

    /// Says what became of a snapshot: a save folder replaced under it, a
    /// problem once while it lasts, the later success of a backup that had
    /// one ("Backup made on a later try" of that very save, "Backup made
    /// again, of a newer save" once the game had replaced it), and, once the
    /// game has closed and nothing more will be tried, why the last backup
    /// was not made.
    void report(const snapshot_result& result, bool game_closed);

    platform& os_;
    console_output& console_;
    key_input& keys_;
    tool_clock clock_;
    // The rule for the game's close, shared with the snapshots.
    game_presence presence_{os_, clock_};

    save_reading last_save_reading_;  ///< of the latest backup's save, or the first look's
    std::optional<backup> pending_;   ///< the change not yet backed up
    known_formats formats_;           ///< save files seen in the game's formats this run
    bool game_was_writing_ = false;   ///< the system said so at the last cycle
    backup_problem reported_problem_ = backup_problem::none;  ///< said and not yet mended
    /// The pending save as it read when a try of it kept nothing.
    std::optional<save_reading> failed_reading_;
    bool writer_open_at_backup_ = false;  ///< the game held a save file for writing then
};

/// The process's whole life: sets the character-type locale from the
/// environment and the FPU's extended precision, runs the watcher once, and
/// ends the process through `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
