// Snapshots of saves in the game's own formats: a copy that is not whole by
// its format (the game paused inside its save for longer than the settling
// time) is never published; a save left broken is backed up as it stands
// once it has stood for a while, or once the game is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

// A save archive of three entries that compress about 4:1, and where its
// first entry ends.
struct archive {
    std::string whole;
    std::size_t first_entry_end = 0;
};

archive make_archive(int save) {
    std::vector<archive_entry_fields> entries;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        while (data.size() < 6000)
            data += "AR060" + std::to_string(i) + " save " + std::to_string(save) + " " +
                    std::to_string(data.size() * 7919 % 1000) + ";";
        entries.push_back(archive_entry("AR060" + std::to_string(i) + ".ARE", data));
    }
    entries.push_back(world_map_entry());
    return {archive_file(entries), archive_entry_ends(entries).front()};
}

using snapshot_formats = watcher_scenario;

// The game stops for 2 s inside an entry's data, four times the settling
// time: the copies of the cut file stand still through their second look,
// yet are no whole archive, so the snapshot waits for the rest under the
// same line.
TEST_F(snapshot_formats, pause_inside_an_entry_never_leaves_a_torn_backup) {
    const archive sav = make_archive(1);
    const std::string gam = game_file(game_layout{}).bytes;
    game_runs(500, 20'200);
    os.write_file_at(5200, "BALDUR.gam", gam);
    os.write_file_at(5200, "BALDUR.SAV", sav.whole.substr(0, sav.first_entry_end + 40));
    os.write_file_at(7200, "BALDUR.SAV", sav.whole);

    run();

    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->second, (folder_files{{"BALDUR.gam", gam}, {"BALDUR.SAV", sav.whole}}));
    EXPECT_EQ(os.open_files, 0);
}

// Cut short and left so (the game crashed in the middle of its save): the
// folder mirrors the slot once the save has stood 10 s as it is.
TEST_F(snapshot_formats, save_left_broken_is_backed_up_as_it_stands) {
    const archive sav = make_archive(2);
    const std::string cut = sav.whole.substr(0, sav.whole.size() - 7);
    game_runs(500, 30'200);
    os.write_file_at(5200, "BALDUR.SAV", cut);

    run();

    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->second.at("BALDUR.SAV"), cut);
    // Seen at 5 500, copied and found broken at 15 200 (after 10 s for the
    // game file), and published after the pause that follows that try.
    EXPECT_EQ(made.begin()->first, "2013_11_17_22_49_16");
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
}

// A broken save the game leaves as it closes is kept as it stands only once
// it has stood 10 s: the game's process may still be finishing it.
TEST_F(snapshot_formats, broken_save_of_a_game_that_closed_is_kept_once_it_stood_10_s) {
    const archive sav = make_archive(3);
    const std::string gam = game_file(game_layout{}).bytes;
    const std::string cut = sav.whole.substr(0, sav.first_entry_end + 3);
    game_runs(500, 7000);
    os.write_file_at(5200, "BALDUR.gam", gam);
    os.write_file_at(5200, "BALDUR.SAV", cut);

    run();

    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->second.at("BALDUR.SAV"), cut);
    EXPECT_EQ(made.begin()->first, "2013_11_17_22_49_15");
    EXPECT_LE(ended_at_ms, 19'000);
}

// A BALDUR.gam whose sections point past its end (cut short) is no whole
// save either; the stand-in text of other tests is no format at all and is
// backed up as it is.
TEST_F(snapshot_formats, cut_game_file_waits_for_its_rest) {
    const archive sav = make_archive(4);
    const std::string gam = game_file(game_layout{}).bytes;
    game_runs(500, 20'200);
    os.write_file_at(5200, "BALDUR.SAV", sav.whole);
    os.write_file_at(5200, "BALDUR.gam", gam.substr(0, gam.size() / 2));
    os.write_file_at(6900, "BALDUR.gam", gam);

    run();

    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->second, (folder_files{{"BALDUR.gam", gam}, {"BALDUR.SAV", sav.whole}}));
}

}  // namespace
}  // namespace quillward::testing
