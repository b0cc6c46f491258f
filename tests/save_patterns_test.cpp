// The ways a game writes its save, on the virtual clock, against the one
// promise of the backups: every save the game completes (and leaves standing
// for two seconds) is backed up whole, no folder ever holds a torn file, and a
// save in progress leaves nothing behind, neither a temporary nor a folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

// A file of save `n`, big enough to be written in pieces and recognisable in
// any of them.
std::string content(const std::string& file, int n) {
    std::string out = file + " of save " + std::to_string(n) + "\n";
    while (out.size() < 4000) out += static_cast<char>('a' + (out.size() * 7 + n) % 26);
    return out;
}
std::string gam(int n) { return content("BALDUR.gam", n); }
std::string sav(int n) { return content("BALDUR.SAV", n); }

// A save the game completed: which one, and whether it stood still long enough
// (two seconds before the next write) that it must have a backup of its own.
struct completed {
    int save;
    bool must_be_backed_up = true;
};

struct pattern_case {
    const char* name;
    void (*script)(fake_platform& os);
    std::vector<completed> saves;
    std::int64_t copy_ms = 0;
};

void save_both_at(fake_platform& os, std::int64_t at, int n) {
    os.write_file_at(at, "BALDUR.gam", gam(n));
    os.write_file_at(at, "BALDUR.SAV", sav(n));
}

// The game is found at 500 ms, so the cycles' readings come at 1500, 2500, ...
// (each snapshot puts the later ones 99 ms further on); it closes at 30 s.
const pattern_case pattern_cases[] = {
    {"one_write_per_save",
     [](fake_platform& os) {
         save_both_at(os, 3200, 1);
         save_both_at(os, 7700, 2);
     },
     {{1}, {2}}},
    {"slot_emptied_first",
     [](fake_platform& os) {
         for (const std::int64_t at : {3200, 8400}) {
             os.remove_file_at(at, "BALDUR.gam");
             os.remove_file_at(at, "BALDUR.SAV");
         }
         // The second save's slot stands empty across a reading.
         os.write_file_at(3300, "BALDUR.SAV", sav(1));
         os.write_file_at(3350, "BALDUR.gam", gam(1));
         os.write_file_at(8700, "BALDUR.SAV", sav(2));
         os.write_file_at(8900, "BALDUR.gam", gam(2));
     },
     {{1}, {2}}},
    {"in_pieces_across_a_reading_ending_in_the_same_second",
     [](fake_platform& os) {
         os.write_file_at(2200, "BALDUR.gam", gam(1));
         os.write_in_pieces_at(2300, "BALDUR.SAV", sav(1), 6, 400);
         os.write_in_pieces_at(6400, "BALDUR.gam", gam(2), 4, 240);
         os.write_in_pieces_at(6500, "BALDUR.SAV", sav(2), 8, 420);
     },
     {{1}, {2}}},
    // The game stops inside its save file for 300 and 400 ms (compressing
    // the next part, say): copies taken in such a pause stand still through
    // their second look.
    {"pauses_inside_the_save_file",
     [](fake_platform& os) {
         os.write_file_at(2200, "BALDUR.gam", gam(1));
         os.write_in_pieces_at(2300, "BALDUR.SAV", sav(1), 4, 900);
         os.write_file_at(6300, "BALDUR.gam", gam(2));
         os.write_in_pieces_at(6400, "BALDUR.SAV", sav(2), 4, 1200);
     },
     {{1}, {2}}},
    {"game_file_before_save_file",
     [](fake_platform& os) {
         os.write_file_at(3200, "BALDUR.gam", gam(1));
         os.write_file_at(3300, "BALDUR.SAV", sav(1));
         os.write_file_at(7400, "BALDUR.gam", gam(2));
         os.write_in_pieces_at(7520, "BALDUR.SAV", sav(2), 5, 300);
     },
     {{1}, {2}}},
    {"save_file_then_a_pause_then_game_file",
     [](fake_platform& os) {
         os.write_file_at(3300, "BALDUR.SAV", sav(1));
         os.write_file_at(3900, "BALDUR.gam", gam(1));
         os.write_file_at(7200, "BALDUR.SAV", sav(2));
         os.write_file_at(8100, "BALDUR.gam", gam(2));
     },
     {{1}, {2}}},
    {"held_without_sharing_while_written",
     [](fake_platform& os) {
         os.write_file_at(3300, "BALDUR.gam", gam(1));
         os.clock.at(3400, [&os] { os.held_without_sharing.insert("BALDUR.SAV"); });
         os.write_in_pieces_at(3400, "BALDUR.SAV", sav(1), 5, 400);
         os.clock.at(3800, [&os] { os.held_without_sharing.clear(); });
     },
     {{1}}},
    {"replaced_through_a_temporary_and_a_rename",
     [](fake_platform& os) {
         os.replace_at(3300, "BALDUR.SAV", sav(1));
         os.replace_at(3350, "BALDUR.gam", gam(1));
         os.replace_at(7500, "BALDUR.gam", gam(2));
         os.replace_at(7600, "BALDUR.SAV", sav(2));
     },
     {{1}, {2}}},
    {"two_saves_within_one_second",
     [](fake_platform& os) {
         save_both_at(os, 3200, 1);
         save_both_at(os, 3800, 2);
         os.write_file_at(9450, "BALDUR.gam", gam(3));
         os.write_file_at(9450, "BALDUR.SAV", sav(3));
         os.write_in_pieces_at(9550, "BALDUR.gam", gam(4), 3, 100);
         os.write_in_pieces_at(9650, "BALDUR.SAV", sav(4), 3, 100);
     },
     {{1, false}, {2}, {3, false}, {4}}},
    // A copy of a big save takes a while; the next save lands during it.
    {"next_save_lands_during_a_long_copy",
     [](fake_platform& os) {
         save_both_at(os, 3200, 1);
         os.write_file_at(3650, "BALDUR.gam", gam(2));
         os.write_in_pieces_at(3700, "BALDUR.SAV", sav(2), 3, 200);
     },
     {{1, false}, {2}},
     0,
     150},
};

