// The save watcher: the start-up check, the wait for the game's window, the
// monitoring cycle with its change test, and what the player is told. Each
// change it sees is backed up by a `backup` of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/platform.h"
#include "watcher/backup.h"
#include "watcher/game_presence.h"
#include "watcher/save_identity.h"
#include "watcher/save_slot.h"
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
    /// slot folder of the rotation that has appeared beside it (looked for
    /// when the parent folder's time moves, and every tenth cycle) is
    /// watched from then on, all it holds a change.
    void check_for_change();

private:
    /// One slot's change test (see `check_for_change`); `new_folder`: the
    /// slot is the start folder, just followed to a new folder of its name.
    void check_slot(save_slot& slot, bool new_folder);

    /// Says "Change detected, making a backup" and makes the change pending.
    /// Where the rotation is watched and the change may be a known save, the
    /// line waits for the snapshot: a known save makes no backup.
    void begin_change(save_slot& slot, const save_reading& reading);

    /// Watches the rotation's slot folders beside the start folder that are
    /// not watched yet; `at_start`: those there now hold no change.
    void find_rotation_members(bool at_start);

    /// The slots watched, the start folder first.
    std::span<std::optional<save_slot>> slots() { return {slots_.data(), slot_count_}; }

    /// Says "Change detected, making a backup" if it waits.
    void announce(save_slot& slot);

    /// Says what became of a snapshot: a save folder replaced under it, a
    /// problem once while it lasts, the later success of a backup that had
    /// one ("Backup made on a later try" of that very save, "Backup made
    /// again, of a newer save" once the game had replaced it), and, once the
    /// game has closed and nothing more will be tried, why the last backup
    /// was not made.
    void report(save_slot& slot, const snapshot_result& result, bool game_closed);

    platform& os_;
    console_output& console_;
    key_input& keys_;
    tool_clock clock_;
    // The rule for the game's close, shared with the snapshots.
    game_presence presence_{os_, clock_};

    /// The start folder first, then the rotation's others as they are found.
    std::array<std::optional<save_slot>, rotation_slots> slots_;
    std::size_t slot_count_ = 1;
    std::uint32_t cycles_since_listing_ = 0;   ///< since the rotation's last listing
    std::optional<std::int64_t> parent_time_;  ///< the parent's write time at that listing
    bool list_again_ = false;                  ///< the last listing followed a new time
    std::array<char, longest_slot_name + 1> start_name_{};  ///< the start folder's name
    std::array<char, longest_slot_name + 1> rotation_{};    ///< the rotation's prefix; none: ""
    known_saves known_saves_;  ///< asked only while other slots are watched
    known_formats formats_;    ///< save files seen in the game's formats this run
    backup_problem reported_problem_ = backup_problem::none;  ///< said and not yet mended
};

/// The process's whole life: sets the character-type locale from the
/// environment and the FPU's extended precision, runs the watcher once, and
/// ends the process through `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
