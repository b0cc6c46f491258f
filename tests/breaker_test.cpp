// Cases that try to break the backup's promise where its rules meet: a slot
// emptied and filled again one file at a time, a first save cut to nothing,
// a file that cannot be examined at the first look, archive entries named
// after the world map, a game process that writes on after its window is
// gone, the window's looks around a snapshot, and a monotonic clock that
// stands still or hardly moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "breaker_shown.h"
#include "support/real_saves.h"
#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

using breaker = watcher_scenario;

/// The files of every backup folder, in the order of their names, as `shown`.
std::vector<shown_files> backups_of(const std::map<std::string, folder_files>& folders) {
    std::vector<shown_files> out;
    for (const auto& [name, files] : folders) out.push_back(shown(files));
    return out;
}

/// The one backup a run should leave: `files`, as `shown`.
std::vector<shown_files> one_backup(const folder_files& files) { return {shown(files)}; }

/// A small save in the game's formats, `number` telling saves apart.
struct game_save {
    std::string gam;
    std::string sav;
};

game_save save_in_formats(std::uint32_t number, std::vector<archive_entry_fields> entries = {}) {
    game_save save{real_game_file(early_game).bytes, {}};
    put_little_endian(save.gam, 0x10, number);  // the game time: another save, the same layout
    if (entries.empty())
        entries = real_archive_entries({.areas = 4, .stores = 1, .seed = number, .largest = 9000});
    save.sav = archive_file(entries);
    return save;
}

// ---- a slot emptied, then written again one file at a time ------------------------

struct refill_case {
    const char* name;
    const char* first;   ///< written right after the slot was emptied
    const char* second;  ///< written 1.5 s later
};
void PrintTo(const refill_case& c, std::ostream* os) { *os << c.name; }

const refill_case refill_cases[] = {
    {"game_file_first", "BALDUR.gam", "BALDUR.SAV"},
    {"save_file_first", "BALDUR.SAV", "BALDUR.gam"},
};

class emptied_slot_refilled : public watcher_scenario,
                              public ::testing::WithParamInterface<refill_case> {};

