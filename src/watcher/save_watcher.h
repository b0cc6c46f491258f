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

    /// Takes the initial reading of the save's modification time into
    /// `last_save_time`.
    void start_change_watch();

    /// One cycle's change test: a reading that differs in any way from
    /// `last_save_time` (earlier, later, to or from 0) is reported, gets one
    /// snapshot, and then becomes `last_save_time`, whatever the snapshot did.
    void check_for_change();

    /// Creates a folder named after the current local time and copies both
    /// save files into it, overwriting. Reports nothing; failures are left as
    /// they are. When no folder name can be made, nothing is created or copied.
    void make_backup_snapshot();

    date_serial last_save_time = 0;  ///< the remembered reading; 0 means none
    std::string backup_folder_name;  ///< the latest snapshot's folder; empty before the first

private:
    platform& os_;
    console_output& console_;
    key_input& keys_;
};

/// The process's whole life: sets the character-type locale from the
/// environment and the FPU's extended precision, runs the watcher once, and
/// ends the process through `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
