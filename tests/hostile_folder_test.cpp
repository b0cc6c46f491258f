// The tool against a hostile save folder and a misbehaving game: links and
// foreign files under the staging folder's names, a FIFO for a save file,
// saves made while a try waits, a pause between two entries of an archive,
// a long write of one file.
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

using hostile_folder = watcher_scenario;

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

class staging_link : public watcher_scenario,
                     public ::testing::WithParamInterface<staging_link_case> {};

// The clean-up of a staging folder removes BALDUR.gam and BALDUR.SAV only
// inside a folder of that name, never through a symbolic link: the game's
// own save, or another slot's, is never what it removes.
TEST_P(staging_link, game_files_behind_it_are_never_removed) {
    fs::create_directory(os.path_of("slot2"));
    os.write_file_now("slot2/BALDUR.gam", "slot 2 gam");
    os.write_file_now("slot2/BALDUR.SAV", "slot 2 sav");
    fs::create_directory_symlink(GetParam().target, os.path_of(GetParam().link));

    watcher.start_change_watch();
    snapshot_now();

    EXPECT_EQ(os.read_file("BALDUR.gam"), "gam at start");
    EXPECT_EQ(os.read_file("BALDUR.SAV"), "sav at start");
    EXPECT_EQ(os.read_file("slot2/BALDUR.gam"), "slot 2 gam");
    EXPECT_EQ(os.read_file("slot2/BALDUR.SAV"), "slot 2 sav");
}

INSTANTIATE_TEST_SUITE_P(cases, staging_link, ::testing::ValuesIn(staging_link_cases),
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

class foreign_staging : public watcher_scenario,
                        public ::testing::WithParamInterface<foreign_staging_case> {};

// A staging name that cannot be cleared is given up for the next one
// ("-2", ...): the saves are still backed up.
TEST_P(foreign_staging, saves_are_still_backed_up) {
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

INSTANTIATE_TEST_SUITE_P(cases, foreign_staging, ::testing::ValuesIn(foreign_staging_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a save file that is no plain file -------------------------------------------

// BALDUR.SAV turns into a FIFO: no plain file, so it reads as absent, the
// slot as emptied, and BALDUR.gam is backed up alone; "Change detected" is
// never left standing without a backup or a line that says why not, and
// the game's close is seen in time.
TEST_F(hostile_folder, change_that_is_never_backed_up_is_said_so) {
    game_runs(500, 20'000);
    os.clock.at(5200, [this] {
        fs::remove(os.path_of("BALDUR.SAV"));
        ASSERT_EQ(::mkfifo(os.path_of("BALDUR.SAV").c_str(), 0644), 0);
    });

    run();

    const bool published = !folders().empty();
    const bool said_not_made = output().find("Backup not made") != std::string::npos;
    EXPECT_TRUE(published || said_not_made) << "output: " << output();
    EXPECT_LE(ended_at_ms, 20'000 + 2000 + 3000) << "closing pause included";
}

// ---- saves made while a failed snapshot waits for its next try -------------------

// The disk is full at the first save; room comes back a moment later. The
// next save is tried at once, not at the spaced-out next try: a save made
// and left standing with room on the disk is backed up.
TEST_F(hostile_folder, save_made_while_a_retry_waits_is_backed_up) {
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

/// Three area entries in name order, then (unless `world_map` is false) the
/// world map the game always writes last.
std::vector<archive_entry_fields> area_entries(bool world_map = true) {
    std::vector<archive_entry_fields> entries;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        while (data.size() < 6000)
            data += "AR060" + std::to_string(i) + " " + std::to_string(data.size() % 977) + ";";
        entries.push_back(archive_entry("AR060" + std::to_string(i) + ".ARE", data, 9));
    }
    if (world_map) entries.push_back(world_map_entry(std::string(900, 'w')));
    return entries;
}

// An archive has no count of its entries, so one that ends exactly where an
// entry ends is whole by its layout: a game that stops for 2 s between two
// entries leaves a file that lacks its world map. That copy is not
// published; the finished save is.
TEST_F(hostile_folder, archive_cut_between_entries_is_not_published) {
    const std::vector<archive_entry_fields> entries = area_entries();
    const std::string whole = archive_file(entries);
    const std::string first_entry = whole.substr(0, archive_entry_ends(entries).front());
    const std::string gam = game_file(game_layout{}).bytes;
    game_runs(500, 20'200);
    os.write_file_at(5200, "BALDUR.gam", gam);
    os.write_file_at(5200, "BALDUR.SAV", first_entry);
    os.write_file_at(7200, "BALDUR.SAV", whole);

    run();

    std::vector<std::string> saves;
    for (const auto& [name, files] : folders()) saves.push_back(files.at("BALDUR.SAV"));
    EXPECT_EQ(saves, (std::vector<std::string>{whole}));
}

// An archive that stands without the world map (a game that writes none) is
// refused only as long as a torn copy is: it is backed up as it stands once
// it has stood 10 s.
TEST_F(hostile_folder, archive_without_the_world_map_costs_at_most_the_fallback) {
    const std::string sav = archive_file(area_entries(false));
    game_runs(500, 30'000);
    os.write_file_at(5200, "BALDUR.gam", game_file(game_layout{}).bytes);
    os.write_file_at(5200, "BALDUR.SAV", sav);
    std::uint64_t published_ms = 0;
    for (std::uint64_t at = 5300; at < 30'000; at += 100)
        os.clock.at(at, [this, at, &published_ms] {
            if (published_ms == 0 && !folders().empty()) published_ms = at;
        });

    run();

    ASSERT_EQ(folders().size(), 1u) << "output: " << output();
    EXPECT_EQ(folders().begin()->second.at("BALDUR.SAV"), sav);
    EXPECT_GE(published_ms, 5200u + 10'000);
    EXPECT_LE(published_ms, 5200u + 12'000);
}

// ---- a long write of one file and the wait for the other ------------------------

// The wait for the game's other file runs 3 s from the first file's last
// write, not from the moment the change was seen: a BALDUR.SAV that takes
// 3.5 s to write, with BALDUR.gam 700 ms after it, is never paired with the
// old BALDUR.gam.
TEST_F(hostile_folder, long_save_file_is_never_paired_with_the_old_game_file) {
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
