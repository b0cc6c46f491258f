// The save watcher: the start-up check, the wait for the game's window, and
// the monitoring cycle with its change test. Each change it sees is backed
// up by a `backup` of its own; the slots are the rotation's, the lines the
// player report's, the copies the staging folder's.
#pragma once

#include <cstdint>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/platform.h"
#include "watcher/backup.h"
#include "watcher/game_presence.h"
#include "watcher/player_report.h"
#include "watcher/rotation.h"
#include "watcher/save_identity.h"
#include "watcher/save_slot.h"
#include "watcher/staging_folder.h"
#include "watcher/tool_clock.h"

namespace quillward {

class save_watcher {
public:
    save_watcher(platform& os, console_output& console, key_input& keys);

    /// Runs the whole sequence: the title, the check for the two save files,
    /// the wait for the game's window, the monitoring cycles while it exists,
    /// the last look at every slot and the backup of each change still
    /// pending, and the closing pause. Returns the exit code: 0 after the
    /// game closed, -1 when a save file was missing (after a key press ended
    /// the wait).
    std::int32_t run_watcher();

    /// -1 when the file can be opened for reading (it is closed again at once
    /// and nothing is read), else 0.
    std::int32_t file_present(const char* path);

    /// True while the game runs by `game_presence`'s rule: its window is
    /// there, or was there and the game has not closed since.
    bool game_window_open();

    /// Takes the initial reading of both save files (in the folder the path
    /// names now), and removes what an earlier run that was killed left of
    /// its staging folder. Then finds the other folders of the start
    /// folder's quick-save rotation beside it and reads theirs; where there
    /// are any, learns what each slot's save holds (see `known_saves`).
    void start_change_watch();

    /// One cycle's change test. A reading that differs in any way from the
    /// last backup's (either file's time or size, to or from absent) is
    /// reported once, with "Change detected, making a backup", and stays
    /// pending until a snapshot has published its backup; each cycle while it
    /// is pending gets a snapshot, except that after one that could not be
    /// made the next waits a while (see `backup::due`). First of all, a save
    /// folder removed and made anew under its name is followed (see
    /// `save_folder::follow_save_folder`); when a change was pending then and
    /// the new folder holds another save, "Save folder was replaced, a save
    /// may have no backup" is said once. A save that could not be backed up
    /// and that the game then replaced is said once: "A save got no backup:
    /// the game replaced it before it could be copied".
    /// Every slot of the rotation is tested so, the start folder first; a
    /// slot folder of the rotation that has appeared beside it is watched
    /// from then on, all it holds a change (see `rotation`).
    void check_for_change();

private:
    /// One slot's change test (see `check_for_change`); `new_folder`: the
    /// slot is the start folder, just followed to a new folder of its name.
    void check_slot(save_slot& slot, bool new_folder);

    /// The look of `check_slot` at the slot's save: a change begun or the
    /// pending one followed. True when a snapshot of it is due now.
    bool look_at_slot(save_slot& slot, bool new_folder);

    /// Says "Change detected, making a backup" and makes the change pending.
    /// Where the rotation is watched, the line waits for the snapshot's
    /// outcome: a known save makes no backup.
    void begin_change(save_slot& slot, const save_reading& reading);

    /// Makes one snapshot of the slot's pending change, says what became of
    /// it, and lets a published or known save go.
    void snapshot(save_slot& slot);

    /// The last moments: every slot looked at once more (a slot folder the
    /// game made as it closed too), every change still pending backed up
    /// once it stands, and one that could not be made tried again every
    /// 2 s while the 30 s after the close last.
    void back_up_after_the_close();

    platform& os_;
    key_input& keys_;
    tool_clock clock_;
    // The rule for the game's close, shared with the snapshots.
    game_presence presence_{os_, clock_};
    player_report report_;
    staging_folder staging_{os_, os_};
    rotation rotation_;
    known_saves known_saves_;  ///< asked only while other slots are watched
    known_formats formats_;    ///< save files seen in the game's formats this run
};

}  // namespace quillward
