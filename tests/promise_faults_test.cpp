// Faults found by trying to break the tool from outside: a hostile save
// folder, a misbehaving game. Every test here SHOWS A FAULT: it states what
// the tool should do and fails while the tool does otherwise. The suite's
// name says so in every CTest name (shows_fault.*).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

using shows_fault = watcher_scenario;

// ---- the staging folder's name taken by a symbolic link -------------------------

struct staging_link_case {
    const char* name;
    const char* link;    ///< the entry in the save folder
    const char* target;  ///< where it points, relative to the save folder
};
void PrintTo(const staging_link_case& c, std::ostream* os) { *os << c.name; }

const staging_link_case staging_link_cases[] = {
    // Process 17 does not run: the start-up clean-up takes it for stale.
    {"stale_link_to_the_save_folder", ".quillward-staging-17", "."},
    // This process's own id: the start-up clean-up and every snapshot's
    // "left by an earlier process of my id" clean-up.
    {"own_link_to_the_save_folder", ".quillward-staging-4242", "."},
    // Another save slot beside this one.
    {"stale_link_to_another_slot", ".quillward-staging-17", "slot2"},
};

class shows_fault_staging_link : public watcher_scenario,
                                 public ::testing::WithParamInterface<staging_link_case> {};

// The clean-up of a staging folder removes BALDUR.gam and BALDUR.SAV "inside"
// whatever has the name, following a symbolic link: the game's own save (or
// another slot's) is deleted. The tool must never remove a file it did not
// make.
TEST_P(shows_fault_staging_link, game_files_behind_it_are_never_removed) {
    fs::create_directory(os.path_of("slot2"));
    os.write_file_now("slot2/BALDUR.gam", "slot 2 gam");
    os.write_file_now("slot2/BALDUR.SAV", "slot 2 sav");
    fs::create_directory_symlink(GetParam().target, os.path_of(GetParam().link));

    watcher.start_change_watch();
    pending_change change;
    change.reading = watcher.read_save();
    watcher.make_backup_snapshot(change, true);

    EXPECT_EQ(os.read_file("BALDUR.gam"), "gam at start");
    EXPECT_EQ(os.read_file("BALDUR.SAV"), "sav at start");
    EXPECT_EQ(os.read_file("slot2/BALDUR.gam"), "slot 2 gam");
    EXPECT_EQ(os.read_file("slot2/BALDUR.SAV"), "slot 2 sav");
}

