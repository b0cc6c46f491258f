// Backup snapshots: a folder named after the clock, both save files copied
// into it, each step taken whatever the one before did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

using snapshot = watcher_scenario;

TEST_F(snapshot, folder_named_after_the_clock_holds_identical_copies) {
    const std::string gam = binary_content(100'000, 1);
    const std::string sav = binary_content(400'000, 2);
    os.write_file_now("BALDUR.gam", gam);
    os.write_file_now("BALDUR.SAV", sav, 1'000'000'000);
    os.set_local_time(2013, 11, 17, 22, 49, 30);
    os.clock.advance(999);
    os.calls.clear();

    snapshot_now();

    const std::string folder = "2013_11_17_22_49_30";
    EXPECT_EQ(watcher.backup_folder_name, folder);
    const std::map<std::string, folder_files> want = {
        {folder, {{"BALDUR.gam", gam}, {"BALDUR.SAV", sav}}}};
    EXPECT_EQ(folders(), want);
    // One reading of the clock, the folder, then the game file before the
    // save, and after a moment of standing still, a second reading of both
    // before the copies take their names.
    std::vector<std::string> calls;
    for (const auto& call : os.calls)
        if (call.what != "localtime") calls.push_back(call.what);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "examine BALDUR.gam",
                         "examine BALDUR.SAV",
                         "time",
                         "_mkdir " + folder,
                         "stage BALDUR.gam " + folder + "/BALDUR.gam",
                         "stage BALDUR.SAV " + folder + "/BALDUR.SAV",
                         "sleep 99",
                         "examine BALDUR.gam",
                         "examine BALDUR.SAV",
                         "commit " + folder + "/BALDUR.gam",
                         "commit " + folder + "/BALDUR.SAV",
                     }));
    EXPECT_EQ(output(), "");
}

// A save written less than 500 ms ago is left to settle for the rest of that
// time before it is copied; one dated ahead of the clock (the clock was set
// back) is waited for once, for the whole time, and then copied all the same.
TEST_F(snapshot, young_save_settles_before_its_copies) {
    struct settle_case {
        const char* what;
        std::int64_t written_ms_ago;  // or, when negative, seconds ahead
        std::string sleeps_before_the_copies;
    };
    const settle_case cases[] = {
        {"written 200 ms ago", 200, "sleep 300"},
        {"written 499 ms ago", 499, "sleep 1"},
        {"written 500 ms ago", 500, ""},
        {"dated an hour ahead", -3600, "sleep 500"},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.what);
        os.clock.advance(61'000);  // a folder of its own for each
        if (c.written_ms_ago >= 0) {
            os.write_file_now("BALDUR.SAV", std::string("sav ") + c.what);
            os.clock.advance(c.written_ms_ago);
        } else {
            os.write_file_now("BALDUR.SAV", std::string("sav ") + c.what,
                              os.clock.now_ms() / 1000 - c.written_ms_ago);
        }
        os.calls.clear();
        snapshot_now();

        std::string sleeps;
        for (const auto& call : os.calls) {
            if (call.what.starts_with("stage")) break;
            if (call.what.starts_with("sleep")) sleeps += call.what;
        }
        EXPECT_EQ(sleeps, c.sleeps_before_the_copies);
        EXPECT_EQ(times_of("commit " + watcher.backup_folder_name + "/BALDUR.SAV").size(), 1u);
    }
}

TEST_F(snapshot, destinations_use_the_systems_separator) {
    os.separator = '\\';
    snapshot_now();
    EXPECT_EQ(times_of("stage BALDUR.gam 2013_11_17_22_49_00\\BALDUR.gam").size(), 1u);
    EXPECT_EQ(times_of("stage BALDUR.SAV 2013_11_17_22_49_00\\BALDUR.SAV").size(), 1u);
}

// Two snapshots in one clock second (a key cut the cycle short) share the
// folder; the second one's copies replace the first one's.
TEST_F(snapshot, same_second_shares_the_folder_and_replaces_the_copies) {
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    snapshot_now();
    os.clock.advance(400);
    os.write_file_now("BALDUR.gam", "gam 2, longer than the first");
    os.write_file_now("BALDUR.SAV", "sav 2");
    snapshot_now();

    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_00",
         {{"BALDUR.gam", "gam 2, longer than the first"}, {"BALDUR.SAV", "sav 2"}}}};
    EXPECT_EQ(folders(), want);
}

// Backups are never removed, moved or counted, and other folders stay as
// they are.
TEST_F(snapshot, folders_accumulate) {
    fs::create_directory(os.path_of("2013_11_17_20_00_00"));
    os.write_file_now("2013_11_17_20_00_00/BALDUR.SAV", "an old backup");
    for (int i = 0; i < 3; ++i) {
        os.write_file_now("BALDUR.SAV", "sav " + std::to_string(i));
        snapshot_now();
        os.clock.advance(61'000);
    }
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_20_00_00", {{"BALDUR.SAV", "an old backup"}}},
        {"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 0"}}},
        {"2013_11_17_22_50_01", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 1"}}},
        {"2013_11_17_22_51_03", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 2"}}},
    };
    EXPECT_EQ(folders(), want);
}

// ---- failures: each step runs whatever the one before did ------------------------

