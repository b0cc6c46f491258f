// The save watcher: the start-up check, the wait for the game's window, the
// monitoring cycle with its change test, and the backup snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/platform.h"
#include "timevalues/date_serial.h"

namespace quillward {

/// One reading of the save: both of its files, the game file first, each
/// with its write time and size as the file system keeps them.
struct save_reading {
    file_state game;
    file_state save;
    friend bool operator==(const save_reading&, const save_reading&) = default;
};

/// Why a snapshot kept nothing, in the terms the player is told.
enum class backup_problem { none, no_room, no_access, busy, failed };

/// What one snapshot came to.
enum class snapshot_outcome {
    published,      ///< a new backup folder holds the save
    still_writing,  ///< the game was still writing it when the snapshot's time was up
    not_made,       ///< it could not be made now, for `snapshot_result::problem`
    ended,          ///< given up because the process is being ended
};

struct snapshot_result {
    snapshot_outcome outcome = snapshot_outcome::not_made;
    backup_problem problem = backup_problem::none;
};

/// A change seen and not yet backed up, and what the snapshots learnt of it
/// so far. It lives from the "Change detected" line until its backup is
/// published, across as many snapshots as that takes.
struct pending_change {
    std::uint64_t seen_ms = 0;         ///< monotonic time the change was first seen
    std::uint64_t still_since_ms = 0;  ///< since when `reading` has read the same
    save_reading reading;              ///< the latest reading
    bool copies_broken = false;        ///< the last copies were no whole save, though it stood
    std::uint64_t next_try_ms = 0;     ///< a snapshot that could not be made waits till then
    std::uint32_t retry_delay_ms = 0;  ///< the wait after the next one that cannot be made
};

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

    /// True while a top-level window titled like the game's exists; a failed
    /// lookup counts as no window.
    bool game_window_open();

    /// Examines both save files once each, the game file first. Reads no
    /// contents and allocates nothing.
    save_reading read_save();

    /// Takes the initial reading into `last_save_time`, and removes what an
    /// earlier run that was killed left of its staging folder.
    void start_change_watch();

    /// One cycle's change test. A reading that differs in any way from
    /// `last_save_time` (either file's time or size, to or from absent) is
    /// reported once, with "Change detected, making a backup", and stays
    /// pending until a snapshot has published its backup; each cycle while it
    /// is pending gets a snapshot, except that after one that could not be
    /// made the next waits a while (5 s, doubling up to 5 min).
    void check_for_change();

    /// Backs up the pending change: waits for the game's other file (up to
    /// 3 s after the changed file's last write, until the game has closed), follows
    /// the save while the game writes it until it has stood unchanged for
    /// 500 ms by the tool's own clock, checks there is room for the copies
    /// and for the game's next save, copies both files into the tool's
    /// staging folder, and publishes it under the backup's name only if the
    /// save still reads the same and the copies are whole. A save that
    /// changed meanwhile is followed and copied again, for up to 30 s a
    /// snapshot. Nothing is ever written under a backup's name: the staging
    /// folder is renamed to the first free name of the clock's second, then
    /// `_2`, `_3`, ...; whatever did not get published is removed again.
    snapshot_result make_backup_snapshot(pending_change& change, bool game_closed);

    /// Removes the staging folder `name` if it holds nothing but what a
    /// snapshot puts there; true when it is gone.
    bool remove_staging_folder(const char* name);

    save_reading last_save_time;            ///< the reading of the latest backup, or the first
    std::optional<pending_change> pending;  ///< the change not yet backed up
    backup_problem reported_problem = backup_problem::none;  ///< said and not yet mended
    std::string backup_folder_name;  ///< the latest backup's folder; empty before the first

private:
    /// Says "Change detected, making a backup" and makes the change pending.
    void begin_change(const save_reading& reading);

    /// Removes every staging folder that no running copy of the tool owns.
    void remove_stale_staging_folders();

    enum class attempt_outcome { published, changed, torn, held, not_made, ended };
    struct attempt {
        attempt_outcome outcome;
        backup_problem problem = backup_problem::none;
    };
    /// One try at a save that stands: the room check, the copies into the
    /// staging folder, the second look, the format check and the rename.
    /// Whatever does not get published is removed again.
    attempt copy_and_publish(pending_change& change);

    enum class settling { settled, still_writing, ended };
    /// Takes readings until the save has stood still long enough, and the
    /// game's other file has changed or had its time to.
    settling wait_until_settled(pending_change& change, bool game_closed, std::uint64_t until_ms);

    /// Makes the staging folder and copies into it each file the reading
    /// found present; `stood` turns false when a file read otherwise right
    /// after its copy than in `reading`.
    file_result stage_copies(const save_reading& reading, bool& stood);

    /// Moves the staging folder to `name`, or the first free name after it
    /// (`_2` to `_99`); `failed` when none is free.
    file_result publish_staging(const std::string& name);

    /// True when the volume has room for the copies and the game's next
    /// save, or cannot tell.
    bool room_for(const save_reading& reading);

    /// Says what became of a snapshot, once per problem, and reschedules one
    /// that could not be made.
    void report(const snapshot_result& result);

    enum class copies_state { whole, torn, incomplete };
    /// Whether the staging folder holds a copy, of the size `reading` found,
    /// of each file that is present (else `incomplete`), and, with `formats`,
    /// whether each copy in a format of the game's is whole by it (else
    /// `torn`). A copy the check cannot read, or of no format it knows,
    /// counts as whole, as it did before there was a check.
    copies_state check_copies(const save_reading& reading, bool formats);

    /// "name" + separator + file into `out`; false when it does not fit.
    bool staged_path(const char* file, std::span<char> out) const;

    /// The tool's own clock: it moves as the monotonic clock does. Should
    /// that clock stand still (as a frozen test clock does), the watcher's
    /// own pauses move it, so that no wait can last forever.
    std::uint64_t tool_ms();
    /// A pause of the snapshot's: a plain sleep, counted on `tool_ms` when
    /// the monotonic clock did not move through it.
    void pause(std::uint32_t ms);

    platform& os_;
    console_output& console_;
    key_input& keys_;
    std::uint64_t tool_clock_ms_ = 0;      ///< the tool's clock
    std::uint64_t last_monotonic_ms_ = 0;  ///< the monotonic clock when last read
    std::array<char, 40> staging_base_{};  ///< ".quillward-staging-<process id>"
    std::array<char, 48> staging_name_{};  ///< the staging folder of the snapshot in progress
};

/// The process's whole life: sets the character-type locale from the
/// environment and the FPU's extended precision, runs the watcher once, and
/// ends the process through `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
