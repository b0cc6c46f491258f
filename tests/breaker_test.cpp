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
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "stand_in_pictures.h"
#include "support/real_saves.h"
#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

using breaker = watcher_scenario;

/// A file's content as a failure shows it: short text as it is, anything
/// else by its size and a hash, so that a save in the game's formats prints
/// as one line.
std::string shown(const std::string& content) {
    const bool text =
        content.size() <= 40 &&
        std::all_of(content.begin(), content.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (text) return content;
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : content) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::to_string(content.size()) + " bytes #" + std::to_string(hash % 100000);
}

/// What a folder holds, as `shown`.
using shown_files = std::map<std::string, std::string>;
shown_files shown(const folder_files& files) {
    shown_files out;
    for (const auto& [name, content] : files) out[name] = shown(content);
    return out;
}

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

// ---- the quick-save rotation ------------------------------------------------------

namespace fs = std::filesystem;

/// A session in the rotation's first slot, "000000001-Quick-Save", with its
/// second and third slots beside it, each holding an old save; the game is
/// found at 500 ms and closes at `closes_ms`.
class rotation_breaker : public ::testing::Test {
protected:
    static constexpr const char* second = "000000001-Quick-Save-2";
    static constexpr const char* third = "000000001-Quick-Save-3";

    fake_platform os{"000000001-Quick-Save"};
    console_output console{os};
    key_input keys{os, console};
    save_watcher watcher{os, console, keys};

    rotation_breaker() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        for (const std::string member : {second, third}) {
            fs::create_directory(os.beside(member));
            os.write_file_now(in(member, "BALDUR.gam"), "old gam " + member);
            os.write_file_now(in(member, "BALDUR.SAV"), "old sav " + member);
        }
    }

    /// A file of slot `member`; "" names the start folder.
    static std::string in(const std::string& member, const std::string& file) {
        return member.empty() ? file : "../" + member + "/" + file;
    }

    void save_at(std::int64_t ms, const std::string& member, const std::string& name) {
        os.write_file_at(ms, in(member, "BALDUR.SAV"), "sav " + name);
        os.write_file_at(ms + 50, in(member, "BALDUR.gam"), "gam " + name);
    }

    void move_save_at(std::int64_t ms, const std::string& from, const std::string& to) {
        os.clock.at(ms, [this, from, to] {
            for (const char* file : {"BALDUR.gam", "BALDUR.SAV"})
                fs::rename(os.beside(from) / file, os.beside(to) / file);
        });
    }

    std::int32_t run(std::int64_t closes_ms) {
        os.open_window_at(500, game_title);
        os.close_window_at(closes_ms, game_title);
        os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
        return watcher.run_watcher();
    }

    /// Every backup folder in the start folder by name, with what it holds.
    std::map<std::string, shown_files> backups() const {
        std::map<std::string, shown_files> out;
        for (const auto& entry : fs::directory_iterator(os.folder())) {
            if (!entry.is_directory()) continue;
            shown_files& files = out[entry.path().filename().string()];
            for (const auto& file : fs::directory_iterator(entry.path()))
                files[file.path().filename().string()] = shown(os.read_file(
                    entry.path().filename().string() + "/" + file.path().filename().string()));
        }
        return out;
    }

    /// The pairs the backups hold, "gam N + sav N", in the folders' order.
    std::vector<std::string> pairs() const {
        std::vector<std::string> out;
        for (const auto& [name, files] : backups()) {
            const auto gam = files.find("BALDUR.gam");
            const auto sav = files.find("BALDUR.SAV");
            out.push_back((gam == files.end() ? "-" : gam->second) + " + " +
                          (sav == files.end() ? "-" : sav->second));
        }
        return out;
    }
};

// Two slots saved within the same second, and a third save after the
// tool's clock was set back a second: three backups under three names, none
// written over, each its own pair.
TEST_F(rotation_breaker, saves_of_one_second_and_a_clock_set_back_get_folders_of_their_own) {
    save_at(3200, second, "1");
    save_at(3300, third, "2");
    os.clock.at(5200, [this] { os.tool_clock_offset_s = -2; });
    save_at(5300, "", "3");

    EXPECT_EQ(run(9500), 0);

    EXPECT_EQ(pairs(),
              (std::vector<std::string>{"gam 1 + sav 1", "gam 2 + sav 2", "gam 3 + sav 3"}));
    EXPECT_TRUE(os.temporaries().empty());
}

