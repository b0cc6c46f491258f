// One backup through its own door: the decision each look makes, and the
// backup's life against a folder and a game that misbehave.
#include "watcher/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <string>

#include "support/real_saves.h"
#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward {

void PrintTo(snapshot_step step, std::ostream* out) {
    static constexpr const char* names[] = {"copy", "wait", "give_up", "cannot_examine"};
    *out << names[static_cast<int>(step)];
}

namespace testing {
namespace {

namespace fs = std::filesystem;

// ---- the decision ------------------------------------------------------------------

struct decision_case {
    const char* name;
    snapshot_facts facts;
    snapshot_step expected;
};
void PrintTo(const decision_case& c, std::ostream* os) { *os << c.name; }

constexpr std::uint64_t long_ago = std::numeric_limits<std::uint32_t>::max();

const decision_case decision_cases[] = {
    {"stood_500_ms", {.stood_ms = 500, .since_try_ms = long_ago}, snapshot_step::copy},
    {"neither_file_there",
     {.no_file = true, .stood_ms = 20'000, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"stood_499_ms", {.stood_ms = 499, .since_try_ms = long_ago}, snapshot_step::wait},
    {"one_file_changed_stood_9999_ms",
     {.stood_ms = 9999, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"one_file_changed_stood_10_s",
     {.stood_ms = 10'000, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    // A game's process may write its other file after its window is gone.
    {"one_file_changed_and_the_game_closed",
     {.stood_ms = 500, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"one_file_changed_and_the_game_closed_stood_10_s",
     {.stood_ms = 10'000, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"closed_game_still_settles", {.stood_ms = 100, .since_try_ms = long_ago}, snapshot_step::wait},
    {"torn_copies_stood_9_s",
     {.stood_ms = 9999, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"torn_copies_stood_10_s",
     {.stood_ms = 10'000, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"torn_copies_and_the_game_closed_stood_9999_ms",
     {.stood_ms = 9999, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"torn_copies_and_the_game_closed_stood_10_s",
     {.stood_ms = 10'000, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"one_file_unknown",
     {.file_unknown = true, .unknown_ms = 2999, .stood_ms = 20'000, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"one_file_unknown_for_3_s",
     {.file_unknown = true, .unknown_ms = 3000, .stood_ms = 20'000, .since_try_ms = long_ago},
     snapshot_step::cannot_examine},
    {"one_file_unknown_for_3_s_and_the_time_used",
     {.file_unknown = true, .unknown_ms = 3000, .since_try_ms = long_ago, .used_ms = 30'000},
     snapshot_step::give_up},
    {"the_game_writing_stood_9_s",
     {.stood_ms = 9999, .game_writing = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"the_game_writing_stood_10_s",
     {.stood_ms = 10'000, .game_writing = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"just_after_a_try_that_kept_nothing",
     {.stood_ms = 5000, .since_try_ms = 499},
     snapshot_step::wait},
    {"a_pause_after_a_try_that_kept_nothing",
     {.stood_ms = 5000, .since_try_ms = 500},
     snapshot_step::copy},
    {"time_used_while_still_writing",
     {.stood_ms = 100, .since_try_ms = long_ago, .used_ms = 30'000},
     snapshot_step::give_up},
    {"time_used_though_it_stands",
     {.stood_ms = 5000, .since_try_ms = long_ago, .used_ms = 30'000},
     snapshot_step::give_up},
    {"time_nearly_used",
     {.stood_ms = 5000, .since_try_ms = long_ago, .used_ms = 29'999},
     snapshot_step::copy},
    // The game writes the slot's pictures after the pair.
    {"pictures_to_come_stood_1999_ms",
     {.stood_ms = 1999, .since_try_ms = long_ago, .pictures_due = true},
     snapshot_step::wait},
    {"pictures_to_come_stood_2_s",
     {.stood_ms = 2000, .since_try_ms = long_ago, .pictures_due = true},
     snapshot_step::copy},
    {"pictures_to_come_and_the_time_used",
     {.stood_ms = 600, .since_try_ms = long_ago, .used_ms = 30'000, .pictures_due = true},
     snapshot_step::give_up},
};

class snapshot_decision : public ::testing::TestWithParam<decision_case> {};

TEST_P(snapshot_decision, step) {
    EXPECT_EQ(decide_snapshot_step(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(cases, snapshot_decision, ::testing::ValuesIn(decision_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a backup against a misbehaving folder --------------------------------------------

using backup_life = watcher_scenario;

// A scanner that quarantines every new file takes each staged copy away as
// soon as it is made. The snapshot pauses between its tries, gives up within
// its time, and still sees the game close; the run then ends.
TEST_F(backup_life, staged_copy_taken_after_every_copy_ends_within_the_limit) {
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    os.after_copy_file = [this](const char*, const char* destination) {
        if (std::string(destination).ends_with("BALDUR.gam")) fs::remove(os.path_of(destination));
    };

    ASSERT_TRUE(run_for(120'000)) << "output: " << output();

    const auto copies = times_of("copy BALDUR.gam");
    for (std::size_t i = 1; i < copies.size(); ++i)
        EXPECT_GE(copies[i] - copies[i - 1], 500) << "copy " << i;
    EXPECT_LE(copies.size(), 40u);
    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            copy_failed_line + "Backup not made: a copy failed\r\n" +
                            game_closed_line);
    EXPECT_LE(ended_at_ms, 20'000 + 30'000 + 3000 + 1000);
}

// A folder that refuses the tool for the first save and a second: once it
// takes new folders again, the standing save is backed up within 5 s, for
// the obstacle is looked at again every 5 s, however long it lasted. The
// first save, replaced by the second before it could be backed up, is said.
TEST_F(backup_life, standing_save_backed_up_within_5_s_of_the_folder_taking_it) {
    game_runs(500, 60'000);
    os.mkdir_failure = file_result::no_access;
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    os.write_file_at(32'000, "BALDUR.gam", "gam 2");
    os.write_file_at(32'000, "BALDUR.SAV", "sav 2");
    constexpr std::int64_t writable_at = 33'500;
    os.clock.at(writable_at, [this] { os.mkdir_failure.reset(); });
    std::int64_t published_at = -1;
    for (std::int64_t at = writable_at; at < 60'000; at += 100)
        os.clock.at(at, [this, at, &published_at] {
            if (published_at < 0 && !folders().empty()) published_at = at;
        });

    run();

    ASSERT_EQ(folders().size(), 1u);
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
    EXPECT_GE(published_at, writable_at);
    EXPECT_LE(published_at, writable_at + 5000);
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            no_access_line + save_replaced_line + made_later_line +
                            game_closed_line);
}

// When the game has closed and the last snapshot cannot be made, the last
// line says why without promising another try.
struct last_word_case {
    const char* name;
    void (*cause)(fake_platform& os);
    const std::string& line;  ///< said while the game runs
    const char* last_line;    ///< said once it has closed
};
void PrintTo(const last_word_case& c, std::ostream* os) { *os << c.name; }

const last_word_case last_word_cases[] = {
    {"no_room", [](fake_platform& os) { os.free_space = 1000; }, no_room_line,
     "Backup not made: not enough free disk space\r\n"},
    {"save_not_readable", [](fake_platform& os) { os.unreadable.insert("BALDUR.SAV"); },
     unreadable_line, "Backup not made: the save cannot be read\r\n"},
};

class last_word : public watcher_scenario, public ::testing::WithParamInterface<last_word_case> {};

TEST_P(last_word, after_the_game_closed_promises_nothing) {
    // Open long enough for the cause to last its few seconds while it runs.
    game_runs(500, 11'000);
    // After the start-up's look: a save file it cannot read is none.
    os.clock.at(5000, [this] { GetParam().cause(os); });
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");

    run();

    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            GetParam().line + GetParam().last_line + game_closed_line);
}

INSTANTIATE_TEST_SUITE_P(cases, last_word, ::testing::ValuesIn(last_word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the session's last save, after the close ------------------------------------

struct last_save_case {
    const char* name;
    /// Puts an obstacle in the backup's way (`on`) or takes it away.
    void (*obstacle)(fake_platform& os, bool on);
    const std::string& line;  ///< said of it, with another try to come
};
void PrintTo(const last_save_case& c, std::ostream* os) { *os << c.name; }

const last_save_case last_save_cases[] = {
    // A scanner quarantines each staged copy as soon as it is made.
    {"scanner_takes_the_staged_copies",
     [](fake_platform& os, bool on) {
         if (!on) {
             os.after_copy_file = nullptr;
             return;
         }
         os.after_copy_file = [&os](const char*, const char* destination) {
             fs::remove(os.path_of(destination));
         };
     },
     copy_failed_line},
    {"disk_full",
     [](fake_platform& os, bool on) {
         os.free_space = on ? std::optional<std::uint64_t>(10) : std::nullopt;
     },
     no_room_line},
    {"folder_refuses_new_folders",
     [](fake_platform& os, bool on) {
         os.mkdir_failure = on ? std::optional(file_result::no_access) : std::nullopt;
     },
     no_access_line},
    {"save_held_by_another_program",
     [](fake_platform& os, bool on) {
         if (on)
             os.held_without_sharing.insert("BALDUR.SAV");
         else
             os.held_without_sharing.erase("BALDUR.SAV");
     },
     busy_line},
};

class last_save_after_the_close : public watcher_scenario,
                                  public ::testing::WithParamInterface<last_save_case> {};

// The game saves and quits; an obstacle keeps the backup from being made
// until 16 s after the close. Within the 30 s after the close the save is
// tried every couple of seconds, so it is backed up within 2 s of the
// obstacle's end.
TEST_P(last_save_after_the_close, is_tried_every_2_s_until_it_is_made) {
    constexpr std::int64_t closed_ms = 6000;
    constexpr std::int64_t obstacle_gone_ms = closed_ms + 16'000;
    game_runs(500, closed_ms);
    os.clock.at(5000, [this] { GetParam().obstacle(os, true); });
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    os.clock.at(obstacle_gone_ms, [this] { GetParam().obstacle(os, false); });

    run();

    ASSERT_EQ(folders().size(), 1u) << output();
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            GetParam().line + made_later_line + game_closed_line);
    const std::vector<std::int64_t> renames = times_of("rename");
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_GE(renames.front(), obstacle_gone_ms);
    EXPECT_LE(renames.front(), obstacle_gone_ms + 2100);
    EXPECT_TRUE(os.temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(cases, last_save_after_the_close, ::testing::ValuesIn(last_save_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files the game has cut or taken away for a moment -----------------------------

/// A save in the game's formats: a small real-shaped pair.
struct game_save {
    std::string gam = real_game_file(early_game).bytes;
    std::string sav =
        archive_file(real_archive_entries({.areas = 4, .stores = 1, .largest = 9000}));
};

struct stall_case {
    const char* name;
    /// Schedules the save of `next` over the files of `first`, from 5200 ms.
    void (*write)(fake_platform& os, const game_save& next);
};
void PrintTo(const stall_case& c, std::ostream* os) { *os << c.name; }

const stall_case stall_cases[] = {
    // BALDUR.SAV written, BALDUR.gam truncated and the game stalled before
    // writing it: an empty game file where the run has seen its format.
    {"game_file_truncated_then_a_stall_of_1500_ms",
     [](fake_platform& os, const game_save& next) {
         os.write_file_at(5200, "BALDUR.SAV", next.sav);
         os.write_file_at(5200, "BALDUR.gam", "");
         os.write_file_at(6700, "BALDUR.gam", next.gam);
     }},
    {"save_file_truncated_then_a_stall_of_4_s",
     [](fake_platform& os, const game_save& next) {
         os.write_file_at(5200, "BALDUR.gam", next.gam);
         os.write_file_at(5200, "BALDUR.SAV", "SAV");
         os.write_file_at(9200, "BALDUR.SAV", next.sav);
     }},
    {"slot_emptied_for_700_ms",
     [](fake_platform& os, const game_save& next) {
         os.remove_file_at(5200, "BALDUR.gam");
         os.remove_file_at(5200, "BALDUR.SAV");
         os.write_file_at(5900, "BALDUR.gam", next.gam);
         os.write_file_at(5900, "BALDUR.SAV", next.sav);
     }},
    {"slot_emptied_for_1200_ms",
     [](fake_platform& os, const game_save& next) {
         os.remove_file_at(5200, "BALDUR.gam");
         os.remove_file_at(5200, "BALDUR.SAV");
         os.write_file_at(6400, "BALDUR.gam", next.gam);
         os.write_file_at(6400, "BALDUR.SAV", next.sav);
     }},
};

class cut_by_the_game : public watcher_scenario,
                        public ::testing::WithParamInterface<stall_case> {};

// A first save in the game's formats teaches the run its formats; the
// second is cut or emptied for a moment. Nothing the game did not write
// whole is published: one folder per save, never an empty one, never an
// empty file.
TEST_P(cut_by_the_game, nothing_is_published_that_the_game_did_not_write) {
    const game_save first;
    game_save second;
    second.gam.replace(0x10, 4, "next");  // another save, the same layout
    second.sav =
        archive_file(real_archive_entries({.areas = 5, .stores = 1, .seed = 2, .largest = 9000}));
    game_runs(500, 20'000);
    os.write_file_at(1200, "BALDUR.gam", first.gam);
    os.write_file_at(1200, "BALDUR.SAV", first.sav);
    GetParam().write(os, second);

    run();

    std::vector<folder_files> saves;
    for (const auto& [name, files] : folders()) saves.push_back(files);
    const std::vector<folder_files> want = {
        {{"BALDUR.gam", first.gam}, {"BALDUR.SAV", first.sav}},
        {{"BALDUR.gam", second.gam}, {"BALDUR.SAV", second.sav}}};
    EXPECT_EQ(saves, want);
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            change_line + game_closed_line);
}

INSTANTIATE_TEST_SUITE_P(cases, cut_by_the_game, ::testing::ValuesIn(stall_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the game's writing, by the system's word -------------------------------------

struct rewrite_case {
    const char* name;
    std::int64_t pause_ms;      ///< inside the rewrite of each file
    bool whole_seconds;         ///< the file system keeps whole seconds: the time shows nothing
    bool writers_known;         ///< the system says what the game writes
    bool torn_expected;         ///< what remains where it cannot
    bool save_file_too = true;  ///< BALDUR.SAV rewritten first (at another size)
};
void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

const rewrite_case rewrite_cases[] = {
    {"same_size_with_a_pause_of_1500_ms", 1500, false, true, false},
    {"same_size_with_a_pause_of_3_s", 3000, false, true, false},
    {"whole_seconds_with_a_pause_of_1500_ms", 1500, true, true, false},
    // Neither size nor time moves: only the system's word shows the save.
    {"whole_seconds_and_nothing_else_shows_it", 1500, true, true, false, false},
    // Without the system's word, the structural check cannot tell an old
    // half from a new one of the same layout: the limit that remains (on
    // Windows, and for quillward.exe under Wine).
    {"same_size_with_a_pause_of_1500_ms_unknown_writers", 1500, false, false, true},
};

class in_place_rewrite : public watcher_scenario,
                         public ::testing::WithParamInterface<rewrite_case> {};

// Both files rewritten in place at the same size, the game pausing in the
// middle of each with the file open for writing. With the system's word on
// the game's writing, no backup pairs an old half with a new one, and each
// save is one change.
TEST_P(in_place_rewrite, is_backed_up_whole_when_the_system_tells) {
    const rewrite_case& c = GetParam();
    const std::string old_gam = real_game_file(early_game).bytes;
    std::string new_gam = old_gam;
    new_gam.replace(0x10, 4, "next");
    new_gam.replace(new_gam.size() - 100, 4, "new!");  // both halves differ
    const std::string sav = archive_file(real_archive_entries({.areas = 3, .largest = 5000}));
    os.writers_unknown = !c.writers_known;
    os.write_file_now("BALDUR.gam", old_gam, 1384728540);
    os.write_file_now("BALDUR.SAV", sav, 1384728540);
    game_runs(500, 20'000);
    // At 5.2 s the game opens the file, writes the first half, pauses, and
    // writes the rest; on a file system of whole seconds both writes land
    // within the second the file already shows.
    const std::optional<std::int64_t> mtime =
        c.whole_seconds ? std::optional<std::int64_t>(1384728540) : std::nullopt;
    const std::string torn =
        new_gam.substr(0, new_gam.size() / 2) + old_gam.substr(old_gam.size() / 2);
    // BALDUR.SAV first, whole, then BALDUR.gam with its pause.
    const std::string new_sav =
        archive_file(real_archive_entries({.areas = 3, .seed = 3, .largest = 5000}));
    os.clock.at(5200, [&, mtime] {
        if (c.save_file_too) os.write_file_now("BALDUR.SAV", new_sav, mtime);
        os.written_by_game.insert("BALDUR.gam");
        os.write_file_now("BALDUR.gam", torn, mtime);
    });
    os.clock.at(5200 + c.pause_ms, [&, mtime] {
        os.write_file_now("BALDUR.gam", new_gam, mtime);
        os.written_by_game.erase("BALDUR.gam");
    });

    run();

    bool any_torn = false;
    for (const auto& [name, files] : folders())
        any_torn = any_torn || files.at("BALDUR.gam") == torn;
    EXPECT_EQ(any_torn, c.torn_expected) << "output: " << output();
    if (!c.torn_expected) {
        ASSERT_EQ(folders().size(), 1u) << "output: " << output();
        EXPECT_EQ(folders().begin()->second.at("BALDUR.gam"), new_gam);
        EXPECT_EQ(output(),
                  title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, in_place_rewrite, ::testing::ValuesIn(rewrite_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A game that keeps a save file open for writing for good still gets its
// backups: the system's word holds a standing save back 10 s at the most,
// and one lasting hold is one change, not one every cycle.
TEST_F(backup_life, game_that_never_closes_its_file_is_backed_up_once) {
    game_runs(500, 40'000);
    os.clock.at(5200, [this] { os.written_by_game.insert("BALDUR.SAV"); });
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    std::int64_t published_at = -1;
    for (std::int64_t at = 5300; at < 40'000; at += 100)
        os.clock.at(at, [this, at, &published_at] {
            if (published_at < 0 && !folders().empty()) published_at = at;
        });

    run();

    ASSERT_EQ(folders().size(), 1u) << "output: " << output();
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}));
    EXPECT_LE(published_at, 5200 + 10'000 + 1500);
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
}

}  // namespace
}  // namespace testing
}  // namespace quillward
