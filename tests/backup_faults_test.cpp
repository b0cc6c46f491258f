// A backup against a game that does not finish its save in one go: its
// window gone before the save is, its second file late, its write handle
// kept open for good, and a staged copy the check cannot read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/real_saves.h"
#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

/// A save in the game's formats: a small real-shaped pair, `n` apart.
struct game_save {
    std::string gam;
    std::string sav;
    explicit game_save(int n) {
        gam = real_game_file(early_game).bytes;
        gam.replace(0x10, 4, "sv" + std::to_string(10 + n % 90));
        sav = archive_file(real_archive_entries(
            {.areas = 4, .stores = 1, .seed = static_cast<unsigned>(n), .largest = 9000}));
    }
};

std::vector<folder_files> backups_of(const std::map<std::string, folder_files>& folders) {
    std::vector<folder_files> out;
    for (const auto& [name, files] : folders) out.push_back(files);
    return out;
}

folder_files pair(const game_save& save) {
    return {{"BALDUR.gam", save.gam}, {"BALDUR.SAV", save.sav}};
}

// ---- the window closed while the save is still being written ---------------------

struct closing_case {
    const char* name;
    /// Writes the save `next` over `first` around the close at 6 s.
    void (*write)(fake_platform& os, const game_save& first, const game_save& next);
    bool backed_up;           ///< the save `next` is backed up whole
    const std::string* said;  ///< the line after the change's, or none
};
void PrintTo(const closing_case& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t closes_at_ms = 6000;

const closing_case closing_cases[] = {
    {"other_file_1_s_after_the_close",
     [](fake_platform& os, const game_save&, const game_save& next) {
         os.write_file_at(5200, "BALDUR.SAV", next.sav);
         os.write_file_at(closes_at_ms + 1000, "BALDUR.gam", next.gam);
     },
     true, nullptr},
    {"other_file_8_s_after_the_close",
     [](fake_platform& os, const game_save&, const game_save& next) {
         os.write_file_at(5200, "BALDUR.SAV", next.sav);
         os.write_file_at(closes_at_ms + 8000, "BALDUR.gam", next.gam);
     },
     true, nullptr},
    // BALDUR.SAV cut short as the window goes, finished 4 s later.
    {"save_file_finished_4_s_after_the_close",
     [](fake_platform& os, const game_save&, const game_save& next) {
         os.write_file_at(5200, "BALDUR.gam", next.gam);
         os.write_file_at(5200, "BALDUR.SAV", next.sav.substr(0, next.sav.size() / 2));
         os.write_file_at(closes_at_ms + 4000, "BALDUR.SAV", next.sav);
     },
     true, nullptr},
    // Written on and on for 40 s after the close: nothing torn is kept,
    // and the player is told.
    {"still_written_half_a_minute_after_the_close",
     [](fake_platform& os, const game_save&, const game_save& next) {
         os.write_file_at(5200, "BALDUR.gam", next.gam);
         for (int i = 0; i < 40; ++i)
             os.write_file_at(5200 + i * 1000, "BALDUR.SAV",
                              next.sav.substr(0, next.sav.size() * (i + 1) / 82));
     },
     false, &still_writing_line},
};

class closing_mid_save : public watcher_scenario,
                         public ::testing::WithParamInterface<closing_case> {};

// The game's process finishes its save after its window is gone. The last
// snapshot waits for it as a running game's would: the pair the game
// finished, or a true word, never a mixed or torn folder.
TEST_P(closing_mid_save, backs_up_the_save_the_game_finished) {
    const closing_case& c = GetParam();
    const game_save first(1);
    const game_save next(2);
    game_runs(500, closes_at_ms);
    os.write_file_at(1200, "BALDUR.gam", first.gam);
    os.write_file_at(1200, "BALDUR.SAV", first.sav);
    c.write(os, first, next);

    run();

    std::vector<folder_files> want = {pair(first)};
    if (c.backed_up) want.push_back(pair(next));
    EXPECT_EQ(backups_of(folders()), want);
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            change_line + (c.said ? *c.said : "") + game_closed_line);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(cases, closing_mid_save, ::testing::ValuesIn(closing_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The save folder replaced while the last snapshot, after the close, waits
// for the other file: the snapshot follows the new folder at its next look
// and backs up the save there; the one that waited went with the old folder.
TEST_F(closing_mid_save, folder_replaced_while_the_last_snapshot_waits_is_followed) {
    const game_save first(1);
    const game_save next(2);
    const game_save moved_in(3);
    game_runs(500, closes_at_ms);
    os.write_file_at(1200, "BALDUR.gam", first.gam);
    os.write_file_at(1200, "BALDUR.SAV", first.sav);
    os.write_file_at(5200, "BALDUR.SAV", next.sav);
    os.clock.at(closes_at_ms + 2000, [&] {
        os.remove_folder();
        os.make_folder();
        os.write_file_now("BALDUR.gam", moved_in.gam);
        os.write_file_now("BALDUR.SAV", moved_in.sav);
    });

    run();

    EXPECT_EQ(backups_of(folders()), (std::vector<folder_files>{pair(moved_in)}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            change_line + folder_replaced_line + game_closed_line);
    EXPECT_LE(ended_at_ms, closes_at_ms + 2000 + 1000 + 3000 + 500);
}

// ---- the second file late ----------------------------------------------------------

struct gap_case {
    std::int64_t gap_ms;  ///< between the game's two files
    bool mixed_first;     ///< a folder with the new file and the old other one comes first
};
void PrintTo(const gap_case& c, std::ostream* os) { *os << c.gap_ms << "_ms"; }

// Up to 10 s between the files, one whole backup; past that, the tool takes
// the game for one that writes a file alone, and backs that up first.
const gap_case gap_cases[] = {
    {2500, false}, {3500, false}, {6000, false}, {9500, false}, {11'000, true}};

class late_second_file : public watcher_scenario, public ::testing::WithParamInterface<gap_case> {};

TEST_P(late_second_file, never_pairs_a_new_file_with_an_old_one_while_it_can_wait) {
    const gap_case& c = GetParam();
    const game_save first(1);
    const game_save next(2);
    game_runs(500, 40'000);
    os.write_file_at(1200, "BALDUR.gam", first.gam);
    os.write_file_at(1200, "BALDUR.SAV", first.sav);
    os.write_file_at(5200, "BALDUR.SAV", next.sav);
    os.write_file_at(5200 + c.gap_ms, "BALDUR.gam", next.gam);
    std::int64_t whole_at = -1;
    for (std::int64_t at = 5200 + c.gap_ms; at < 40'000; at += 100)
        os.clock.at(at, [&, at] {
            const std::vector<folder_files> now = backups_of(folders());
            if (whole_at < 0 && !now.empty() && now.back() == pair(next)) whole_at = at;
        });

    run();

    std::vector<folder_files> want = {pair(first)};
    if (c.mixed_first) want.push_back({{"BALDUR.gam", first.gam}, {"BALDUR.SAV", next.sav}});
    want.push_back(pair(next));
    EXPECT_EQ(backups_of(folders()), want);
    // Within 2 s of the second file, however late it came.
    if (c.mixed_first) return;
    EXPECT_GE(whole_at, 5200 + c.gap_ms);
    EXPECT_LE(whole_at, 5200 + c.gap_ms + 2000);
}

INSTANTIATE_TEST_SUITE_P(gaps, late_second_file, ::testing::ValuesIn(gap_cases),
                         [](const auto& info) {
                             return std::to_string(info.param.gap_ms) + "_ms";
                         });

using backup_faults = watcher_scenario;

// ---- the game's write handle kept open ------------------------------------------

// The game holds BALDUR.SAV open for writing for good and saves every 5 s:
// each save is backed up within 2 s of its end, for a handle that was open
// before the save, and that the file shows no change under, is no save in
// progress.
TEST_F(backup_faults, write_handle_kept_across_saves_holds_no_backup_back) {
    os.written_by_game.insert("BALDUR.SAV");
    game_runs(500, 26'000);
    std::vector<game_save> saves;
    for (int i = 0; i < 4; ++i) saves.emplace_back(i + 1);
    for (int i = 0; i < 4; ++i) {
        os.write_file_at(5200 + i * 5000, "BALDUR.gam", saves[i].gam);
        os.write_file_at(5200 + i * 5000, "BALDUR.SAV", saves[i].sav);
    }
    std::vector<std::int64_t> made_at;
    for (std::int64_t at = 5200; at < 26'000; at += 100)
        os.clock.at(at, [&, at] {
            if (folders().size() > made_at.size()) made_at.push_back(at);
        });

    run();

    std::vector<folder_files> want;
    for (const game_save& save : saves) want.push_back(pair(save));
    EXPECT_EQ(backups_of(folders()), want);
    ASSERT_EQ(made_at.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_LE(made_at[i], 5200 + i * 5000 + 2000) << "save " << i;
}

// ---- a staged copy the check cannot read -------------------------------------------

// The staged BALDUR.gam is cut to 8 bytes at the check's first read (after
// its size was checked): no folder holds the cut copy; the try is a failed
// copy, said, tried again after 5 s, and the save then backed up whole.
TEST_F(backup_faults, staged_copy_cut_at_its_first_read_is_a_failed_copy) {
    const game_save save(1);
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", save.gam);
    os.write_file_at(5200, "BALDUR.SAV", save.sav);
    bool cut = false;
    os.on_read_file = [&] {
        if (cut) return;
        for (const std::string& staging : os.temporaries()) {
            const auto copy = os.folder() / staging / "BALDUR.gam";
            if (std::filesystem::exists(copy)) {
                std::filesystem::resize_file(copy, 8);
                cut = true;
            }
        }
    };

    run();

    ASSERT_TRUE(cut);
    EXPECT_EQ(backups_of(folders()), std::vector<folder_files>{pair(save)});
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            copy_failed_line + made_later_line + game_closed_line);
}

// ---- saves the game replaced before they could be backed up -----------------------

struct replaced_case {
    const char* name;
    void (*obstacle)(fake_platform& os, bool on);
    const std::string& said;
};
void PrintTo(const replaced_case& c, std::ostream* os) { *os << c.name; }

const replaced_case replaced_cases[] = {
    {"folder_refuses_the_tool",
     [](fake_platform& os, bool on) {
         if (on)
             os.mkdir_failure = file_result::no_access;
         else
             os.mkdir_failure.reset();
     },
     no_access_line},
    {"disk_short_of_room",
     [](fake_platform& os, bool on) {
         if (on)
             os.free_space = 1000;
         else
             os.free_space.reset();
     },
     no_room_line},
};

class replaced_before_its_backup : public watcher_scenario,
                                   public ::testing::WithParamInterface<replaced_case> {};

// Three saves 9 s apart while no backup can be made: the first two never
// get one, and each is said once; the last is backed up once the obstacle
// goes, and only that is "made on a later try".
TEST_P(replaced_before_its_backup, each_save_without_a_backup_is_said) {
    game_runs(500, 40'000);
    os.clock.at(5000, [this] { GetParam().obstacle(os, true); });
    std::vector<game_save> saves;
    for (int i = 0; i < 3; ++i) saves.emplace_back(i + 1);
    for (int i = 0; i < 3; ++i) {
        os.write_file_at(5200 + i * 9000, "BALDUR.gam", saves[i].gam);
        os.write_file_at(5200 + i * 9000, "BALDUR.SAV", saves[i].sav);
    }
    os.clock.at(26'000, [this] { GetParam().obstacle(os, false); });

    run();

    EXPECT_EQ(backups_of(folders()), std::vector<folder_files>{pair(saves[2])});
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            GetParam().said + save_replaced_line + save_replaced_line +
                            made_later_line + game_closed_line);
}

INSTANTIATE_TEST_SUITE_P(cases, replaced_before_its_backup, ::testing::ValuesIn(replaced_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillward::testing