struct slot_move_case {
    const char* name;
    std::int64_t at_ms;  ///< when the game moves or copies slot 2's save to slot 3
    bool copy;           ///< slot 2 keeps its save
};
void PrintTo(const slot_move_case& c, std::ostream* os) { *os << c.name; }

// The save is seen at 3 500 ms; its snapshot copies once it has stood.
const slot_move_case slot_move_cases[] = {
    {"moved_while_its_backup_waits", 3700, false},
    {"moved_before_the_tool_looks", 3400, false},
    {"copied_while_its_backup_waits", 3700, true},
    {"moved_after_its_backup", 6200, false},
};

class save_between_slots : public rotation_breaker,
                           public ::testing::WithParamInterface<slot_move_case> {};

// The game's new save in slot 2 goes to slot 3 (moved, or copied) before or
// after its backup: it is backed up exactly once, whole.
TEST_P(save_between_slots, is_backed_up_once_whole) {
    const slot_move_case& c = GetParam();
    save_at(3300, second, "1");
    if (c.copy) {
        os.write_file_at(c.at_ms, in(third, "BALDUR.SAV"), "sav 1");
        os.write_file_at(c.at_ms, in(third, "BALDUR.gam"), "gam 1");
    } else {
        move_save_at(c.at_ms, second, third);
    }

    EXPECT_EQ(run(12'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"})) << os.screen.sink;
    EXPECT_TRUE(os.temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(cases, save_between_slots, ::testing::ValuesIn(slot_move_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 2 gets a save, is cleared 300 ms later and filled with the next: no
// folder pairs one save's file with the other's, and the last is backed up.
TEST_F(rotation_breaker, slot_cleared_and_refilled_within_the_settle_pairs_no_two_saves) {
    save_at(3300, second, "1");
    os.remove_file_at(3600, in(second, "BALDUR.gam"));
    os.remove_file_at(3600, in(second, "BALDUR.SAV"));
    os.write_file_at(3700, in(second, "BALDUR.SAV"), "sav 2");
    os.write_file_at(4400, in(second, "BALDUR.gam"), "gam 2");

    EXPECT_EQ(run(9500), 0);

    const std::vector<std::string> made = pairs();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), "gam 2 + sav 2");
    for (const std::string& pair : made)
        EXPECT_TRUE(pair == "gam 1 + sav 1" || pair == "gam 2 + sav 2") << pair;
}

// The game's process ends with its window while slot 2's save waits for
// its second file, which the game wrote just before: the backup is made
// whole at the close.
TEST_F(rotation_breaker, members_save_waiting_at_the_games_end_is_backed_up_whole) {
    os.write_file_at(5300, in(second, "BALDUR.SAV"), "sav 1");
    os.write_file_at(5450, in(second, "BALDUR.gam"), "gam 1");

    EXPECT_EQ(run(5460), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_NE(os.screen.sink.find(game_closed_line), std::string::npos);
}

// Slot 2's save is seen, then its files can no longer be examined (a
// network share gone); slot 3's save that follows is backed up within a
// couple of seconds all the same, and no folder holds slot 2's files in part.
TEST_F(rotation_breaker, slot_that_cannot_be_examined_holds_up_no_other) {
    save_at(3300, second, "1");
    os.clock.at(3700, [this] {
        for (const char* file : {"BALDUR.gam", "BALDUR.SAV"})
            os.unstatable_io.insert(in(second, file));
    });
    save_at(5300, third, "2");

    EXPECT_EQ(run(20'500), 0);

    const std::map<std::string, shown_files> made = backups();
    EXPECT_TRUE(made.contains("2013_11_17_22_49_06") || made.contains("2013_11_17_22_49_07"))
        << "slot 3's backup, named at most two seconds after its save: "
        << ::testing::PrintToString(pairs());
    for (const std::string& pair : pairs())
        EXPECT_TRUE(pair == "gam 1 + sav 1" || pair == "gam 2 + sav 2") << pair;
}

// The game clears the start folder's save while the other slots save, and
// writes it again later: each slot's save is backed up, the empty start
// folder is no save.
TEST_F(rotation_breaker, start_folder_emptied_while_others_save) {
    os.remove_file_at(3200, "BALDUR.gam");
    os.remove_file_at(3200, "BALDUR.SAV");
    save_at(3300, second, "1");
    save_at(6300, third, "2");
    save_at(9300, "", "3");

    EXPECT_EQ(run(12'500), 0);

    EXPECT_EQ(pairs(),
              (std::vector<std::string>{"gam 1 + sav 1", "gam 2 + sav 2", "gam 3 + sav 3"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  change_line + change_line + game_closed_line);
}

// The tool is ended while slot 2's save is being copied: nothing stands
// under a backup's name, and the next run clears what staging was left.
TEST_F(rotation_breaker, end_while_a_members_save_is_copied_leaves_no_backup) {
    os.copy_ms = 400;
    save_at(3300, second, "1");
    os.end_process_at(4300);

    os.open_window_at(500, game_title);
    os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
    EXPECT_THROW(watcher.run_watcher(), process_ended);
    os.run_exit_hooks();

    for (const std::string& pair : pairs()) EXPECT_EQ(pair, "gam 1 + sav 1");
    save_watcher next{os, console, keys};
    next.start_change_watch();
    EXPECT_TRUE(os.temporaries().empty());
}

// Slot 2 is cleared, pictures and all, and written anew; its picture comes
// a second after the pair (the game draws it last). The backup holds the
// pair; the picture it holds, if any, is that save's, never a cut one.
TEST_F(rotation_breaker, picture_written_late_after_a_cleared_slot) {
    const std::string old_picture = standin::bitmap(8, 8, 1);
    const std::string picture = standin::bitmap(16, 12, 2);
    os.write_file_now(in(second, "BALDUR.bmp"), old_picture);
    for (const char* file : {"BALDUR.gam", "BALDUR.SAV", "BALDUR.bmp"})
        os.remove_file_at(3200, in(second, file));
    save_at(3300, second, "1");
    os.write_file_at(4300, in(second, "BALDUR.bmp"), picture.substr(0, 20));
    os.write_file_at(4400, in(second, "BALDUR.bmp"), picture);

    EXPECT_EQ(run(8500), 0);

    ASSERT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    const shown_files files = backups().begin()->second;
    if (files.contains("BALDUR.bmp")) {
        EXPECT_EQ(files.at("BALDUR.bmp"), shown(picture));
    }
}

// Slot 2's save cannot be backed up (the disk is full); the game moves it
// to slot 3, and once there is room it is backed up from there. The console
// says it was backed up, and never that it went without a backup, nor that
// the slot the save left was still being written at the close.
TEST_F(rotation_breaker, save_moved_while_the_disk_is_full_is_not_said_lost) {
    os.free_space = 10;
    save_at(3300, second, "1");
    move_save_at(5200, second, third);
    os.clock.at(8200, [this] { os.free_space.reset(); });

    EXPECT_EQ(run(14'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  no_room_line + change_line + made_later_line + game_closed_line);
}

// The disk is full; the game clears slot 2 and writes its next save there:
// the first save is said lost once the next stands in its place (not while
// the slot is empty), and the next, tried in turn, is made on a later try.
TEST_F(rotation_breaker, save_cleared_and_written_over_while_the_disk_is_full_is_said_lost) {
    os.free_space = 10;
    save_at(3300, second, "1");
    os.remove_file_at(5200, in(second, "BALDUR.gam"));
    os.remove_file_at(5200, in(second, "BALDUR.SAV"));
    save_at(7300, second, "2");
    os.clock.at(10'200, [this] { os.free_space.reset(); });

    EXPECT_EQ(run(14'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 2 + sav 2"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  no_room_line + save_replaced_line + made_later_line +
                                  game_closed_line);
}

// The game's window goes at 5 000 ms while its process lives on until
// 12 000 ms (a game that writes its last save after its window, or hangs):
// slot 2's save finished meanwhile is backed up whole, and the tool ends
// within seconds of the process.
TEST_F(rotation_breaker, window_gone_while_its_process_lives_on) {
    os.set_owner_running_at(4900, true);
    os.set_owner_running_at(12'000, false);
    os.write_file_at(5100, in(second, "BALDUR.SAV"), "sav 1");
    os.write_file_at(5600, in(second, "BALDUR.gam"), "gam 1");

    EXPECT_EQ(run(5000), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_LE(os.clock.elapsed_ms(), 12'000 + 1000 + 3000 + 1000) << os.screen.sink;
}

}  // namespace
}  // namespace quillward::testing
