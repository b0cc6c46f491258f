// The save watcher: the start-up check, the wait for the game's window, the
// monitoring cycle with its change test, and the backup snapshots.
#pragma once

#include <cstdint>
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

class save_watcher {
public:
    save_watcher(platform& os, console_output& console, key_input& keys);

    /// Runs the whole sequence: the title, the check for the two save files,
    /// the wait for the game's window, the monitoring cycles while it exists,
    /// and the closing pause. Returns the exit code: 0 after the game closed,
    /// -1 when a save file was missing (after a key press ended the wait).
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

    /// Takes the initial reading into `last_save_time`.
    void start_change_watch();

    /// One cycle's change test. A reading that differs in any way from
    /// `last_save_time` (either file's time or size, to or from absent) is
    /// reported and gets one snapshot, and then becomes `last_save_time`,
    /// whatever the snapshot did. A change to one file alone waits one cycle
    /// for the game to write the other, unless the reading already stood
    /// still for a cycle: a finished save changes both files and is never
    /// kept waiting. Once the game is gone, a waiting change is backed up.
    void check_for_change();

    /// Copies both save files into a new folder named after the current
    /// local time. The copies stand under their names only when a second
    /// reading after them equals `reading`: copies of a save the game was
    /// still writing are thrown away and taken again, a few times, with
    /// `reading` updated each time; a save still being written after that
    /// leaves nothing, not even the folder. The folder is never one that
    /// anything but this run's previous snapshot, in the same clock second,
    /// made; a name already taken otherwise gets the next free suffix (`_2`,
    /// `_3`, ...). A folder left without copies is removed again. Reports
    /// nothing.
    void make_backup_snapshot(save_reading& reading);

    save_reading last_save_time;     ///< the remembered reading
    save_reading previous_reading;   ///< the reading of the cycle before
    std::string backup_folder_name;  ///< the latest snapshot's folder; empty before the first

private:
    /// Reports the change, makes its snapshot and remembers the reading.
    void back_up_change(save_reading reading);

    /// True when the save's newest write in `reading` is old enough to be
    /// taken for its end: at once when it is, else after sleeping the rest of
    /// that time, if the save still reads as `reading`.
    bool settled(const save_reading& reading);

    enum class copy_outcome { kept, none_kept, save_in_progress };
    /// Lets the save settle, stages both copies into `backup_folder_name`,
    /// and commits them if the save still reads as `before` a moment later,
    /// else discards them.
    copy_outcome copy_standing_save(const save_reading& before);

    /// Makes the snapshot's folder, `name` or the first free name after it,
    /// into `backup_folder_name`; false when there is none to write into.
    /// `made_now` tells whether this call created it.
    bool open_backup_folder(std::string&& name, std::int64_t clock_second, bool& made_now);

    platform& os_;
    console_output& console_;
    key_input& keys_;
    bool change_waiting_ = false;    ///< a change to one file waits for the other
    bool save_in_progress_ = false;  ///< the last snapshot found the game writing
    bool folder_is_ours_ = false;    ///< this run made `backup_folder_name` and it holds copies
    std::int64_t folder_clock_second_ = 0;  ///< the clock's second when it was made
};

/// The process's whole life: sets the character-type locale from the
/// environment and the FPU's extended precision, runs the watcher once, and
/// ends the process through `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
