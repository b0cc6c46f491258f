// Snapshots of saves in the game's own formats: a copy that is not whole by
// its format (the game paused inside its save for longer than the settling
// time) is never published; a save the game left broken is said damaged,
// and no folder under a backup's name ever holds it.
#include <gtest/gtest.h>

#include <ostream>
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

// ---- a save the game left damaged ------------------------------------------------

struct damaged_case {
    const char* name;
    /// Sets up the game's window and its saves; `sav` is a whole archive,
    /// `gam` a whole game file, both of a save after the one at the start.
    void (*script)(fake_platform& os, const archive& sav, const std::string& gam);
    /// The lines after "Game found, monitoring...", before "Game closed".
    std::vector<const std::string*> lines;
    /// When the game wrote the damaged save.
    std::int64_t cut_at_ms = 5200;
    /// Backups the run leaves, each of the whole save `sav` and `gam`.
    std::size_t backups = 0;
};
void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.name; }

// The game stopped writing its archive seven bytes short.
std::string cut(const archive& sav) { return sav.whole.substr(0, sav.whole.size() - 7); }

const damaged_case damaged_cases[] = {
    // The game killed while it writes BALDUR.SAV in place: the cut archive
    // beside the previous save's BALDUR.gam, the window gone with the
    // process a moment later.
    {"cut_archive_beside_the_previous_game_file_as_the_game_is_killed",
     [](fake_platform& os, const archive& sav, const std::string&) {
         os.windows.insert(game_title);
         os.write_file_at(5200, "BALDUR.SAV", cut(sav));
         os.close_window_at(5300, game_title);
     },
     {&change_line, &damaged_last_line}},
    // The same in a slot the game cleared first: the cut archive alone.
    {"cut_archive_alone_in_a_cleared_slot_as_the_game_is_killed",
     [](fake_platform& os, const archive& sav, const std::string&) {
         os.windows.insert(game_title);
         os.remove_file_at(5100, "BALDUR.gam");
         os.remove_file_at(5100, "BALDUR.SAV");
         os.write_file_at(5200, "BALDUR.SAV", cut(sav));
         os.close_window_at(5300, game_title);
     },
     {&change_line, &damaged_last_line}},
    // Left so while the game runs on: said once it has stood 10 s as it is,
    // and once more when the game has closed, nothing more being tried.
    {"cut_archive_while_the_game_runs_on",
     [](fake_platform& os, const archive& sav, const std::string& gam) {
         os.windows.insert(game_title);
         os.write_file_at(5200, "BALDUR.gam", gam);
         os.write_file_at(5200, "BALDUR.SAV", cut(sav));
         os.close_window_at(25'200, game_title);
     },
     {&change_line, &damaged_line, &damaged_last_line}},
    // The game goes on writing it after 15 s (a long stall): the save it
    // finished is backed up, on a later try.
    {"cut_archive_the_game_then_finishes",
     [](fake_platform& os, const archive& sav, const std::string& gam) {
         os.windows.insert(game_title);
         os.write_file_at(5200, "BALDUR.gam", gam);
         os.write_file_at(5200, "BALDUR.SAV", cut(sav));
         os.write_file_at(20'200, "BALDUR.SAV", sav.whole);
         os.close_window_at(25'200, game_title);
     },
     {&change_line, &damaged_line, &made_later_line},
     5200,
     1},
    // A game file left empty for good, in a run that has seen the game's
    // formats: no whole save, however long it stands.
    {"game_file_left_empty",
     [](fake_platform& os, const archive& sav, const std::string& gam) {
         os.windows.insert(game_title);
         os.write_file_at(1200, "BALDUR.gam", gam);
         os.write_file_at(1200, "BALDUR.SAV", sav.whole);
         os.write_file_at(8200, "BALDUR.gam", "");
         os.close_window_at(30'000, game_title);
     },
     {&change_line, &change_line, &damaged_line, &damaged_last_line},
     8200,
     1},
};

class damaged_save : public watcher_scenario, public ::testing::WithParamInterface<damaged_case> {};

// A save cut short that stands as it is (the game killed in the middle of
// writing it) is never published under a backup's name: the player is told
// it is damaged, within seconds of the 10 s it is given to change, and the
// newest backup stays a save that loads.
TEST_P(damaged_save, is_said_and_never_published) {
    const damaged_case& c = GetParam();
    const archive sav = make_archive(2);
    const std::string gam = game_file(game_layout{}).bytes;
    c.script(os, sav, gam);

    run();

    std::string lines;
    for (const std::string* line : c.lines) lines += *line;
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + lines + game_closed_line);
    std::vector<folder_files> made;
    for (const auto& [name, files] : folders()) made.push_back(files);
    EXPECT_EQ(made, std::vector<folder_files>(c.backups,
                                              {{"BALDUR.gam", gam}, {"BALDUR.SAV", sav.whole}}));
    EXPECT_TRUE(os.temporaries().empty());
    // The first word of the damage comes within 11.5 s of the cut write: seen
    // at the next cycle, taken again once it has stood 10 s, torn again.
    const std::vector<std::int64_t> times = line_times();
    const std::size_t first_damage = output().find("the save is damaged");
    ASSERT_NE(first_damage, std::string::npos);
    std::size_t line_index = 0;
    for (std::size_t at = output().find("\r\n"); at < first_damage;
         at = output().find("\r\n", at + 2))
        ++line_index;
    ASSERT_LT(line_index, times.size());
    EXPECT_LE(times[line_index], c.cut_at_ms + 11'500);
}

INSTANTIATE_TEST_SUITE_P(cases, damaged_save, ::testing::ValuesIn(damaged_cases),
                         [](const auto& info) { return std::string(info.param.name); });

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
