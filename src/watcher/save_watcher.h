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

    /// Runs the whole sequence; returns the exit code, 0 or -1.
    std::int32_t run_watcher();

    /// -1 when the file can be opened for reading, else 0.
    std::int32_t file_present(const char* path);
    bool game_window_open();
    void start_change_watch();
    void check_for_change();
    void make_backup_snapshot();

    date_serial last_save_time = 0;
    std::string backup_folder_name;

private:
    platform& os_;
    console_output& console_;
    key_input& keys_;
};

}  // namespace quillward
