// A whole watcher run on the fake platform: a save folder with the two save
// files, a script of windows, saves and keys on the virtual clock, and what
// the run left behind (output bytes, exit code, folders and their files).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/key_input.h"
#include "support/fake_platform.h"
#include "watcher/build_texts.h"
#include "watcher/process_life.h"
#include "watcher/save_watcher.h"

namespace quillward::testing {

inline constexpr const char* game_title = "Baldur's Gate II - Enhanced Edition";

inline const std::string title_line = "Quillward\n\r\n";
/// The missing-files line of the build under test (the Windows tool's `C:\`
/// folder, or the native tool's Linux folders).
inline const std::string missing_line = std::string(missing_files_text) + "\r\n";
inline const std::string press_key_line = "Press a key to exit\r\n";
inline const std::string saves_found_line = "Saves found, now start BG2EE please\r\n";
inline const std::string game_found_line = "Game found, monitoring...\r\n";
inline const std::string change_line = "Change detected, making a backup\r\n";
inline const std::string game_closed_line = "Game closed, exiting ...\r\n";
inline const std::string no_room_line =
    "Backup not made: not enough free disk space, will try again\r\n";
inline const std::string no_access_line =
    "Backup not made: cannot write in this folder, will try again\r\n";
inline const std::string busy_line =
    "Backup not made: the save is held by another program, will try again\r\n";
inline const std::string unreadable_line =
    "Backup not made: the save cannot be read, will try again\r\n";
inline const std::string copy_failed_line = "Backup not made: a copy failed, will try again\r\n";
inline const std::string made_later_line = "Backup made on a later try\r\n";
inline const std::string made_again_line = "Backup made again, of a newer save\r\n";
inline const std::string save_replaced_line =
    "A save got no backup: the game replaced it before it could be copied\r\n";
inline const std::string folder_replaced_line =
    "Save folder was replaced, a save may have no backup\r\n";
inline const std::string still_writing_line =
    "Backup not made: the save was still being written\r\n";
inline const std::string ended_line =
    "Backup not made: the tool was ended before it could be made\r\n";
inline const std::string damaged_line = "Backup not made: the save is damaged, will try again\r\n";
inline const std::string damaged_last_line = "Backup not made: the save is damaged\r\n";
inline const std::string same_save_line =
    "Backup not made: the save is the same as an earlier one\r\n";

/// Thrown from a clock event when a run goes on far longer than its script.
struct run_away {};

/// The watcher's own platform calls (files and windows), as "time what".
inline std::vector<std::string> watcher_calls_of(const fake_platform& os) {
    std::vector<std::string> out;
    for (const auto& call : os.calls) {
        for (const char* prefix : {"fopen", "fclose", "examine", "FindWindowA", "_mkdir", "rmdir",
                                   "copy", "rename", "unlink"}) {
            if (call.what.starts_with(prefix)) {
                out.push_back(std::to_string(call.at_ms) + " " + call.what);
                break;
            }
        }
    }
    return out;
}

/// The looks a snapshot takes at the slot's pictures at AT, when none is
/// there: one at each, in the order the game writes them.
inline std::vector<std::string> picture_looks(const std::string& at) {
    std::vector<std::string> out;
    for (const char* file : {"PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp", "PORTRT3.bmp",
                             "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"})
        out.push_back(at + " examine " + file);
    return out;
}

/// What a backup folder holds: file name to content.
using folder_files = std::map<std::string, std::string>;

class watcher_scenario : public ::testing::Test {
protected:
    fake_platform os;
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};

    std::optional<std::int32_t> exit_code;
    std::int64_t ended_at_ms = -1;

    /// 17 November 2013, 22:49:00 local time when the run starts; both save
    /// files written then; standard output redirected to a byte sink.
    watcher_scenario() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        redirect_output();
    }

    void redirect_output() { os.screen.is_console = false; }

    /// Everything written to the redirected standard output.
    const std::string& output() const { return os.screen.sink; }

    /// The virtual time at which each line's text was written (the title's
    /// too), in order: a line is two writes, its text and then CR LF.
    std::vector<std::int64_t> line_times() const {
        std::vector<std::int64_t> out;
        const auto writes = os.calls_starting("WriteFile ");
        for (std::size_t i = 0; i < writes.size(); i += 2) out.push_back(writes[i].at_ms);
        return out;
    }

    /// Runs `run_watcher` until it returns or `limit_ms` of virtual time have
    /// passed; true when it returned.
    bool run_for(std::int64_t limit_ms) {
        bool ended = true;
        os.clock.at(limit_ms, [] { throw run_away{}; });
        try {
            exit_code = watcher.run_watcher();
        } catch (const run_away&) {
            ended = false;
        }
        ended_at_ms = os.clock.elapsed_ms();
        return ended;
    }

    /// Runs `run_watcher` to its end; a run that goes on for a virtual day
    /// fails the test instead of hanging it.
    void run() {
        if (!run_for(24 * 3600 * 1000)) ADD_FAILURE() << "the run did not end";
    }

    /// The tool's clock for backups the test makes itself, and what they
    /// learn of the formats.
    tool_clock clock{os};
    known_formats formats;
    staging_folder staging_area{os, os};

    /// One snapshot of the save files as they read now, as the last one of
    /// a run makes it (the game has closed: no wait for its other file).
    snapshot_result snapshot_now() {
        backup one(os, clock, staging_area, save_reading{}, read_save(os, save_reading{}), formats);
        one.game_closed();
        return one.make_backup_snapshot();
    }

    /// The published folder's name.
    static std::string folder_of(const snapshot_result& result) { return result.folder.data(); }

    void game_runs(std::int64_t from_ms, std::int64_t until_ms) {
        os.open_window_at(from_ms, game_title);
        os.close_window_at(until_ms, game_title);
    }

    /// Sub-folders of the save folder with their files, by name.
    std::map<std::string, folder_files> folders() const {
        namespace fs = std::filesystem;
        std::map<std::string, folder_files> out;
        for (const auto& entry : fs::directory_iterator(os.folder())) {
            if (!entry.is_directory()) continue;
            folder_files& files = out[entry.path().filename().string()];
            for (const auto& file : fs::directory_iterator(entry.path())) {
                const std::string name = file.path().filename().string();
                files[name] = os.read_file(entry.path().filename().string() + "/" + name);
            }
        }
        return out;
    }

    /// The watcher's own platform calls (files and windows), as "time what".
    std::vector<std::string> watcher_calls() const { return watcher_calls_of(os); }

    /// Virtual times of the calls that start with `prefix`.
    std::vector<std::int64_t> times_of(std::string_view prefix) const {
        std::vector<std::int64_t> out;
        for (const auto& call : os.calls_starting(prefix)) out.push_back(call.at_ms);
        return out;
    }
};

}  // namespace quillward::testing
