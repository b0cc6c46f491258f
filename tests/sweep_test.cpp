// Every call of the files and folders disturbed in turn: a session in the
// rotation's first slot, with one save backed up, run once for each action
// before each call it makes (the start-up's digests, the snapshot, the
// cycles around it), and the promise checked after each run: no staging
// folder left anywhere beside the save folder, no backup torn or mixed or
// hidden, no problem line said twice while it lasts, and no "Change
// detected" without a folder or a line that says why not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/watcher_scenario.h"
#include "timevalues/folder_name.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* second = "000000001-Quick-Save-2";

/// One run of the session, with or without a disturbance.
struct sweep_run {
    fake_platform os{"000000001-Quick-Save"};
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};
    bool ended = false;  ///< the process was ended

    sweep_run() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        os.logging = false;
        fs::create_directory(os.beside(second));
        os.write_file_now("../" + std::string(second) + "/BALDUR.gam", "gam 2");
        os.write_file_now("../" + std::string(second) + "/BALDUR.SAV", "sav 2");
        os.open_window_at(500, game_title);
        os.close_window_at(4000, game_title);
        os.write_file_at(1200, "BALDUR.SAV", "sav 1");
        os.write_file_at(1250, "BALDUR.gam", "gam 1");
    }

    ~sweep_run() {
        std::error_code ignored;
        fs::remove_all(aside(), ignored);
    }

    fs::path aside() const { return os.folder().string() + "-aside"; }

    void run() {
        os.clock.at(120'000, [] { throw run_away{}; });
        try {
            watcher.run_watcher();
        } catch (const process_ended&) {
            ended = true;
            os.run_exit_hooks();
        }
    }
};

/// A disturbance before one call.
struct sweep_action {
    const char* name;
    void (*act)(sweep_run& run);
};
void PrintTo(const sweep_action& a, std::ostream* os) { *os << a.name; }

template <file_result result>
void fail_with(sweep_run& run) {
    run.os.fail_next_call = result;
}

const sweep_action sweep_actions[] = {
    {"folder_replaced",
     [](sweep_run& run) {
         // Moved aside and made anew under its name, holding another save.
         std::error_code ignored;
         fs::rename(run.os.folder(), run.aside(), ignored);
         run.os.make_folder();
         run.os.write_file_now("BALDUR.gam", "gam R");
         run.os.write_file_now("BALDUR.SAV", "sav R");
     }},
    {"fails_missing", fail_with<file_result::missing>},
    {"fails_exists", fail_with<file_result::exists>},
    {"fails_no_room", fail_with<file_result::no_room>},
    {"fails_no_access", fail_with<file_result::no_access>},
    {"fails_unreadable", fail_with<file_result::unreadable>},
    {"fails_busy", fail_with<file_result::busy>},
    {"fails_ended", fail_with<file_result::ended>},
    {"fails_failed", fail_with<file_result::failed>},
    {"process_ended",
     [](sweep_run& run) {
         run.os.end_requested = true;
         if (!run.os.end_held) throw process_ended{};
     }},
    {"no_room_left", [](sweep_run& run) { run.os.free_space = 0; }},
};

/// The lines of a run's output.
std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = output.find("\r\n", at);
        if (end == std::string::npos) break;
        out.push_back(output.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

bool says_why_not(const std::string& line) {
    return line.starts_with("Backup not made: ") || line.starts_with("A save got no backup") ||
           line.starts_with("Save folder was replaced");
}

/// What the promise asks of a run; the failures, one per line.
std::string promise_broken(sweep_run& run) {
    std::string broken;
    // Staging folders anywhere beside the save folder: an ended run's are
    // removed by the next start at the latest.
    if (run.ended) {
        run.os.end_requested = false;
        console_output console{run.os, run.os, run.os};
        key_input keys{run.os, run.os, run.os, console};
        save_watcher next{run.os, console, keys};
        next.start_change_watch();
        next.check_for_change();
    }
    const std::set<std::pair<std::string, std::string>> saves = {{"gam at start", "sav at start"},
                                                                 {"gam 1", "sav 1"},
                                                                 {"gam 2", "sav 2"},
                                                                 {"gam R", "sav R"}};
    std::size_t folders = 0;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(run.os.folder().parent_path(), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".quillward-staging-"))
            broken += "left: " + it->path().string() + "\n";
        if (!it->is_directory() || !is_backup_folder_name(name.c_str())) continue;
        ++folders;
        const auto read = [&](const char* file) {
            std::ifstream in(it->path() / file, std::ios::binary);
            return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("-");
        };
        const std::pair<std::string, std::string> pair{read("BALDUR.gam"), read("BALDUR.SAV")};
        if (!saves.contains(pair))
            broken += "torn or mixed: " + name + " " + pair.first + " + " + pair.second + "\n";
        if (run.os.hidden.contains(name)) broken += "hidden: " + name + "\n";
    }
    const std::vector<std::string> lines = lines_of(run.os.screen.sink);
    std::size_t changes = 0;
    std::size_t why_not = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "Change detected, making a backup") ++changes;
        if (says_why_not(lines[i])) ++why_not;
        if (i > 0 && lines[i] == lines[i - 1] && lines[i] != "Change detected, making a backup")
            broken += "said twice: " + lines[i] + "\n";
    }
    if (!run.ended && changes > folders + why_not)
        broken += "a change without a folder or a word: " + std::to_string(changes) + " changes, " +
                  std::to_string(folders) + " folders\n";
    return broken;
}

/// The calls an undisturbed run makes.
std::size_t calls_of_a_run() {
    sweep_run run;
    run.run();
    return run.os.seam_calls;
}

class sweep : public ::testing::TestWithParam<sweep_action> {};

TEST_P(sweep, before_every_call_the_promise_holds) {
    static const std::size_t calls = calls_of_a_run();
    ASSERT_GT(calls, 20u);
    for (std::size_t k = 0; k < calls; ++k) {
        sweep_run run;
        run.os.before_call(k, [&run] { GetParam().act(run); });
        try {
            run.run();
        } catch (const run_away&) {
            // A save file the start-up check could not open: the tool waits
            // for a key, as it should.
            if (run.os.screen.sink.find(press_key_line) == std::string::npos)
                ADD_FAILURE() << "before call " << k << ": the run did not end";
            continue;
        }
        const std::string broken = promise_broken(run);
        EXPECT_EQ(broken, "") << "before call " << k << " of " << calls << "\n"
                              << run.os.screen.sink;
    }
}

INSTANTIATE_TEST_SUITE_P(actions, sweep, ::testing::ValuesIn(sweep_actions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillward::testing