class save_patterns : public watcher_scenario,
                      public ::testing::WithParamInterface<pattern_case> {};

// Which save a backed-up file is a complete version of, or -1 for a torn
// file (one no save of the game ever left). Save 0 is the one at the start.
int version_of(const std::string& file, const std::string& bytes, int saves) {
    for (int n = 0; n <= saves; ++n) {
        const std::string whole =
            n == 0 ? (file == "BALDUR.gam" ? "gam at start" : "sav at start") : content(file, n);
        if (bytes == whole) return n;
    }
    return -1;
}

TEST_P(save_patterns, every_completed_save_backed_up_whole_and_nothing_torn) {
    const pattern_case& c = GetParam();
    os.copy_ms = c.copy_ms;
    game_runs(500, 30'000);
    c.script(os);

    run();

    ASSERT_EQ(exit_code, 0);
    int last_save = 0;
    for (const completed& s : c.saves) last_save = std::max(last_save, s.save);
    std::set<int> whole;
    int mixed = 0;
    for (const auto& [folder, files] : folders()) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(files.empty()) << "an empty folder is no backup";
        std::map<std::string, int> versions;
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(name == "BALDUR.gam" || name == "BALDUR.SAV") << name;
            versions[name] = version_of(name, bytes, last_save);
            EXPECT_NE(versions[name], -1) << name << " is torn: " << bytes.size() << " bytes";
        }
        if (versions.size() == 2) {
            if (versions["BALDUR.gam"] == versions["BALDUR.SAV"]) {
                whole.insert(versions["BALDUR.gam"]);
            } else {
                ++mixed;
            }
        }
    }
    for (const completed& s : c.saves) {
        if (s.must_be_backed_up) {
            EXPECT_TRUE(whole.contains(s.save)) << "save " << s.save;
        }
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(cases, save_patterns, ::testing::ValuesIn(pattern_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- folders that belong to something else ----------------------------------

using backup_folders = watcher_scenario;

// An earlier run left a backup under the name this snapshot would take: it
// stays as it was, and the new one takes the next name, which sorts after it.
TEST_F(backup_folders, a_folder_from_an_earlier_run_is_never_written_into) {
    fs::create_directory(os.path_of("2013_11_17_22_49_04"));
    os.write_file_now("2013_11_17_22_49_04/BALDUR.SAV", "an earlier run's backup");
    fs::create_directory(os.path_of("2013_11_17_22_49_04_2"));
    game_runs(500, 6000);
    save_both_at(os, 3200, 1);

    run();

    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_04", {{"BALDUR.SAV", "an earlier run's backup"}}},
        {"2013_11_17_22_49_04_2", {}},
        {"2013_11_17_22_49_04_3", {{"BALDUR.gam", gam(1)}, {"BALDUR.SAV", sav(1)}}},
    };
    EXPECT_EQ(folders(), want);
}

// When clocks fall back, the hour after repeats the local times of the hour
// before, and with them the folder names: the second save of the same name
// gets a folder of its own.
TEST_F(backup_folders, the_hour_repeated_when_clocks_fall_back) {
    game_runs(500, 3600'000 + 8000);
    save_both_at(os, 3200, 1);
    os.clock.at(4500, [this] { os.utc_offset_seconds -= 3600; });
    // An hour on, the local clock reads the first save's second again.
    save_both_at(os, 3600'000 + 3200, 2);

    run();

    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_04", {{"BALDUR.gam", gam(1)}, {"BALDUR.SAV", sav(1)}}},
        {"2013_11_17_22_49_04_2", {{"BALDUR.gam", gam(2)}, {"BALDUR.SAV", sav(2)}}},
    };
    EXPECT_EQ(folders(), want);
}

// A clock set back by a few seconds between two saves.
TEST_F(backup_folders, a_clock_set_back_never_reuses_a_folder) {
    game_runs(500, 9000);
    save_both_at(os, 3200, 1);
    os.clock.at(4500, [this] { os.utc_offset_seconds -= 2; });
    save_both_at(os, 5200, 2);

    run();

    const std::map<std::string, folder_files> want = {
        {"2013_11_17_22_49_04", {{"BALDUR.gam", gam(1)}, {"BALDUR.SAV", sav(1)}}},
        {"2013_11_17_22_49_04_2", {{"BALDUR.gam", gam(2)}, {"BALDUR.SAV", sav(2)}}},
    };
    EXPECT_EQ(folders(), want);
}

}  // namespace
}  // namespace quillward::testing
