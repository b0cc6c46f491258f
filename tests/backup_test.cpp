// One backup through its own door: the decision each look makes, and the
// backup's life against a folder and a game that misbehave.
#include "watcher/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <string>

#include "support/watcher_scenario.h"

namespace quillward {

void PrintTo(snapshot_step step, std::ostream* out) {
    static constexpr const char* names[] = {"copy", "wait", "give_up"};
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
    {"stood_499_ms", {.stood_ms = 499, .since_try_ms = long_ago}, snapshot_step::wait},
    {"one_file_changed_stood_2999_ms",
     {.stood_ms = 2999, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"one_file_changed_stood_3_s",
     {.stood_ms = 3000, .one_file_changed = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"one_file_changed_and_the_game_closed",
     {.stood_ms = 500, .one_file_changed = true, .game_closed = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"closed_game_still_settles",
     {.stood_ms = 100, .game_closed = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"torn_copies_stood_9_s",
     {.stood_ms = 9999, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::wait},
    {"torn_copies_stood_10_s",
     {.stood_ms = 10'000, .copies_broken = true, .since_try_ms = long_ago},
     snapshot_step::copy},
    {"torn_copies_and_the_game_closed",
     {.stood_ms = 500, .copies_broken = true, .game_closed = true, .since_try_ms = long_ago},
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
// the obstacle is looked at again every 5 s, however long it lasted.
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
                            no_access_line + made_later_line + game_closed_line);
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
    game_runs(500, 8000);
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

}  // namespace
}  // namespace testing
}  // namespace quillward
