// The watcher's main sequence: the title, the check for the save files, the
// wait for the game's window, the monitoring cycles and the closing; and the
// process entry around it.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_input.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

const std::string look = std::string("FindWindowA ") + game_title;

TEST(messages, missing_files_text_is_221_characters_with_single_backslashes) {
    const std::string text(windows_missing_files_text);
    EXPECT_EQ(text,
              "BALDUR.gam or BALDUR.SAV not found, move this executable inside a save folder, "
              "preferably inside your quicksave folder, usually in "
              "C:\\Users\\USERNAME\\Documents\\Baldur's Gate II - Enhanced Edition\\save\\"
              "000000001-Quick-Save\\");
    EXPECT_EQ(text.size(), 221u);
    EXPECT_EQ(text.back(), '\\');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\\'), 7);
    EXPECT_EQ(text.find("\\\\"), std::string::npos);
    EXPECT_NE(text.find("\\USERNAME\\"), std::string::npos);
}

using startup = watcher_scenario;

// The run of the user guide, call by call: files tried, the game looked for
// every 100 ms, a save caught at the next cycle and backed up into a folder
// named after the clock, the game's closing noticed at the end of a cycle.
TEST_F(startup, typical_run_step_by_step) {
    os.set_local_time(2013, 11, 17, 22, 49, 26);
    os.write_file_now("BALDUR.gam", "gam at start");
    os.write_file_now("BALDUR.SAV", "sav at start");
    game_runs(250, 5200);
    os.write_file_at(3700, "BALDUR.gam", "gam saved at 22:49:29");
    os.write_file_at(3700, "BALDUR.SAV", "sav saved at 22:49:29");

    run();

    // The snapshot watches the save stand for 500 ms before it copies it,
    // so the cycles after it come that much later.
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(ended_at_ms, 8800);
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    const std::string folder = "2013_11_17_22_49_30";
    const std::string staging = ".quillward-staging-4242";
    const auto reading = [](const std::string& at) {
        return std::vector<std::string>{at + " examine BALDUR.gam", at + " examine BALDUR.SAV"};
    };
    std::vector<std::string> expected = {
        "0 fopen BALDUR.gam", "0 fclose BALDUR.gam", "0 fopen BALDUR.SAV", "0 fclose BALDUR.SAV",
        "100 " + look,        "200 " + look,         "300 " + look,
    };
    const auto add = [&expected](const std::vector<std::string>& calls) {
        expected.insert(expected.end(), calls.begin(), calls.end());
    };
    // The first reading, and a look at the slot's picture: does the game
    // write pictures with its saves?
    add(reading("300"));
    expected.push_back("300 examine BALDUR.bmp");
    for (const char* at : {"1300", "2300", "3300"}) {
        add(reading(at));
        expected.push_back(std::string(at) + " " + look);
    }
    // The snapshot looks at the window as it begins, then follows the save;
    // once it stands, a look at the slot's picture tells whether the game
    // has still to write this save's pictures.
    for (const char* at : {"4300", "4400", "4500", "4600", "4700", "4800"}) {
        add(reading(at));
        if (std::string(at) == "4300") expected.push_back(std::string(at) + " " + look);
    }
    add({"4800 examine BALDUR.bmp", "4800 _mkdir " + staging,
         "4800 copy BALDUR.gam " + staging + "/BALDUR.gam", "4800 examine BALDUR.gam",
         "4800 copy BALDUR.SAV " + staging + "/BALDUR.SAV", "4800 examine BALDUR.SAV"});
    add(picture_looks("4800"));
    add({"4800 rename " + staging + " " + folder, "4800 " + look});
    add(reading("5800"));
    expected.push_back("5800 " + look);
    // The window gone: the last look at the save.
    add(reading("5800"));
    EXPECT_EQ(watcher_calls(), expected);
    const std::map<std::string, folder_files> want = {
        {folder,
         {{"BALDUR.gam", "gam saved at 22:49:29"}, {"BALDUR.SAV", "sav saved at 22:49:29"}}}};
    EXPECT_EQ(folders(), want);
}

TEST_F(startup, game_already_running_is_found_after_the_first_100_ms) {
    os.windows.insert(game_title);
    os.close_window_at(1500, game_title);

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(line_times(), (std::vector<std::int64_t>{0, 0, 100, 2100}));
    EXPECT_EQ(times_of("FindWindowA"), (std::vector<std::int64_t>{100, 1100, 2100}));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(ended_at_ms, 5100);
}

TEST_F(startup, on_a_console_an_empty_line_follows_the_title) {
    os.screen.is_console = true;
    game_runs(0, 500);
    run();
    const std::vector<std::string> rows = os.screen.text_rows();
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(rows.begin(), rows.begin() + 6),
        (std::vector<std::string>{"Quillward", "", "Saves found, now start BG2EE please",
                                  "Game found, monitoring...", "Game closed, exiting ...", ""}));
    EXPECT_EQ(output(), "");
}

