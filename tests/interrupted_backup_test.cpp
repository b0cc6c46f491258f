// Backups that something gets in the way of: a staged copy removed before it
// is published, an end of the process while the copies are checked, a save
// still written after the game closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/save_files.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

using interrupted_backup = watcher_scenario;

// A staged copy that is gone by the time the copies are checked (removed by
// another copy of the tool whose start-up clean-up takes this process's
// staging folder for stale, as a native copy and quillward.exe under Wine
// do of each other, their process ids being of two different systems; on
// Windows the clean-up's removal of the file still being written is
// refused, so its folder stays) is no backup: the snapshot copies the save
// again, and the folder it publishes holds both files, as the slot does.
TEST_F(interrupted_backup, staged_copy_gone_before_the_check_is_copied_again) {
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2");
    bool removed = false;
    os.on_copy_file = [&](const char* existing, const char* new_name) {
        if (removed || std::string_view(existing) != "BALDUR.SAV") return;
        removed = true;
        fs::remove(os.path_of(new_name).parent_path() / "BALDUR.gam");
    };

    run();

    ASSERT_TRUE(removed);
    for (const auto& [name, files] : folders())
        EXPECT_EQ(files.size(), 2u)
            << "folder " << name << " holds part of the save; output: " << output();
}

// The game pauses inside its BALDUR.SAV (cut inside its second entry) long
// enough for the save to stand; the format check is what keeps that copy
// from being published. An end of the process (the console window closed,
// SIGTERM, a log-off) that arrives while the check reads the staged copies
// makes every further read fail, and a failed read is no verdict: the
// snapshot gives way to the end and publishes nothing.
TEST_F(interrupted_backup, end_during_the_format_check_publishes_nothing) {
    std::vector<archive_entry_fields> entries;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        while (data.size() < 6000)
            data += "AR070" + std::to_string(i) + " " + std::to_string(data.size() % 911) + ";";
        entries.push_back(archive_entry("AR070" + std::to_string(i) + ".ARE", data));
    }
    entries.push_back(world_map_entry());
    const std::string whole = archive_file(entries);
    const std::size_t cut = archive_entry_ends(entries)[0] + 40;  // inside the second entry
    const std::string torn = whole.substr(0, cut);
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", game_file(game_layout{}).bytes);
    os.write_file_at(5200, "BALDUR.SAV", torn);
    os.write_file_at(8200, "BALDUR.SAV", whole);
    bool end_asked = false;
    os.on_read_file = [&] {
        if (end_asked || os.clock.elapsed_ms() < 5200) return;
        end_asked = true;
        os.end_requested = true;  // the end arrives; the snapshot holds it off
    };

    EXPECT_THROW(run_for(60'000), process_ended);

    ASSERT_TRUE(end_asked);
    for (const auto& [name, files] : folders()) {
        const auto sav = files.find("BALDUR.SAV");
        EXPECT_FALSE(sav != files.end() && sav->second == torn)
            << "folder " << name << " holds the torn BALDUR.SAV";
    }
}

// An end the system asks for (SIGTERM, the terminal's hang-up) waits for a
// backup under way within its grace, and the process ends at the next wait;
// one it cannot wait for is said. Each way: the end comes 200 ms after the
// game began a save; nothing staged is left, nothing torn published.
struct graced_end_case {
    const char* name;
    std::int64_t writes_ms;  ///< how long the game writes its save, in pieces
    bool backed_up;
};
void PrintTo(const graced_end_case& c, std::ostream* os) { *os << c.name; }

class graced_end : public watcher_scenario,
                   public ::testing::WithParamInterface<graced_end_case> {};

TEST_P(graced_end, finishes_the_backup_under_way_or_says_it_did_not) {
    const graced_end_case& c = GetParam();
    game_runs(500, 60'000);
    os.write_in_pieces_at(5200, "BALDUR.gam", "gam 2", 1, 0);
    // Held open for writing from its first piece to its last, as a game does.
    os.write_held_in_pieces_at(5200, "BALDUR.SAV", std::string(5000, 's'), 5, c.writes_ms);
    os.graced_end_at(5400);

    EXPECT_THROW(run_for(60'000), process_ended);

    EXPECT_LE(ended_at_ms, 5400 + end_grace_ms + 200) << "within the grace";
    EXPECT_TRUE(os.temporaries().empty());
    if (c.backed_up) {
        EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line);
        ASSERT_EQ(folders().size(), 1u);
        EXPECT_EQ(folders().begin()->second,
                  (folder_files{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", std::string(5000, 's')}}));
    } else {
        EXPECT_EQ(output(),
                  title_line + saves_found_line + game_found_line + change_line + ended_line);
        EXPECT_TRUE(folders().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    saves, graced_end,
    ::testing::Values(graced_end_case{"save_written_in_a_moment_is_backed_up", 100, true},
                      graced_end_case{"save_written_for_two_seconds_is_backed_up", 2000, true},
                      graced_end_case{"save_written_past_the_grace_is_said", 8000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The game's window closes while BALDUR.SAV is still being written, and the
// writing goes on past the last snapshot's 30 s (a game process that lingers
// after its window, a sync client rewriting the slot). Nothing is tried
// after the last snapshot, so "Change detected, making a backup" is
// answered by a line that says no backup was made.
TEST_F(interrupted_backup, save_written_past_the_games_close_is_said_to_have_none) {
    game_runs(500, 10'000);
    for (std::int64_t at = 5200; at < 90'000; at += 200)
        os.write_file_at(at, "BALDUR.SAV", "sav written at " + std::to_string(at));

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            still_writing_line + game_closed_line);
    EXPECT_TRUE(folders().empty());
}

// Two saves a moment apart (a quick save pressed twice). The first stands
// 500 ms and is copied whole: BALDUR.gam before the next save starts, then
// BALDUR.SAV, during whose copy the game begins the second save with
// BALDUR.gam. Each file read the same right after its own copy, so the
// first save is kept, and the second has a backup of its own.
TEST_F(interrupted_backup, whole_copy_of_a_save_is_kept_when_the_next_save_begins) {
    os.copy_ms = 300;
    game_runs(500, 20'000);
    os.write_file_at(5200, "BALDUR.gam", "gam 2");
    os.write_file_at(5200, "BALDUR.SAV", "sav 2");
    bool next_save_begun = false;
    os.on_copy_file = [&](const char* existing, const char*) {
        if (next_save_begun || std::string_view(existing) != "BALDUR.SAV") return;
        next_save_begun = true;
        const std::int64_t now = os.clock.elapsed_ms();
        os.write_file_at(now + 100, "BALDUR.gam", "gam 3");  // while BALDUR.SAV is copied
        os.write_file_at(now + 900, "BALDUR.SAV", "sav 3");
    };

    run();

    ASSERT_TRUE(next_save_begun);
    std::vector<std::string> saves;
    for (const auto& [name, files] : folders())
        saves.push_back(files.at("BALDUR.gam") + " + " + files.at("BALDUR.SAV"));
    EXPECT_EQ(saves, (std::vector<std::string>{"gam 2 + sav 2", "gam 3 + sav 3"}))
        << "output: " << output();
}

}  // namespace
}  // namespace quillward::testing