struct failure_case {
    const char* name;
    void (*arrange)(fake_platform& os);
    std::map<std::string, folder_files> expected;
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

const failure_case failure_cases[] = {
    {"save_file_missing_leaves_the_game_file",
     [](fake_platform& os) { fs::remove(os.path_of("BALDUR.SAV")); },
     {{"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}}}}},
    {"game_file_missing_leaves_the_save_file",
     [](fake_platform& os) { fs::remove(os.path_of("BALDUR.gam")); },
     {{"2013_11_17_22_49_00", {{"BALDUR.SAV", "sav at start"}}}}},
    {"both_missing_leave_no_folder",
     [](fake_platform& os) {
         fs::remove(os.path_of("BALDUR.gam"));
         fs::remove(os.path_of("BALDUR.SAV"));
     },
     {}},
    {"failed_copy_of_the_game_file_leaves_the_save_file",
     [](fake_platform& os) { os.failing_copy_to.insert("2013_11_17_22_49_00/BALDUR.gam"); },
     {{"2013_11_17_22_49_00", {{"BALDUR.SAV", "sav at start"}}}}},
    {"failed_copy_of_the_save_file_leaves_the_game_file",
     [](fake_platform& os) { os.failing_copy_to.insert("2013_11_17_22_49_00/BALDUR.SAV"); },
     {{"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}}}}},
    {"save_file_held_without_sharing_leaves_the_game_file",
     [](fake_platform& os) { os.held_without_sharing.insert("BALDUR.SAV"); },
     {{"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}}}}},
    {"no_copy_at_all_leaves_no_folder",
     [](fake_platform& os) {
         os.held_without_sharing.insert("BALDUR.gam");
         os.held_without_sharing.insert("BALDUR.SAV");
     },
     {}},
    {"folder_already_there_is_left_alone",
     [](fake_platform& os) {
         fs::create_directory(os.path_of("2013_11_17_22_49_00"));
         os.write_file_now("2013_11_17_22_49_00/notes.txt", "kept");
     },
     {{"2013_11_17_22_49_00", {{"notes.txt", "kept"}}},
      {"2013_11_17_22_49_00_2", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}}}}},
    {"folder_that_cannot_be_made_leaves_nothing",
     [](fake_platform& os) { os.failing_mkdir.insert("2013_11_17_22_49_00"); },
     {}},
    {"clock_that_cannot_be_read_gives_the_zero_date",
     [](fake_platform& os) { os.fail_local_time = true; },
     {{"1899_12_30_00_00_00", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}}}}},
};

class snapshot_failures : public watcher_scenario,
                          public ::testing::WithParamInterface<failure_case> {};

TEST_P(snapshot_failures, leave_what_could_be_made) {
    GetParam().arrange(os);
    snapshot_now();
    EXPECT_EQ(folders(), GetParam().expected);
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(cases, snapshot_failures, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file standing where the folder should go is left untouched; the
// snapshot takes the next name.
TEST_F(snapshot, file_in_place_of_the_folder_is_left_alone) {
    os.write_file_now("2013_11_17_22_49_00", "not a folder");
    snapshot_now();
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_00_2",
         {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.read_file("2013_11_17_22_49_00"), "not a folder");
    EXPECT_EQ(output(), "");
}

// A save the game goes on writing through every try throws every copy
// away, and the folder this snapshot made with them; in a folder a
// same-second snapshot shares, what the earlier one put there stays.
TEST_F(snapshot, save_in_progress_leaves_nothing_and_spares_the_shared_folder) {
    bool writing = true;
    int writes = 0;
    os.on_copy_file = [&](const char*, const char*) {
        if (!writing) return;
        ++writes;
        os.write_file_now("BALDUR.SAV", "sav being written " + std::string(writes, '+'));
    };
    snapshot_now();
    EXPECT_TRUE(folders().empty());

    // The next two snapshots in one clock second, of files written a while
    // ago, so that neither waits for them to settle.
    os.clock.advance(1000 - os.clock.now_ms() % 1000);
    const std::int64_t second = os.clock.now_ms() / 1000;
    writing = false;
    os.write_file_now("BALDUR.gam", "gam 1", second - 20);
    os.write_file_now("BALDUR.SAV", "sav 1", second - 20);
    snapshot_now();
    writing = true;
    os.write_file_now("BALDUR.gam", "gam 2", second - 10);
    snapshot_now();

    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_06", {{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}}};
    EXPECT_EQ(folders(), want);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

// Without a folder name (the name's memory could not be had) the copies
// would go to a separator and the file name: the root of the drive. No
// folder is made and nothing is copied.
TEST_F(snapshot, no_folder_name_makes_no_folder_and_no_copies) {
    if (!allocation_hook_active()) GTEST_SKIP() << "allocation hook compiled out";
    watcher.backup_folder_name = "2013_11_17_22_48_00";
    os.calls.reserve(os.calls.size() + 64);
    save_reading reading = watcher.read_save();
    const std::size_t before = os.calls.size();
    std::uint64_t refused = 0;
    {
        allocation_failure_guard guard(0);
        watcher.make_backup_snapshot(reading);
        refused = guard.failures();
    }
    EXPECT_GE(refused, 1u);
    EXPECT_EQ(watcher.backup_folder_name, "");
    std::vector<std::string> calls;
    for (std::size_t i = before; i < os.calls.size(); ++i)
        if (os.calls[i].what != "time" && os.calls[i].what != "localtime")
            calls.push_back(os.calls[i].what);
    EXPECT_EQ(calls, std::vector<std::string>{});
    EXPECT_TRUE(folders().empty());
    EXPECT_FALSE(fs::exists(os.path_of("BALDUR.gam").root_path() / "BALDUR.gam"));
}

}  // namespace
}  // namespace quillward::testing