// The window's title is compared without regard to case, like FindWindowA.
TEST_F(startup, window_title_in_another_case_counts_as_the_game) {
    os.windows.insert("BALDUR'S GATE II - ENHANCED EDITION");
    os.close_window_at(1000, "BALDUR'S GATE II - ENHANCED EDITION");
    run();
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
}

TEST_F(startup, other_windows_do_not_count_as_the_game) {
    os.windows.insert("Baldur's Gate II");
    os.windows.insert("Baldur's Gate II - Enhanced Edition (2)");
    EXPECT_FALSE(run_for(10'000));
    EXPECT_EQ(output(), title_line + saves_found_line);
    EXPECT_EQ(times_of("FindWindowA").size(), 99u);
}

// The first cycle always runs whole: a game gone right after it was found is
// noticed only at the end of that cycle, after its change test.
TEST_F(startup, first_cycle_runs_in_full_even_when_the_game_is_gone_at_once) {
    game_runs(0, 150);
    os.write_file_at(1050, "BALDUR.SAV", "quick save before quitting");
    run();
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    // The save file alone had changed: its snapshot waited 10 s for the
    // game file (a game's process may write it after its window is gone),
    // looking at the window once a second, and copied then.
    EXPECT_EQ(times_of("FindWindowA").size(), 13u);
    EXPECT_EQ(times_of("copy BALDUR.SAV"), (std::vector<std::int64_t>{11'100}));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(ended_at_ms, 14'100);
}

// The game quits during a cycle's wait, right after a save: that cycle's
// change test still sees the save before the look finds the window gone.
TEST_F(startup, save_just_before_the_game_closes_is_still_backed_up) {
    game_runs(0, 7400);
    os.write_file_at(7300, "BALDUR.SAV", "last save");
    run();
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    // The save file alone: the last snapshot waits 10 s for the game file.
    EXPECT_EQ(made.begin()->first, "2013_11_17_22_49_18");
    EXPECT_EQ(made.begin()->second.at("BALDUR.SAV"), "last save");
    EXPECT_EQ(ended_at_ms, 21'100);
}

// Between two looks the game's window closes and another of the same title
// opens (a restart, or a second window appearing before the first goes):
// monitoring goes on as if nothing happened.
TEST_F(startup, window_replaced_between_looks_keeps_monitoring) {
    game_runs(0, 3300);
    os.open_window_at(3600, game_title);
    os.open_window_at(5200, game_title);
    os.close_window_at(5300, game_title);
    os.close_window_at(8500, game_title);
    run();
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(times_of("FindWindowA"), (std::vector<std::int64_t>{100, 1100, 2100, 3100, 4100, 5100,
                                                                  6100, 7100, 8100, 9100}));
    EXPECT_EQ(exit_code, 0);
}

// ---- a save file missing -----------------------------------------------------

struct missing_case {
    const char* name;
    bool game_file_exists;
    bool save_file_exists;
    bool game_file_unopenable = false;
    bool save_file_unopenable = false;
};
void PrintTo(const missing_case& c, std::ostream* os) { *os << c.name; }

class missing_files : public watcher_scenario,
                      public ::testing::WithParamInterface<missing_case> {};

// Both files are always tried, in order, and a file that exists but cannot
// be opened counts as missing. One message names both; a key ends the wait.
TEST_P(missing_files, both_tested_one_message_and_exit_after_a_key) {
    const missing_case& c = GetParam();
    std::filesystem::remove(os.path_of("BALDUR.gam"));
    std::filesystem::remove(os.path_of("BALDUR.SAV"));
    if (c.game_file_exists) os.write_file_now("BALDUR.gam", "gam");
    if (c.save_file_exists) os.write_file_now("BALDUR.SAV", "sav");
    if (c.game_file_unopenable) os.unopenable.insert("BALDUR.gam");
    if (c.save_file_unopenable) os.unopenable.insert("BALDUR.SAV");
    os.windows.insert(game_title);
    tap_key_at(os, 5000, "a");

    run();

    EXPECT_EQ(output(), title_line + missing_line + press_key_line);
    EXPECT_EQ(exit_code, -1);
    EXPECT_GE(ended_at_ms, 5000);
    EXPECT_LE(ended_at_ms, 5050);
    std::vector<std::string> expected = {"0 fopen BALDUR.gam"};
    if (c.game_file_exists && !c.game_file_unopenable) expected.push_back("0 fclose BALDUR.gam");
    expected.push_back("0 fopen BALDUR.SAV");
    if (c.save_file_exists && !c.save_file_unopenable) expected.push_back("0 fclose BALDUR.SAV");
    EXPECT_EQ(watcher_calls(), expected);
    EXPECT_TRUE(folders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    combinations, missing_files,
    ::testing::Values(missing_case{"both_missing", false, false},
                      missing_case{"game_file_missing", false, true},
                      missing_case{"save_file_missing", true, false},
                      missing_case{"game_file_unopenable", true, true, true, false},
                      missing_case{"save_file_unopenable", true, true, false, true},
                      missing_case{"both_unopenable", true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

using missing_files_without_console = watcher_scenario;

// With standard input not a console no key can end the wait; only a close,
// logoff or shutdown event does.
TEST_F(missing_files_without_console, only_a_close_event_ends_the_wait) {
    std::filesystem::remove(os.path_of("BALDUR.SAV"));
    os.input_is_console = false;
    tap_key_at(os, 2000, "a");
    tap_key_at(os, 4000, "enter");
    control_event_at(os, 10'000, control_event::close);

    run();

    EXPECT_EQ(output(), title_line + missing_line + press_key_line);
    EXPECT_EQ(exit_code, -1);
    EXPECT_GE(ended_at_ms, 10'000);
    EXPECT_LE(ended_at_ms, 10'050);
}

struct no_key_source {
    const char* name;
    std::function<void(fake_platform&)> input;
};
void PrintTo(const no_key_source& c, std::ostream* os) { *os << c.name; }

class missing_files_no_key_can_come : public watcher_scenario,
                                      public ::testing::WithParamInterface<no_key_source> {};

// Started outside a save folder where no key can ever come (no input, input
// at its end, no console): the prompt is said and the tool ends at once, as
// after a key, with -1.
TEST_P(missing_files_no_key_can_come, exits_at_once_with_minus_one) {
    std::filesystem::remove(os.path_of("BALDUR.SAV"));
    GetParam().input(os);
    run();
    EXPECT_EQ(output(), title_line + missing_line + press_key_line);
    EXPECT_EQ(exit_code, -1);
    EXPECT_EQ(ended_at_ms, 0);
}

INSTANTIATE_TEST_SUITE_P(inputs, missing_files_no_key_can_come,
                         ::testing::Values(no_key_source{"closed",
                                                         [](fake_platform& os) {
                                                             os.std_input = handle::null;
                                                         }},
                                           no_key_source{"at_its_end",
                                                         [](fake_platform& os) {
                                                             os.input_is_console = false;
                                                             os.input_at_end = true;
                                                         }},
                                           no_key_source{"no_console",
                                                         [](fake_platform& os) {
                                                             os.input_is_console = false;
                                                             os.has_console = false;
                                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keys only shorten waits ---------------------------------------------------

using keys_shorten_waits = watcher_scenario;

// A key during the 100 ms wait comes after its only check, so the following
// wait returns at once: one look more, made early; nothing else changes.
TEST_F(keys_shorten_waits, game_wait) {
    game_runs(350, 1200);
    tap_key_at(os, 130, "space");
    run();
    EXPECT_EQ(times_of("FindWindowA"), (std::vector<std::int64_t>{100, 200, 200, 300, 400, 1400}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(exit_code, 0);
}

// A key 220 ms into a cycle's wait ends it at the check at 250 ms; later
// cycles keep their full length from there.
TEST_F(keys_shorten_waits, monitoring_wait) {
    game_runs(0, 3500);
    tap_key_at(os, 1320, "f1");
    run();
    // The cycles' readings, and the last look once the window is gone.
    EXPECT_EQ(times_of("examine BALDUR.SAV"),
              (std::vector<std::int64_t>{100, 1100, 1350, 2350, 3350, 4350, 4350}));
    EXPECT_EQ(times_of("FindWindowA"),
              (std::vector<std::int64_t>{100, 1100, 1350, 2350, 3350, 4350}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(exit_code, 0);
}

TEST_F(keys_shorten_waits, closing_pause) {
    game_runs(0, 500);
    tap_key_at(os, 1100 + 420, "esc");
    run();
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(ended_at_ms, 1100 + 450);
}

// ---- the process entry -----------------------------------------------------------

using process_entry = watcher_scenario;

TEST_F(process_entry, sets_up_runs_once_and_exits_with_the_watchers_code) {
    game_runs(0, 500);
    std::optional<std::int32_t> code;
    try {
        run_process(os);
    } catch (const process_exited& exited) {
        code = exited.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(os.exit_code, 0);
    EXPECT_EQ(os.ctype_locale, "environment");
    EXPECT_TRUE(os.extended_precision_set);
    ASSERT_GE(os.calls.size(), 3u);
    EXPECT_EQ(os.calls[0].what, "setlocale LC_CTYPE");
    EXPECT_EQ(os.calls[1].what, "_controlfp extended");
    // exit runs the hooks while the run's objects still stand: the control
    // handler is removed after the exit call.
    ASSERT_EQ(os.calls_starting("exit").size(), 1u);
    EXPECT_EQ(os.calls_starting("exit")[0].what, "exit 0");
    EXPECT_EQ(os.calls.back().what, "SetConsoleCtrlHandler remove");
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(times_of("fopen").size(), 2u);
}

TEST_F(process_entry, missing_file_exits_with_minus_one) {
    std::filesystem::remove(os.path_of("BALDUR.gam"));
    tap_key_at(os, 300, "enter");
    std::optional<std::int32_t> code;
    try {
        run_process(os);
    } catch (const process_exited& exited) {
        code = exited.code;
    }
    EXPECT_EQ(code, -1);
    ASSERT_EQ(os.calls_starting("exit").size(), 1u);
    EXPECT_EQ(os.calls_starting("exit")[0].what, "exit -1");
}

}  // namespace
}  // namespace quillward::testing
