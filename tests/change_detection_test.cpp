// The change test of each monitoring cycle: what counts as a save, and that
// each one is backed up once, with the files as they are at that moment.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_input.h"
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
    std::string said = {};  ///< lines after the change's (of a single change)
};
void PrintTo(const change_case& c, std::ostream* os) { *os << c.name; }

const folder_files start_files = {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}};

folder_files with(const folder_files& base, const std::string& name, const std::string& content) {
    folder_files out = base;
    out[name] = content;
    return out;
}

// A snapshot publishes once the save has read the same for 500 ms, so a
// save seen at 5 500 ms is backed up at 6 000. A change to one file alone
// waits 10 s for the game to write the other, so its backup comes 10 s
// after that file's write.
const change_case change_cases[] = {
    {"one_save_one_snapshot",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(5200, "BALDUR.gam", "gam 1");
         os.write_file_at(5200, "BALDUR.SAV", "sav 1");
     },
     {{"2013_11_17_22_49_06", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}}}},
    {"several_saves_between_readings_one_snapshot_of_the_latest",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(4600, "BALDUR.SAV", "sav 1");
         os.write_file_at(4600, "BALDUR.gam", "gam 1");
         os.write_file_at(5300, "BALDUR.SAV", "sav 2");
         os.write_file_at(5400, "BALDUR.gam", "gam 2");
     },
     {{"2013_11_17_22_49_06", {{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}}}},
    // The first save is backed up at 6 000 ms, and the cycle after it sees
    // the second at 7 000.
    {"save_soon_after_a_backup_gets_its_own",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(5100, "BALDUR.gam", "gam 1");
         os.write_file_at(5100, "BALDUR.SAV", "sav 1");
         os.write_file_at(6600, "BALDUR.gam", "gam 2");
         os.write_file_at(6600, "BALDUR.SAV", "sav 2");
     },
     {{"2013_11_17_22_49_06", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}},
      {"2013_11_17_22_49_07", {{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}}}},
    {"rewrite_keeping_the_old_time_is_seen_by_its_size",
     [](fake_platform& os, std::int64_t start) {
         os.clock.at(5200, [&os, start] { os.write_file_now("BALDUR.SAV", "rewritten", start); });
     },
     {{"2013_11_17_22_49_15", with(start_files, "BALDUR.SAV", "rewritten")}}},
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
     {{"2013_11_17_22_49_15", with(start_files, "BALDUR.SAV", "older copy")}}},
    {"game_file_alone_is_a_change",
     [](fake_platform& os, std::int64_t) { os.write_file_at(5200, "BALDUR.gam", "gam 1"); },
     {{"2013_11_17_22_49_15", with(start_files, "BALDUR.gam", "gam 1")}}},
    {"saves_before_the_game_is_found_are_not_backed_up",
     [](fake_platform& os, std::int64_t) {
         os.write_file_at(1200, "BALDUR.SAV", "early save");
         os.write_file_at(8200, "BALDUR.SAV", "first save while watched");
     },
     {{"2013_11_17_22_49_19", with(start_files, "BALDUR.SAV", "first save while watched")}},
     3000},
    {"save_file_removed_and_back",
     [](fake_platform& os, std::int64_t) {
         os.remove_file_at(5200, "BALDUR.SAV");
         os.write_file_at(16'200, "BALDUR.SAV", "sav back");
     },
     {{"2013_11_17_22_49_15", {{"BALDUR.gam", "gam at start"}}},
      {"2013_11_17_22_49_26", with(start_files, "BALDUR.SAV", "sav back")}}},
    {"save_file_gone_before_monitoring_starts",
     [](fake_platform& os, std::int64_t) {
         os.remove_file_at(300, "BALDUR.SAV");
         os.write_file_at(5200, "BALDUR.SAV", "sav back");
     },
     {{"2013_11_17_22_49_15", with(start_files, "BALDUR.SAV", "sav back")}}},
    {"save_file_that_cannot_be_examined_for_a_while",
     [](fake_platform& os, std::int64_t) {
         os.clock.at(5200, [&os] { os.unstatable.insert("BALDUR.SAV"); });
         os.clock.at(10'200, [&os] { os.unstatable.clear(); });
     },
     // While it cannot be examined, the save file keeps its last reading:
     // nothing changed, so nothing is backed up.
     {}},
    {"save_rewritten_while_it_cannot_be_examined",
     [](fake_platform& os, std::int64_t) {
         os.clock.at(5200, [&os] { os.unstatable.insert("BALDUR.SAV"); });
         os.write_file_at(6200, "BALDUR.gam", "gam 2");
         os.write_file_at(6200, "BALDUR.SAV", "sav 2");
         os.clock.at(12'200, [&os] { os.unstatable.clear(); });
     },
     // The game file's change waits for the save file, which comes back
     // changed: one backup of the pair, never BALDUR.gam alone. An
     // examination that fails for 3 s is said, and looked at again every
     // 5 s; the save that comes back is the same one, made on a later try.
     {{"2013_11_17_22_49_13", {{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}}},
     500,
     unreadable_line + made_later_line},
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
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + changes + c.said +
                            game_closed_line);
    EXPECT_EQ(folders(), c.expected);
    EXPECT_EQ(exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(cases, change_detection, ::testing::ValuesIn(change_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the remembered reading ----------------------------------------------------

using change_test = watcher_scenario;

// A save landing while the copies are made throws them away; the save is
// followed until it stands again and copied as the game left it.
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
        {"2013_11_17_22_49_01",
         {{"BALDUR.gam", "gam 2, written during the copies"},
          {"BALDUR.SAV", "sav 2, written during the copies"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    // The save backed up is the one remembered: the next cycle sees no change.
    os.clock.advance(1000);
    watcher.check_for_change();
    EXPECT_EQ(output(), change_line);
}

// A save written over two seconds, with 400 ms pauses between its pieces,
// and one written for 45 s, 200 ms apart (longer than one snapshot follows
// a save), are each one change: one line, one folder with the finished
// files.
TEST_F(change_test, save_written_over_seconds_is_one_change_and_one_backup) {
    for (const auto& [span_ms, pieces, folder] :
         {std::tuple{2000, 6, "2013_11_17_22_49_02"}, std::tuple{45'000, 226, ""}}) {
        SCOPED_TRACE(span_ms);
        for (const auto& entry : std::filesystem::directory_iterator(os.folder()))
            if (entry.is_directory()) std::filesystem::remove_all(entry.path());
        os.screen.sink.clear();
        watcher.start_change_watch();
        std::string sav = "sav " + std::to_string(span_ms) + " ";
        while (sav.size() < 6000) sav += static_cast<char>('a' + sav.size() % 26);
        os.write_file_now("BALDUR.gam", "gam " + std::to_string(span_ms));
        os.write_in_pieces_at(os.clock.elapsed_ms(), "BALDUR.SAV", sav, pieces, span_ms);
        for (int cycle = 0; cycle < span_ms / 1000 + 4; ++cycle) {
            watcher.check_for_change();
            os.clock.advance(1000);
        }
        EXPECT_EQ(output(), change_line);
        const auto all = folders();
        ASSERT_EQ(all.size(), 1u);
        if (*folder != '\0') {
            EXPECT_EQ(all.begin()->first, folder);
        }
        EXPECT_EQ(
            all.begin()->second,
            (folder_files{{"BALDUR.gam", "gam " + std::to_string(span_ms)}, {"BALDUR.SAV", sav}}));
        EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    }
}

// ---- backups that cannot be made ------------------------------------------------

struct cause_case {
    const char* name;
    void (*cause)(fake_platform& os);
    void (*mend)(fake_platform& os);
    const std::string& line;
    bool costs_a_copy;  ///< each try copies bytes, so tries back off
};
void PrintTo(const cause_case& c, std::ostream* os) { *os << c.name; }

const cause_case cause_cases[] = {
    {"no_room", [](fake_platform& os) { os.free_space = 1000; },
     [](fake_platform& os) { os.free_space.reset(); }, no_room_line, false},
    {"disk_full_during_the_copy",
     [](fake_platform& os) { os.copy_failures["BALDUR.SAV"] = file_result::no_room; },
     [](fake_platform& os) { os.copy_failures.clear(); }, no_room_line, true},
    {"folder_not_writable", [](fake_platform& os) { os.mkdir_failure = file_result::no_access; },
     [](fake_platform& os) { os.mkdir_failure.reset(); }, no_access_line, false},
    {"save_held_by_another_program",
     [](fake_platform& os) { os.held_without_sharing.insert("BALDUR.gam"); },
     [](fake_platform& os) { os.held_without_sharing.clear(); }, busy_line, false},
    // Said as the save's own cause, never as the folder's, and looked at
    // again like a held file: the refusal comes at the source's open.
    {"save_not_readable", [](fake_platform& os) { os.unreadable.insert("BALDUR.SAV"); },
     [](fake_platform& os) { os.unreadable.clear(); }, unreadable_line, false},
    {"copy_failing",
     [](fake_platform& os) { os.copy_failures["BALDUR.gam"] = file_result::failed; },
     [](fake_platform& os) { os.copy_failures.clear(); }, copy_failed_line, true},
};

// The try before the one at `at`, or `at` itself for the first.
std::int64_t tries_before(const std::vector<std::int64_t>& tries, std::int64_t at) {
    std::int64_t before = at;
    for (const std::int64_t t : tries)
        if (t < at) before = t;
    return before;
}

class backup_not_made : public watcher_scenario,
                        public ::testing::WithParamInterface<cause_case> {};

// The cause is said once while it lasts; the change stays pending and is
// tried again 5, 10, 20 ... s later, never every cycle; once a try
// succeeds, that is said too, and the backup holds the save as it is then.
TEST_P(backup_not_made, is_said_once_and_tried_again_until_made) {
    const cause_case& c = GetParam();
    watcher.start_change_watch();
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    c.cause(os);
    std::vector<std::int64_t> tries;
    os.on_copy_file = [&](const char* existing, const char*) {
        if (std::string(existing) == "BALDUR.gam") tries.push_back(os.clock.elapsed_ms());
    };
    const std::int64_t start = os.clock.elapsed_ms();
    for (int cycle = 0; cycle < 100; ++cycle) {
        if (cycle == 40) c.mend(os);
        watcher.check_for_change();
        os.clock.advance(1000);
    }
    EXPECT_EQ(output(), change_line + c.line + made_later_line);
    ASSERT_EQ(folders().size(), 1u);
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}));
    // Nothing is pending any more: more cycles say and copy nothing.
    const std::size_t copies = os.calls_starting("copy").size();
    for (int cycle = 0; cycle < 10; ++cycle) {
        watcher.check_for_change();
        os.clock.advance(1000);
    }
    EXPECT_EQ(output(), change_line + c.line + made_later_line);
    EXPECT_EQ(os.calls_starting("copy").size(), copies);
    // Snapshots that reach the copies come no closer than 5 s after the one
    // before. Where a try costs a copy, each wait is at least as long as the
    // one before it; where it costs only a look (a held file), the obstacle
    // is looked at again every few seconds. (A snapshot tries a held file
    // again for a few seconds before it gives up: those tries count as one.)
    std::vector<std::int64_t> snapshots;
    for (const std::int64_t at : tries)
        if (snapshots.empty() || at - tries_before(tries, at) >= 4000) snapshots.push_back(at);
    for (std::size_t i = 1; i + 1 < snapshots.size(); ++i) {
        EXPECT_GE(snapshots[i] - snapshots[i - 1], 5000) << i;
        if (!c.costs_a_copy) {
            EXPECT_LE(snapshots[i] - snapshots[i - 1], 9000) << i;
        } else if (i >= 2) {
            EXPECT_GE(snapshots[i] - snapshots[i - 1], snapshots[i - 1] - snapshots[i - 2]) << i;
        }
    }
    if (c.costs_a_copy) {
        EXPECT_LE(snapshots.size(), 7u);
    }
    EXPECT_GE(os.clock.elapsed_ms() - start, 40'000);
}

INSTANTIATE_TEST_SUITE_P(cases, backup_not_made, ::testing::ValuesIn(cause_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- whole runs: the game's other file, the last save -------------------------

// The game writes one file, pauses, then the other: however long the pause
// (up to 3 s after the change was seen), and whatever keys are pressed
// meanwhile, the backup pairs the two new files.
TEST_F(change_test, pause_between_the_two_files_gives_one_new_pair) {
    for (const std::int64_t pause : {1500, 2500}) {
        for (const bool sav_first : {false, true}) {
            SCOPED_TRACE(std::to_string(pause) + (sav_first ? " sav first" : " gam first"));
            fake_platform run_os;
            console_output run_console{run_os, run_os, run_os};
            key_input run_keys{run_os, run_os, run_os, run_console};
            save_watcher run_watcher{run_os, run_console, run_keys};
            run_os.screen.is_console = false;
            run_os.write_file_now("BALDUR.gam", "gam at start");
            run_os.write_file_now("BALDUR.SAV", "sav at start");
            run_os.open_window_at(500, game_title);
            run_os.close_window_at(20'200, game_title);
            const char* first = sav_first ? "BALDUR.SAV" : "BALDUR.gam";
            const char* second = sav_first ? "BALDUR.gam" : "BALDUR.SAV";
            run_os.write_file_at(5300, first, std::string(first) + " new");
            run_os.write_file_at(5300 + pause, second, std::string(second) + " new");
            tap_key_at(run_os, 6000, "a");
            tap_key_at(run_os, 7000, "b");
            run_os.clock.at(60'000, [] { throw run_away{}; });
            EXPECT_EQ(run_watcher.run_watcher(), 0);

            EXPECT_EQ(run_os.screen.sink, title_line + saves_found_line + game_found_line +
                                              change_line + game_closed_line);
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(run_os.folder())) {
                if (!entry.is_directory()) continue;
                names.push_back(entry.path().filename().string());
                EXPECT_EQ(run_os.read_file(names.back() + "/BALDUR.gam"), "BALDUR.gam new");
                EXPECT_EQ(run_os.read_file(names.back() + "/BALDUR.SAV"), "BALDUR.SAV new");
            }
            EXPECT_EQ(names.size(), 1u);
        }
    }
}

// A save still being written when one snapshot's time is up, and one whose
// backup could not be made and waits for its next try, are both backed up
// once the game has closed, before "Game closed".
TEST_F(change_test, pending_change_is_backed_up_before_game_closed) {
    game_runs(500, 25'200);
    std::string sav = "long save ";
    while (sav.size() < 20'000) sav += static_cast<char>('a' + sav.size() % 26);
    os.write_file_at(2900, "BALDUR.gam", "gam long");
    os.write_in_pieces_at(3000, "BALDUR.SAV", sav, 200, 40'000);
    run();
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    ASSERT_EQ(folders().size(), 1u);
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam long"}, {"BALDUR.SAV", sav}}));
    EXPECT_GE(ended_at_ms, 43'000);
}

TEST_F(change_test, change_waiting_for_its_next_try_is_backed_up_before_game_closed) {
    game_runs(500, 12'200);
    os.mkdir_failure = file_result::no_access;
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    os.clock.at(9000, [this] { os.mkdir_failure.reset(); });
    run();
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            no_access_line + made_later_line + game_closed_line);
    EXPECT_EQ(folders().size(), 1u);
}

// Unchanged readings cost one examination of each file and nothing else.
TEST_F(change_test, unchanged_reading_does_nothing_more) {
    watcher.start_change_watch();
    os.calls.clear();
    watcher.check_for_change();
    std::vector<std::string> files_touched;
    for (const auto& call : os.calls) files_touched.push_back(call.what);
    // Two examinations, and the system asked whether the game writes either
    // file (which opens neither): nothing is read or opened.
    EXPECT_EQ(files_touched,
              (std::vector<std::string>{"examine BALDUR.gam", "examine BALDUR.SAV",
                                        "writers BALDUR.gam", "writers BALDUR.SAV"}));
    EXPECT_EQ(output(), "");
}

// ---- the save folder made anew -------------------------------------------------

// The player removes the save folder (its backups moved aside) and makes it
// anew under its name, with a save in it; the game saves there next. The
// tool goes on in the new folder: its save is backed up there, and so is
// the game's next. The line about the folder comes only when a change was
// pending, whose save may now have no backup.
struct folder_case {
    const char* name;
    void (*script)(fake_platform& os);
    std::string said;  ///< between the first save's lines and the last save's
};
void PrintTo(const folder_case& c, std::ostream* os) { *os << c.name; }

void make_folder_with_a_save(fake_platform& os) {
    os.make_folder();
    os.write_file_now("BALDUR.gam", "gam 2");
    os.write_file_now("BALDUR.SAV", "sav 2");
}

const folder_case folder_cases[] = {
    // Nothing pending: the new folder's save is a change like any other.
    {"replaced_between_two_cycles",
     [](fake_platform& os) {
         os.clock.at(10'200, [&os] {
             os.remove_folder();
             make_folder_with_a_save(os);
         });
     },
     change_line},
    // The files read gone with the folder: both gone is no save, so nothing
    // is said until the new folder's save, which is backed up as a change.
    {"gone_for_six_seconds",
     [](fake_platform& os) {
         os.clock.at(10'200, [&os] { os.remove_folder(); });
         os.clock.at(16'200, [&os] { make_folder_with_a_save(os); });
     },
     change_line},
    // The first save waits for room when its folder goes: it has no backup.
    {"replaced_while_a_save_waits_for_room",
     [](fake_platform& os) {
         os.clock.at(5000, [&os] { os.free_space = 1000; });
         os.clock.at(10'200, [&os] {
             os.free_space.reset();
             os.remove_folder();
             make_folder_with_a_save(os);
         });
     },
     // What is backed up next is the new folder's save, not the one that
     // waited.
     no_room_line + folder_replaced_line + made_again_line},
    // The first save waits for its other file when its folder goes: the
    // snapshot follows the new folder at once and backs up its save.
    {"replaced_during_a_snapshot",
     [](fake_platform& os) {
         os.remove_file_at(5300, "BALDUR.SAV");
         os.clock.at(7200, [&os] {
             os.remove_folder();
             make_folder_with_a_save(os);
         });
     },
     folder_replaced_line},
};

class save_folder_made_anew : public watcher_scenario,
                              public ::testing::WithParamInterface<folder_case> {};

TEST_P(save_folder_made_anew, is_followed_by_its_name) {
    game_runs(500, 30'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    GetParam().script(os);
    os.write_file_at(22'200, "BALDUR.gam", "gam 3");
    os.write_file_at(22'200, "BALDUR.SAV", "sav 3");

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            GetParam().said + change_line + game_closed_line);
    std::vector<folder_files> backups;
    for (const auto& [name, files] : folders()) backups.push_back(files);
    EXPECT_EQ(backups,
              (std::vector<folder_files>{{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}},
                                         {{"BALDUR.gam", "gam 3"}, {"BALDUR.SAV", "sav 3"}}}));
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(os.calls_starting("follow").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(cases, save_folder_made_anew, ::testing::ValuesIn(folder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillward::testing