// The game empties its slot and writes it again, its two files 1.5 s apart
// (as `gap_1500` does without emptying). The file written first is no save
// of its own: the folder of this save must pair both new files, and no
// folder may hold one of them alone.
TEST_P(emptied_slot_refilled, gives_one_folder_with_both_files) {
    const refill_case& c = GetParam();
    game_runs(500, 20'000);
    os.remove_file_at(5200, "BALDUR.gam");
    os.remove_file_at(5200, "BALDUR.SAV");
    os.write_file_at(5300, c.first, std::string(c.first) + " 2");
    os.write_file_at(6800, c.second, std::string(c.second) + " 2");

    run();

    EXPECT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", "BALDUR.gam 2"}, {"BALDUR.SAV", "BALDUR.SAV 2"}}));
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
}

INSTANTIATE_TEST_SUITE_P(cases, emptied_slot_refilled, ::testing::ValuesIn(refill_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the first save of a run, cut to nothing for a moment -------------------------

// The run has not yet seen a copy in the game's formats: its first save
// truncates both files and stalls 1.5 s before it writes them. Two empty
// files are no save the game completed; only the finished pair may be
// published.
TEST_F(breaker, first_save_cut_to_empty_files_publishes_no_empty_files) {
    const game_save save = save_in_formats(2);
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "");
    os.write_file_at(5200, "BALDUR.SAV", "");
    os.write_file_at(6700, "BALDUR.gam", save.gam);
    os.write_file_at(6700, "BALDUR.SAV", save.sav);

    run();

    EXPECT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", save.gam}, {"BALDUR.SAV", save.sav}}));
}

// ---- a file that cannot be examined at the first look ------------------------------

// BALDUR.SAV cannot be examined when monitoring starts and for a few seconds
// more (its folder's access refused for a moment); the game saves meanwhile.
// Unknown is never absent: no folder may hold BALDUR.gam alone while the
// save file is there.
TEST_F(breaker, save_file_unknown_at_the_first_look_gives_no_one_file_folder) {
    os.unstatable.insert("BALDUR.SAV");
    os.clock.at(9800, [this] { os.unstatable.clear(); });
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2");

    run();

    for (const auto& [name, files] : folders())
        EXPECT_EQ(files.size(), 2u) << "folder " << name << "; output: " << output();
    EXPECT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
}

// ---- archive entries named after the world map ---------------------------------------

/// A real-shaped archive's entries with an entry named `extra` put in
/// `from_end` entries before the end: 0 after the world map, 1 just before it.
std::vector<archive_entry_fields> entries_with(const char* extra, std::size_t from_end) {
    std::vector<archive_entry_fields> entries =
        real_archive_entries({.areas = 4, .stores = 1, .seed = 5, .largest = 9000});
    entries.insert(entries.end() - static_cast<std::ptrdiff_t>(from_end),
                   archive_entry(extra, std::string(700, 'z'), 9));
    return entries;
}

struct order_case {
    const char* name;
    std::vector<archive_entry_fields> (*entries)();
    /// When the backup comes at the latest, after the save at 5.2 s.
    std::int64_t by_ms = 5200 + 2500;
};
void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

const order_case order_cases[] = {
    // A mod's area whose name sorts after "WORLDMAP.wmp": in name order the
    // world map is no longer last ...
    // The known limit: the check cannot tell it from an archive cut after the
    // world map, so it costs the 10 s fallback, no more.
    {"in_name_order", [] { return entries_with("ZZ0001.are", 0); }, 5200 + 10'000 + 1500},
    // ... and with the world map kept last, the names go backwards once.
    {"world_map_kept_last", [] { return entries_with("ZZ0001.are", 1); }},
    // Names ordered by their bytes (or in capitals), where '_' sorts after
    // the letters; in lower case it sorts before them.
    {"underscore_in_byte_order",
     [] {
         std::vector<archive_entry_fields> entries = {
             archive_entry("ARA100.are", std::string(500, 'a'), 9),
             archive_entry("AR_100.are", std::string(500, 'b'), 9),
             archive_entry("DEFAULT.toh", std::string(300, 'd'), 9), world_map_entry()};
         return entries;
     }},
};

class whole_archive_order : public watcher_scenario,
                            public ::testing::WithParamInterface<order_case> {};

// The save format's page states that the entries come in ascending order of
// name and that the one archive measured ended with the world map; it states
// neither the collation nor that nothing ever sorts after the world map. A
// whole save written in any of these orders is backed up within a couple of
// seconds, not held back for the 10 s fallback of a torn one.
TEST_P(whole_archive_order, whole_save_is_backed_up_without_the_fallback) {
    const game_save save = save_in_formats(3, GetParam().entries());
    game_runs(500, 30'000);
    os.write_file_at(5200, "BALDUR.gam", save.gam);
    os.write_file_at(5200, "BALDUR.SAV", save.sav);

    run();

    ASSERT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", save.gam}, {"BALDUR.SAV", save.sav}}));
    const std::vector<std::int64_t> renames = times_of("rename");
    ASSERT_FALSE(renames.empty());
    EXPECT_LE(renames.front(), GetParam().by_ms);
}

INSTANTIATE_TEST_SUITE_P(cases, whole_archive_order, ::testing::ValuesIn(order_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a game process that writes on after its window is gone ---------------------

// The window closes; the game's process writes its last save after it, and
// stops 1.5 s inside BALDUR.SAV's second entry (compressing) before it
// finishes. The save is completed 1.7 s after the close, well inside the
// last snapshot's half minute: its backup holds the finished archive, and
// no folder holds the cut one.
TEST_F(breaker, save_finished_after_the_window_closed_is_not_backed_up_torn) {
    const game_save save = save_in_formats(4);
    const std::vector<std::size_t> ends = archive_entry_ends(
        real_archive_entries({.areas = 4, .stores = 1, .seed = 4, .largest = 9000}));
    const std::string cut = save.sav.substr(0, ends[0] + 40);
    game_runs(500, 10'000);
    os.write_file_at(10'200, "BALDUR.gam", save.gam);
    os.write_file_at(10'200, "BALDUR.SAV", cut);
    os.write_file_at(11'700, "BALDUR.SAV", save.sav);

    run();

    for (const auto& [name, files] : folders())
        EXPECT_NE(shown(files.at("BALDUR.SAV")), shown(cut))
            << "folder " << name << " holds the cut archive";
    EXPECT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", save.gam}, {"BALDUR.SAV", save.sav}}));
}

// ---- the game's window, looked at once a second ------------------------------------

/// The longest time between two looks at the game's window from the first
/// look of the monitoring cycles until the window was seen gone.
std::int64_t longest_gap_between_window_looks(const std::vector<std::int64_t>& looks,
                                              std::int64_t from_ms, std::int64_t until_ms) {
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < looks.size(); ++i)
        if (looks[i - 1] >= from_ms && looks[i] <= until_ms)
            longest = std::max(longest, looks[i] - looks[i - 1]);
    return longest;
}

// A save the game writes in two goes, 700 ms apart, in the middle of its
// session: from the cycle before the change, through the snapshot and back
// to the cycles, the window is looked at at least once a second.
TEST_F(breaker, window_looked_at_once_a_second_across_a_snapshots_start) {
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2 begun");
    os.write_file_at(5900, "BALDUR.SAV", "sav 2");

    run();

    ASSERT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
    const std::vector<std::int64_t> looks = times_of("FindWindowA");
    std::string seen;
    for (const std::int64_t at : looks) seen += " " + std::to_string(at);
    EXPECT_LE(longest_gap_between_window_looks(looks, 1500, 20'000), 1000) << "looks at" << seen;
}

// ---- a slot emptied for good while a change waits ----------------------------------

// The game saves BALDUR.gam, and before that change is backed up the slot
// is emptied for good (the player deleted the save in the game's menu). The
// snapshots wait for a file to come back, each within its half minute; once
// the game has closed, the last one ends within half a minute of the close
// and says that no backup was made.
TEST_F(breaker, change_whose_slot_is_emptied_for_good_ends_with_a_line) {
    game_runs(500, 10'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.remove_file_at(6000, "BALDUR.gam");
    os.remove_file_at(6000, "BALDUR.SAV");

    run();

    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            still_writing_line + game_closed_line);
    EXPECT_LE(ended_at_ms, 10'000 + 1000 + 30'000 + 3000);
}

// ---- a monotonic clock that stands still or hardly moves -----------------------------

struct still_clock_case {
    const char* name;
    std::uint64_t (*reading)(std::int64_t elapsed_ms);
    const char* fault = nullptr;  ///< what goes wrong, where the tool does not hold
};
void PrintTo(const still_clock_case& c, std::ostream* os) { *os << c.name; }

const still_clock_case still_clock_cases[] = {
    // Frozen (a test clock stopped at a moment).
    {"frozen", [](std::int64_t) -> std::uint64_t { return 1'000'000; }},
    // Running at a hundredth of the speed (a test clock slowed down): every
    // pause of the tool's sees it move a little.
    {"a_hundredth_of_the_speed",
     [](std::int64_t elapsed) { return static_cast<std::uint64_t>(elapsed / 100); }, nullptr},
};

class still_monotonic_clock : public watcher_scenario,
                              public ::testing::WithParamInterface<still_clock_case> {};

// Whatever the monotonic clock does, the tool's waits move its own clock: a
// save is backed up within a couple of seconds, the game's close is seen
// within about a second, and a save still being written then gets its last
// word half a minute later.
TEST_P(still_monotonic_clock, backups_and_their_limits_keep_their_time) {
    if (GetParam().fault != nullptr) GTEST_SKIP() << "shows fault: " << GetParam().fault;
    os.monotonic_reading = GetParam().reading;
    game_runs(500, 30'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2");
    for (std::int64_t at = 20'200; at < 200'000; at += 200)
        os.write_file_at(at, "BALDUR.SAV", "sav written at " + std::to_string(at));

    run();

    const std::vector<std::int64_t> renames = times_of("rename");
    ASSERT_EQ(renames.size(), 1u) << "output: " << output();
    EXPECT_LE(renames.front(), 5200 + 2000);
    EXPECT_EQ(backups_of(folders()),
              one_backup({{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            change_line + still_writing_line + game_closed_line);
    EXPECT_LE(ended_at_ms, 30'000 + 1000 + 30'000 + 3000 + 1000);
}

INSTANTIATE_TEST_SUITE_P(cases, still_monotonic_clock, ::testing::ValuesIn(still_clock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillward::testing
