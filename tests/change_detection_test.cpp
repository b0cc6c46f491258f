// The change test of each monitoring cycle: what counts as a save, and that
// each one is backed up once, with the files as they are at that moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

// Each case runs a whole session: the game is found at 500 ms, cycles end at
// 1500, 2500, ... and the game closes before the look at 20 500 ms. The clock
// starts at 22:49:00 and both files are written then.
struct change_case {
    const char* name;
    void (*script)(fake_platform& os, std::int64_t start_seconds);
    std::map<std::string, folder_files> expected;
    std::int64_t game_opens_ms = 500;
};
void PrintTo(const change_case& c, std::ostream* os) { *os << c.name; }

const folder_files start_files = {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}};

folder_files with(const folder_files& base, const std::string& name, const std::string& content) {
    folder_files out = base;
    out[name] = content;
    return out;
}

// A change to one file alone waits a cycle for the game to write the other,
// so its snapshot comes one cycle after the change is first seen.
const change_case change_cases[] = {
    {"one_save_one_snapshot",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(5200, "BALDUR.gam", "gam 1");
         os.write_file_at(5200, "BALDUR.SAV", "sav 1");
     },
     {{"2013_11_17_22_49_05", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}}}},
    {"several_saves_between_readings_one_snapshot_of_the_latest",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(4600, "BALDUR.SAV", "sav 1");
         os.write_file_at(4600, "BALDUR.gam", "gam 1");
         os.write_file_at(5300, "BALDUR.SAV", "sav 2");
         os.write_file_at(5400, "BALDUR.gam", "gam 2");
     },
     {{"2013_11_17_22_49_05", {{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}}}},
    {"second_write_in_the_same_second_is_a_change",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(5100, "BALDUR.gam", "gam 1");
         os.write_file_at(5100, "BALDUR.SAV", "sav 1");
         os.write_file_at(5700, "BALDUR.gam", "gam 2");
         os.write_file_at(5900, "BALDUR.SAV", "sav 2, same second");
     },
     {{"2013_11_17_22_49_05", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}},
      {"2013_11_17_22_49_06", {{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2, same second"}}}}},
    {"rewrite_keeping_the_old_time_is_seen_by_its_size",
     [](fake_platform& os, std::int64_t start) {
         os.clock.at(5200, [&os, start] { os.write_file_now("BALDUR.SAV", "rewritten", start); });
     },
     {{"2013_11_17_22_49_06", with(start_files, "BALDUR.SAV", "rewritten")}}},
    // The one write no examination can see.
    {"rewrite_of_the_same_size_keeping_the_old_time_is_no_change",
     [](fake_platform& os, std::int64_t start) {
         os.clock.at(5200,
                     [&os, start] { os.write_file_now("BALDUR.SAV", "SAV AT START", start); });
     },
     {}},
    {"older_time_is_a_change",
     [](fake_platform& os, std::int64_t start) {
         os.clock.at(5200,
                     [&os, start] { os.write_file_now("BALDUR.SAV", "older copy", start - 3600); });
     },
     {{"2013_11_17_22_49_06", with(start_files, "BALDUR.SAV", "older copy")}}},
    {"game_file_alone_is_a_change",
     [](fake_platform& os, std::int64_t) { os.write_file_at(5200, "BALDUR.gam", "gam 1"); },
     {{"2013_11_17_22_49_06", with(start_files, "BALDUR.gam", "gam 1")}}},
    {"saves_before_the_game_is_found_are_not_backed_up",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(1200, "BALDUR.SAV", "early save");
         os.write_file_at(8200, "BALDUR.SAV", "first save while watched");
     },
     {{"2013_11_17_22_49_10", with(start_files, "BALDUR.SAV", "first save while watched")}},
     3000},
    {"save_file_removed_and_back",
     [](fake_platform& os, std::int64_t) {
         os.remove_file_at(5200, "BALDUR.SAV");
         os.write_file_at(10'200, "BALDUR.SAV", "sav back");
     },
     {{"2013_11_17_22_49_06", {{"BALDUR.gam", "gam at start"}}},
      {"2013_11_17_22_49_11", with(start_files, "BALDUR.SAV", "sav back")}}},
    {"save_file_gone_before_monitoring_starts",
     [](fake_platform& os, std::int64_t) {
         os.remove_file_at(300, "BALDUR.SAV");
         os.write_file_at(5200, "BALDUR.SAV", "sav back");
     },
     {{"2013_11_17_22_49_06", with(start_files, "BALDUR.SAV", "sav back")}}},
    {"save_file_that_cannot_be_examined_for_a_while",
     [](fake_platform& os, std::int64_t) {
         os.clock.at(5200, [&os] { os.unstatable.insert("BALDUR.SAV"); });
         os.clock.at(10'200, [&os] { os.unstatable.clear(); });
     },
     {{"2013_11_17_22_49_06", start_files}, {"2013_11_17_22_49_11", start_files}}},
};

class change_detection : public watcher_scenario,
                         public ::testing::WithParamInterface<change_case> {};

TEST_P(change_detection, each_change_backed_up_once) {
    const change_case& c = GetParam();
    game_runs(c.game_opens_ms, 20'200);
    c.script(os, os.clock.now_ms() / 1000);

    run();

    std::string changes;
    for (std::size_t i = 0; i < c.expected.size(); ++i) changes += change_line;
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + changes + game_closed_line);
    EXPECT_EQ(folders(), c.expected);
    EXPECT_EQ(exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(cases, change_detection, ::testing::ValuesIn(change_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the remembered reading ----------------------------------------------------

using change_test = watcher_scenario;

// A save landing while the copies are made throws them away, and the copies
// are taken again at once, of the save as the game left it.
TEST_F(change_test, write_during_the_copies_is_copied_again) {
    watcher.start_change_watch();
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    bool written = false;
    os.on_copy_file = [&](const char*, const char*) {
        if (written) return;
        written = true;
        os.write_file_now("BALDUR.gam", "gam 2, written during the copies");
        os.write_file_now("BALDUR.SAV", "sav 2, written during the copies");
    };

    watcher.check_for_change();
    os.clock.advance(1000);
    watcher.check_for_change();

    EXPECT_EQ(output(), change_line);
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_00",
         {{"BALDUR.gam", "gam 2, written during the copies"},
          {"BALDUR.SAV", "sav 2, written during the copies"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(watcher.last_save_time, watcher.read_save());
}

// A game that goes on writing through every try leaves nothing; the reading
// remembered is the last one copied, so the next cycle backs up the save the
// game finished.
// A save written over two seconds, with 400 ms pauses between its pieces
// (the first one lands just after the first reading), is followed by the
// snapshot that first saw it until it is done: one line, one folder with the
// finished files.
TEST_F(change_test, save_written_over_seconds_is_one_change_and_one_backup) {
    watcher.start_change_watch();
    std::string sav_1 = "sav 1 ";
    while (sav_1.size() < 6000) sav_1 += static_cast<char>('a' + sav_1.size() % 26);
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_in_pieces_at(os.clock.elapsed_ms(), "BALDUR.SAV", sav_1, 6, 2000);
    for (int cycle = 0; cycle < 5; ++cycle) {
        watcher.check_for_change();
        os.clock.advance(1000);
    }
    EXPECT_EQ(output(), change_line);
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_01", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", sav_1}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

TEST_F(change_test, save_still_written_after_the_tries_is_caught_by_the_next_test) {
    watcher.start_change_watch();
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    int writes = 0;
    os.on_copy_file = [&](const char*, const char*) {
        if (writes == 20) return;  // two copies a try, ten tries
        ++writes;
        os.write_file_now("BALDUR.gam", "gam " + std::string(writes, '+'));
        os.write_file_now("BALDUR.SAV", "sav " + std::string(writes, '+'));
    };

    watcher.check_for_change();
    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    os.clock.advance(1000);
    watcher.check_for_change();

    EXPECT_EQ(output(), change_line + change_line);
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_06",
         {{"BALDUR.gam", "gam " + std::string(20, '+')},
          {"BALDUR.SAV", "sav " + std::string(20, '+')}}}};
    EXPECT_EQ(folders(), want);
}

// A snapshot that leaves nothing still counts as done: the change is not
// tried again in the following cycles.
TEST_F(change_test, failed_snapshot_counts_as_handled) {
    watcher.start_change_watch();
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    os.failing_mkdir.insert("2013_11_17_22_49_00");

    watcher.check_for_change();
    os.clock.advance(300);
    watcher.check_for_change();

    EXPECT_EQ(output(), change_line);
    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(watcher.last_save_time, watcher.read_save());
}

// Unchanged readings cost one examination of each file and nothing else.
TEST_F(change_test, unchanged_reading_does_nothing_more) {
    watcher.start_change_watch();
    os.calls.clear();
    watcher.check_for_change();
    std::vector<std::string> files_touched;
    for (const auto& call : os.calls) files_touched.push_back(call.what);
    EXPECT_EQ(files_touched,
              (std::vector<std::string>{"examine BALDUR.gam", "examine BALDUR.SAV"}));
    EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace quillward::testing
