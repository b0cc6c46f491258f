// Backup snapshots: the save followed until it stands, staged in the tool's
// own folder, checked, and published under a name that was free; whatever
// could not be published leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/allocation_hook.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

// Save-like bytes: every byte value, NULs and CR LF pairs among them.
std::string binary_content(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    out.replace(0, 4, std::string("\r\n\0\x1a", 4));
    return out;
}

const std::string staging = ".quillward-staging-4242";

using snapshot = watcher_scenario;

TEST_F(snapshot, folder_named_after_the_clock_holds_identical_copies) {
    const std::string gam = binary_content(100'000, 1);
    const std::string sav = binary_content(400'000, 2);
    os.write_file_now("BALDUR.gam", gam);
    os.write_file_now("BALDUR.SAV", sav, 1'000'000'000);
    os.set_local_time(2013, 11, 17, 22, 49, 29);
    os.calls.clear();

    const snapshot_result result = snapshot_now();
    EXPECT_EQ(result.outcome, snapshot_outcome::published);

    const std::string folder = "2013_11_17_22_49_29";
    EXPECT_EQ(folder_of(result), folder);
    const std::map<std::string, folder_files> want = {
        {folder, {{"BALDUR.gam", gam}, {"BALDUR.SAV", sav}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(fs::last_write_time(os.path_of(folder + "/BALDUR.SAV")),
              fs::last_write_time(os.path_of("BALDUR.SAV")));
    // The staging folder is hidden while it is one; the backup is not.
    EXPECT_EQ(os.calls_starting("hide").size(), 1u);
    EXPECT_TRUE(os.hidden.empty());
    // The reading that saw the change, looks every 100 ms until the save has
    // read the same for 500 ms, a look at the slot's picture (is this save's
    // still to come?), then the staging folder, each copy with a second look
    // at its file, a look for each of the slot's pictures (none here), and
    // the one rename that gives the backup its name, from the clock at that
    // moment.
    std::vector<std::string> calls;
    for (const std::string& call : watcher_calls()) calls.push_back(call);
    std::vector<std::string> want_calls;
    for (int look = 0; look <= 5; ++look) {
        want_calls.push_back(std::to_string(look * 100) + " examine BALDUR.gam");
        want_calls.push_back(std::to_string(look * 100) + " examine BALDUR.SAV");
    }
    for (const std::string& call :
         {std::string("examine BALDUR.bmp"), "_mkdir " + staging,
          "copy BALDUR.gam " + staging + "/BALDUR.gam", std::string("examine BALDUR.gam"),
          "copy BALDUR.SAV " + staging + "/BALDUR.SAV", std::string("examine BALDUR.SAV")})
        want_calls.push_back("500 " + call);
    for (const std::string& call : picture_looks("500")) want_calls.push_back(call);
    want_calls.push_back("500 rename " + staging + " " + folder);
    EXPECT_EQ(calls, want_calls);
    EXPECT_EQ(output(), "");
}

// With Windows' separator the staging folder is of the Windows kind too
// ("w" before the id): the ids of another system's processes mean nothing.
TEST_F(snapshot, destinations_use_the_systems_separator) {
    os.separator = '\\';
    snapshot_now();
    EXPECT_EQ(os.calls_starting("copy BALDUR.SAV").at(0).what,
              "copy BALDUR.SAV .quillward-staging-w4242\\BALDUR.SAV");
}

// Two saves in one clock second get two folders: a backup's name is never
// written into, not even by the run that made it.
TEST_F(snapshot, two_saves_in_one_second_get_folders_of_their_own) {
    os.tool_clock_offset_s = 0;
    snapshot_now();
    os.write_file_now("BALDUR.SAV", "sav 2");
    os.tool_clock_offset_s = -1;  // the clock's second again
    const snapshot_result second = snapshot_now();
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}}},
        {"2013_11_17_22_49_00_2", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 2"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(folder_of(second), "2013_11_17_22_49_00_2");
}

// Backups are never removed, moved or counted, and other folders stay as
// they are.
TEST_F(snapshot, folders_accumulate_and_others_stay) {
    fs::create_directory(os.path_of("2013_11_17_22_48_00"));
    os.write_file_now("2013_11_17_22_48_00/BALDUR.SAV", "old backup");
    fs::create_directory(os.path_of("mods"));
    os.write_file_now("2013_11_17_22_49_01", "a file of the name");
    for (int i = 0; i < 3; ++i) {
        os.write_file_now("BALDUR.SAV", "sav " + std::to_string(i));
        os.clock.advance(1000);
        snapshot_now();
    }
    const auto all = folders();
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all.at("2013_11_17_22_48_00").at("BALDUR.SAV"), "old backup");
    EXPECT_TRUE(all.at("mods").empty());
    EXPECT_EQ(os.read_file("2013_11_17_22_49_01"), "a file of the name");
    EXPECT_EQ(all.at("2013_11_17_22_49_01_2").at("BALDUR.SAV"), "sav 0");
    EXPECT_EQ(all.at("2013_11_17_22_49_04").at("BALDUR.SAV"), "sav 2");
}

// ---- snapshots that keep nothing -------------------------------------------------

struct keeps_nothing_case {
    const char* name;
    void (*arrange)(fake_platform& os);
    snapshot_result expected;
};
void PrintTo(const keeps_nothing_case& c, std::ostream* os) { *os << c.name; }

const keeps_nothing_case keeps_nothing_cases[] = {
    {"no_room_for_the_save_file",
     [](fake_platform& os) { os.copy_failures["BALDUR.SAV"] = file_result::no_room; },
     {snapshot_outcome::not_made, backup_problem::no_room}},
    {"no_room_for_the_game_file",
     [](fake_platform& os) { os.copy_failures["BALDUR.gam"] = file_result::no_room; },
     {snapshot_outcome::not_made, backup_problem::no_room}},
    {"folder_not_writable",
     [](fake_platform& os) { os.mkdir_failure = file_result::no_access; },
     {snapshot_outcome::not_made, backup_problem::no_access}},
    {"save_file_held_without_sharing_throughout",
     [](fake_platform& os) { os.held_without_sharing.insert("BALDUR.SAV"); },
     {snapshot_outcome::not_made, backup_problem::busy}},
    {"save_file_not_readable_throughout",
     [](fake_platform& os) { os.unreadable.insert("BALDUR.SAV"); },
     {snapshot_outcome::not_made, backup_problem::unreadable}},
    {"copy_failing_otherwise",
     [](fake_platform& os) { os.copy_failures["BALDUR.SAV"] = file_result::failed; },
     {snapshot_outcome::not_made, backup_problem::failed}},
    {"publishing_rename_refused",
     [](fake_platform& os) { os.rename_failure = file_result::no_access; },
     {snapshot_outcome::not_made, backup_problem::no_access}},
    {"every_name_of_the_second_taken",
     [](fake_platform& os) {
         fs::create_directory(os.path_of("2013_11_17_22_49_00"));
         for (int i = 2; i <= 99; ++i)
             fs::create_directory(os.path_of("2013_11_17_22_49_00_" + std::to_string(i)));
     },
     {snapshot_outcome::not_made, backup_problem::failed}},
    // The copies and the game's next save would not leave the margin free.
    {"free_space_short_of_the_copies_and_the_next_save",
     [](fake_platform& os) { os.free_space = 64ull << 20; },
     {snapshot_outcome::not_made, backup_problem::no_room}},
};

class snapshot_keeps_nothing : public watcher_scenario,
                               public ::testing::WithParamInterface<keeps_nothing_case> {};

// One file of a pair never stands alone under a backup's name, and the
// staging folder goes with whatever it held.
TEST_P(snapshot_keeps_nothing, leaves_no_folder_and_no_staging) {
    GetParam().arrange(os);
    const auto before = folders();
    const snapshot_result result = snapshot_now();
    EXPECT_EQ(result.outcome, GetParam().expected.outcome);
    EXPECT_EQ(result.problem, GetParam().expected.problem);
    EXPECT_EQ(folders(), before);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(cases, snapshot_keeps_nothing, ::testing::ValuesIn(keeps_nothing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the room check's say, a full disk would cost a copy: the check
// comes first, and the copies are never tried.
TEST_F(snapshot, short_room_tries_no_copy) {
    os.write_file_now("BALDUR.SAV", std::string(1000, 's'));
    os.free_space = 2 * (1000 + 12) + (64ull << 20) - 1;
    EXPECT_EQ(snapshot_now().problem, backup_problem::no_room);
    EXPECT_TRUE(os.calls_starting("copy").empty());
    os.free_space = *os.free_space + 1;
    EXPECT_EQ(snapshot_now().outcome, snapshot_outcome::published);
}

// The game emptied its slot: a file absent from the reading is no failure,
// and the folder holds the one that is there, once the other has not come
// back for 10 s.
TEST_F(snapshot, emptied_slot_backs_up_the_file_that_is_there) {
    fs::remove(os.path_of("BALDUR.SAV"));
    EXPECT_EQ(snapshot_now().outcome, snapshot_outcome::published);
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_10", {{"BALDUR.gam", "gam at start"}}}};
    EXPECT_EQ(folders(), want);
}

// A file the reading found present and the copy did not (removed while the
// snapshot copied) makes the snapshot follow the save again.
TEST_F(snapshot, file_removed_during_the_copies_is_followed) {
    bool removed = false;
    os.on_copy_file = [&](const char* existing, const char*) {
        if (removed || std::string(existing) != "BALDUR.SAV") return;
        removed = true;
        fs::remove(os.path_of("BALDUR.SAV"));
        os.write_file_at(os.clock.elapsed_ms() + 300, "BALDUR.SAV", "sav rewritten");
    };
    EXPECT_EQ(snapshot_now().outcome, snapshot_outcome::published);
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_01", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav rewritten"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

// A clock that cannot be read names no date, which would sort before every
// backup made: the backup goes after the last one there, never over it.
struct no_clock_case {
    const char* name;
    std::vector<std::string> folders_before;
    std::string made;
};
void PrintTo(const no_clock_case& c, std::ostream* os) { *os << c.name; }

const no_clock_case no_clock_cases[] = {
    {"no_backup_yet", {}, "0000_00_00_00_00_00"},
    {"after_the_greatest_name_of_a_backup",
     {"2013_11_17_22_48_59_3", "2013_11_17_22_49_00", ".quillward-staging-77", "notes",
      "2099_01_01_00_00_0x"},
     "2013_11_17_22_49_00_2"},
    {"after_the_suffixes_of_that_name",
     {"2013_11_17_22_49_00", "2013_11_17_22_49_00_2"},
     "2013_11_17_22_49_00_3"},
    {"after_one_made_without_the_clock", {"0000_00_00_00_00_00"}, "0000_00_00_00_00_00_2"},
};

class no_clock : public watcher_scenario, public ::testing::WithParamInterface<no_clock_case> {};

TEST_P(no_clock, names_the_backup_after_every_earlier_one) {
    const no_clock_case& c = GetParam();
    for (const std::string& folder : c.folders_before) fs::create_directory(os.path_of(folder));
    os.fail_local_time = true;
    const snapshot_result result = snapshot_now();
    EXPECT_EQ(result.outcome, snapshot_outcome::published);
    EXPECT_EQ(folder_of(result), c.made);
    EXPECT_EQ(folders().count(c.made), 1u);
    EXPECT_EQ(folders().size(), c.folders_before.size() + 1) << "nothing taken over";
}

INSTANTIATE_TEST_SUITE_P(cases, no_clock, ::testing::ValuesIn(no_clock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A save the game writes in pieces, its write time kept where it was (as a
// writer's handle may keep it until closed), is followed by its size.
TEST_F(snapshot, size_growing_under_a_still_write_time_is_followed) {
    const std::int64_t kept = os.clock.now_ms() / 1000 - 60;
    os.write_file_now("BALDUR.SAV", "piece 1", kept);
    for (int i = 1; i <= 6; ++i) {
        os.clock.at(i * 300, [this, i, kept] {
            os.write_file_now("BALDUR.SAV", "piece 1" + std::string(i * 10, '+'), kept);
        });
    }
    EXPECT_EQ(snapshot_now().outcome, snapshot_outcome::published);
    EXPECT_EQ(folders().begin()->second.at("BALDUR.SAV"), "piece 1" + std::string(60, '+'));
    EXPECT_GE(os.clock.elapsed_ms(), 1800 + 500);
}

// ---- the tool's own staging folders ----------------------------------------------

// At the start of monitoring, staging folders of processes that no longer
// run go, with what a snapshot put in them; those of running ones, and
// everything that is not a staging folder, stay.
TEST_F(snapshot, stale_staging_folders_are_removed_and_live_ones_kept) {
    for (const char* name :
         {".quillward-staging-17", ".quillward-staging-99", ".quillward-staging-x"}) {
        fs::create_directory(os.path_of(name));
        os.write_file_now(std::string(name) + "/BALDUR.SAV", "half a copy");
    }
    fs::create_directory(os.path_of(".quillward-staging-23"));
    os.write_file_now(".quillward-staging-23/notes.txt", "not the tool's");
    // The Windows build's, under Wine: its id is of another system.
    fs::create_directory(os.path_of(".quillward-staging-w17"));
    os.write_file_now(".quillward-staging-w17/BALDUR.SAV", "half a copy");
    os.running_processes.insert(99);

    watcher.start_change_watch();

    EXPECT_FALSE(fs::exists(os.path_of(".quillward-staging-17")));
    EXPECT_TRUE(fs::exists(os.path_of(".quillward-staging-99/BALDUR.SAV")));
    EXPECT_TRUE(fs::exists(os.path_of(".quillward-staging-x/BALDUR.SAV")));
    EXPECT_TRUE(fs::exists(os.path_of(".quillward-staging-23/notes.txt")));
    EXPECT_TRUE(fs::exists(os.path_of(".quillward-staging-w17/BALDUR.SAV")));
}

// ---- ends of the process during a snapshot ------------------------------------

struct end_case {
    const char* name;
    std::int64_t end_at_ms;
};
void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

// The snapshot settles from 0 to 500 ms and copies (300 ms each) from 500.
const end_case end_cases[] = {
    {"while_settling", 250},
    {"during_the_first_copy", 650},
    {"between_the_copies", 800},
    {"during_the_second_copy", 950},
};

class snapshot_ended : public watcher_scenario, public ::testing::WithParamInterface<end_case> {};

// An end that comes during a snapshot waits for it to give up and clean up:
// no backup name, no staging folder.
TEST_P(snapshot_ended, leaves_nothing_and_then_ends) {
    os.copy_ms = 300;
    os.end_process_at(GetParam().end_at_ms);
    EXPECT_THROW(snapshot_now(), process_ended);
    EXPECT_TRUE(os.end_requested);
    EXPECT_EQ(folders(), (std::map<std::string, folder_files>{}));
}

INSTANTIATE_TEST_SUITE_P(cases, snapshot_ended, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Once an end is under way, no snapshot begins.
TEST_F(snapshot, no_snapshot_begins_once_an_end_is_under_way) {
    os.end_requested = true;
    EXPECT_EQ(snapshot_now().outcome, snapshot_outcome::ended);
    EXPECT_TRUE(os.calls_starting("copy").empty());
}

// Out of memory for the name: the backup is not made, and nothing is
// written anywhere else (the root of the drive, say).
TEST_F(snapshot, no_folder_name_publishes_nothing) {
    if (!allocation_hook_active()) GTEST_SKIP() << "allocation hook compiled out";
    os.logging = false;
    watcher.start_change_watch();
    backup one(os, clock, staging_area, save_reading{}, read_save(os, save_reading{}), formats);
    one.game_closed();
    os.clock.advance(1000);
    snapshot_result result;
    {
        allocation_failure_guard guard(0);
        result = one.make_backup_snapshot();
    }
    EXPECT_EQ(result.outcome, snapshot_outcome::not_made);
    EXPECT_EQ(folders(), (std::map<std::string, folder_files>{}));
}

}  // namespace
}  // namespace quillward::testing
