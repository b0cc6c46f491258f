// Backup snapshots: a folder named after the clock, both save files copied
// into it, each step taken whatever the one before did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

    watcher.make_backup_snapshot();

    const std::string folder = "2013_11_17_22_49_30";
    EXPECT_EQ(watcher.backup_folder_name, folder);
    const std::map<std::string, folder_files> want = {
        {folder, {{"BALDUR.gam", gam}, {"BALDUR.SAV", sav}}}};
    EXPECT_EQ(folders(), want);
    // One reading of the clock, the folder, then the game file before the save.
    std::vector<std::string> calls;
    for (const auto& call : os.calls)
        if (call.what != "localtime") calls.push_back(call.what);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "time",
                         "_mkdir " + folder,
                         "CopyFileA BALDUR.gam " + folder + "/BALDUR.gam",
                         "CopyFileA BALDUR.SAV " + folder + "/BALDUR.SAV",
                     }));
    EXPECT_EQ(output(), "");
}

TEST_F(snapshot, destinations_use_the_systems_separator) {
    os.separator = '\\';
    watcher.make_backup_snapshot();
    EXPECT_EQ(times_of("CopyFileA BALDUR.gam 2013_11_17_22_49_00\\BALDUR.gam").size(), 1u);
    EXPECT_EQ(times_of("CopyFileA BALDUR.SAV 2013_11_17_22_49_00\\BALDUR.SAV").size(), 1u);
}

// Two snapshots in one clock second (a key cut the cycle short) share the
// folder; the second one's copies replace the first one's.
TEST_F(snapshot, same_second_shares_the_folder_and_replaces_the_copies) {
    os.write_file_now("BALDUR.gam", "gam 1");
    os.write_file_now("BALDUR.SAV", "sav 1");
    watcher.make_backup_snapshot();
    os.clock.advance(400);
    os.write_file_now("BALDUR.gam", "gam 2, longer than the first");
    os.write_file_now("BALDUR.SAV", "sav 2");
    watcher.make_backup_snapshot();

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
        watcher.make_backup_snapshot();
        os.clock.advance(61'000);
    }
    const std::map<std::string, folder_files> want = {
        {"2013_11_17_20_00_00", {{"BALDUR.SAV", "an old backup"}}},
        {"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 0"}}},
        {"2013_11_17_22_50_01", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 1"}}},
        {"2013_11_17_22_51_02", {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav 2"}}},
    };
    EXPECT_EQ(folders(), want);
}

// ---- failures: each step runs whatever the one before did ------------------------

struct failure_case {
    const char* name;
    void (*arrange)(fake_platform& os);
    std::map<std::string, folder_files> expected;
};

const failure_case failure_cases[] = {
    {"save_file_missing_leaves_the_game_file",
     [](fake_platform& os) { fs::remove(os.path_of("BALDUR.SAV")); },
     {{"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}}}}},
    {"game_file_missing_leaves_the_save_file",
     [](fake_platform& os) { fs::remove(os.path_of("BALDUR.gam")); },
     {{"2013_11_17_22_49_00", {{"BALDUR.SAV", "sav at start"}}}}},
    {"failed_copy_of_the_game_file_leaves_the_save_file",
     [](fake_platform& os) { os.failing_copy_to.insert("2013_11_17_22_49_00/BALDUR.gam"); },
     {{"2013_11_17_22_49_00", {{"BALDUR.SAV", "sav at start"}}}}},
    {"failed_copy_of_the_save_file_leaves_the_game_file",
     [](fake_platform& os) { os.failing_copy_to.insert("2013_11_17_22_49_00/BALDUR.SAV"); },
     {{"2013_11_17_22_49_00", {{"BALDUR.gam", "gam at start"}}}}},
    {"folder_already_there_takes_the_copies",
     [](fake_platform& os) {
         fs::create_directory(os.path_of("2013_11_17_22_49_00"));
         os.write_file_now("2013_11_17_22_49_00/notes.txt", "kept");
     },
     {{"2013_11_17_22_49_00",
       {{"BALDUR.gam", "gam at start"}, {"BALDUR.SAV", "sav at start"}, {"notes.txt", "kept"}}}}},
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
    watcher.make_backup_snapshot();
    EXPECT_EQ(folders(), GetParam().expected);
    EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(cases, snapshot_failures, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file standing where the folder should go: no folder, no copies, the file
// untouched, nothing printed.
TEST_F(snapshot, file_in_place_of_the_folder_leaves_nothing) {
    os.write_file_now("2013_11_17_22_49_00", "not a folder");
    watcher.make_backup_snapshot();
    EXPECT_TRUE(folders().empty());
    EXPECT_EQ(os.read_file("2013_11_17_22_49_00"), "not a folder");
    EXPECT_EQ(output(), "");
}

// Without a folder name (the name's memory could not be had) the copies
// would go to a separator and the file name: the root of the drive. No
// folder is made and nothing is copied.
TEST_F(snapshot, no_folder_name_makes_no_folder_and_no_copies) {
    if (!allocation_hook_active()) GTEST_SKIP() << "allocation hook compiled out";
    watcher.backup_folder_name = "2013_11_17_22_48_00";
    os.calls.reserve(os.calls.size() + 64);
    const std::size_t before = os.calls.size();
    std::uint64_t refused = 0;
    {
        allocation_failure_guard guard(0);
        watcher.make_backup_snapshot();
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