INSTANTIATE_TEST_SUITE_P(cases, shows_fault_staging_link, ::testing::ValuesIn(staging_link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- something foreign under this process's staging name ------------------------

struct foreign_staging_case {
    const char* name;
    void (*arrange)(fake_platform& os);
};
void PrintTo(const foreign_staging_case& c, std::ostream* os) { *os << c.name; }

const foreign_staging_case foreign_staging_cases[] = {
    // An earlier process of this id, killed in a snapshot, left its folder,
    // and a shell or a sync client dropped a file of its own into it.
    {"folder_with_a_foreign_file",
     [](fake_platform& os) {
         fs::create_directory(os.path_of(".quillward-staging-4242"));
         os.write_file_now(".quillward-staging-4242/desktop.ini", "[.ShellClassInfo]");
     }},
    {"plain_file", [](fake_platform& os) { os.write_file_now(".quillward-staging-4242", "x"); }},
};

class shows_fault_foreign_staging : public watcher_scenario,
                                    public ::testing::WithParamInterface<foreign_staging_case> {};

// The staging name is fixed by the process id, and a name that cannot be
// cleared is never given up for another: no save of the whole run is backed
// up, though the folder has room and may be written to.
TEST_P(shows_fault_foreign_staging, saves_are_still_backed_up) {
    GetParam().arrange(os);
    game_runs(500, 60'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2");

    run();

    bool backed_up = false;
    for (const auto& [name, files] : folders())
        backed_up =
            backed_up || (files == folder_files{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}});
    EXPECT_TRUE(backed_up) << "output: " << output();
}

INSTANTIATE_TEST_SUITE_P(cases, shows_fault_foreign_staging,
                         ::testing::ValuesIn(foreign_staging_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a save file that is no plain file -------------------------------------------

// BALDUR.SAV turns into a FIFO: each snapshot finds its copy "missing",
// follows it for 30 s and gives up as "still being written", which is never
// said. The run ends with "Change detected, making a backup" standing
// unanswered: no folder, and no "Backup not made" line.
TEST_F(shows_fault, change_that_is_never_backed_up_is_said_so) {
    game_runs(500, 20'000);
    os.clock.at(5200, [this] {
        fs::remove(os.path_of("BALDUR.SAV"));
        ASSERT_EQ(::mkfifo(os.path_of("BALDUR.SAV").c_str(), 0644), 0);
    });

    run();

    const bool published = !folders().empty();
    const bool said_not_made = output().find("Backup not made") != std::string::npos;
    EXPECT_TRUE(published || said_not_made) << "output: " << output();
    // The 30 s each snapshot follows the unreadable file also holds up the
    // look for the game's window: the close at 20 s is seen this late.
    EXPECT_LE(ended_at_ms, 20'000 + 2000 + 3000) << "closing pause included";
}

// ---- saves made while a failed snapshot waits for its next try -------------------

// The disk is full at the first save; room comes back a moment later. The
// next try waits 5 s (then 10, 20, ... up to 5 min) and meanwhile no
// reading is looked at: a save made and left standing for 3 s with room on
// the disk is never backed up, and no line tells of it.
TEST_F(shows_fault, save_made_while_a_retry_waits_is_backed_up) {
    os.free_space = 1000;
    game_runs(500, 30'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 1");
    os.write_file_at(5200, "BALDUR.SAV", "sav 1");
    os.clock.at(6500, [this] { os.free_space = 1ull << 40; });
    os.write_file_at(7000, "BALDUR.gam", "gam 2");
    os.write_file_at(7000, "BALDUR.SAV", "sav 2");
    os.write_file_at(10'000, "BALDUR.gam", "gam 3");
    os.write_file_at(10'000, "BALDUR.SAV", "sav 3");

    run();

    std::vector<std::string> saves;
    for (const auto& [name, files] : folders()) saves.push_back(files.at("BALDUR.SAV"));
    EXPECT_EQ(saves, (std::vector<std::string>{"sav 2", "sav 3"})) << "output: " << output();
}

// ---- a save archive cut exactly between two entries --------------------------------

// An archive has no count of its entries, so one that ends exactly where an
// entry ends reads as whole. A game that stops for 2 s between two entries
// (compressing the next area before it writes it) leaves a backup holding
// only the first entry under a backup's name, beside the whole one.
TEST_F(shows_fault, archive_cut_between_entries_is_never_published) {
    std::vector<archive_entry_fields> entries;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        while (data.size() < 6000)
            data += "AR060" + std::to_string(i) + " " + std::to_string(data.size() % 977) + ";";
        entries.push_back(archive_entry("AR060" + std::to_string(i) + ".ARE", data));
    }
    const std::string whole = archive_file(entries);
    const std::string gam = game_file(game_layout{}).bytes;
    game_runs(500, 20'200);
    os.write_file_at(5200, "BALDUR.gam", gam);
    os.write_file_at(5200, "BALDUR.SAV", whole.substr(0, archive_entry_ends(entries).front()));
    os.write_file_at(7200, "BALDUR.SAV", whole);

    run();

    for (const auto& [name, files] : folders())
        EXPECT_EQ(files.at("BALDUR.SAV").size(), whole.size()) << "torn copy in " << name;
}

// ---- a long write of one file eats the wait for the other -----------------------

// The wait for the game's other file runs 3 s from the moment the change was
// seen, not from the first file's last write. A BALDUR.SAV that takes 3.5 s
// to write, with BALDUR.gam 700 ms after it, is copied as soon as it has
// settled: the new BALDUR.SAV beside the old BALDUR.gam, a folder that is
// no save the game ever made.
TEST_F(shows_fault, long_save_file_is_never_paired_with_the_old_game_file) {
    const std::string sav(64'000, 's');
    game_runs(500, 20'000);
    os.write_in_pieces_at(5200, "BALDUR.SAV", sav, 8, 3500);
    os.write_file_at(9400, "BALDUR.gam", "gam 2");

    run();

    for (const auto& [name, files] : folders())
        EXPECT_FALSE(files.at("BALDUR.SAV") == sav && files.at("BALDUR.gam") == "gam at start")
            << "mixed folder " << name;
}

}  // namespace
}  // namespace quillward::testing
