// Faults found by trying to break the tool, each shown by the smallest run
// that brings it out. These tests FAIL on the code as it stands: each one
// asserts what a backup must be, and the code does otherwise. The suite's
// name, `shows_a_fault`, marks them.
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

using shows_a_fault = watcher_scenario;

// A staged copy that is gone by the time the copies are checked (removed by
// another copy of the tool whose start-up clean-up takes this process's
// staging folder for stale, as a native copy and quillward.exe under Wine
// do of each other, their process ids being of two different systems; on
// Windows the clean-up's removal of the file still being written is
// refused, so its folder stays) counts as whole: the check passes over a
// copy it cannot open, and the folder is published with BALDUR.SAV alone,
// though the game's slot holds both files throughout.
TEST_F(shows_a_fault, staged_copy_gone_before_the_check_gives_a_partial_backup) {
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
// makes every further read fail; a read that fails is "no opinion", so the
// copies count as whole, and the torn copy is published under a backup's
// name before the snapshot gives way to the end.
TEST_F(shows_a_fault, end_during_the_format_check_publishes_a_torn_archive) {
    std::vector<archive_entry_fields> entries;
    for (int i = 0; i < 3; ++i) {
        std::string data;
        while (data.size() < 6000)
            data += "AR070" + std::to_string(i) + " " + std::to_string(data.size() % 911) + ";";
        entries.push_back(archive_entry("AR070" + std::to_string(i) + ".ARE", data));
    }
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

// The game's window closes while BALDUR.SAV is still being written, and the
// writing goes on past the last snapshot's 30 s (a game process that lingers
// after its window, a sync client rewriting the slot). The last snapshot
// ends "still writing", which reports nothing: "Change detected, making a
// backup" stands with no backup and no line saying why, and the tool exits.
TEST_F(shows_a_fault, save_written_past_the_games_close_leaves_the_change_unanswered) {
    game_runs(500, 10'000);
    for (std::int64_t at = 5200; at < 90'000; at += 200)
        os.write_file_at(at, "BALDUR.SAV", "sav written at " + std::to_string(at));

    run();

    ASSERT_NE(output().find(change_line), std::string::npos);
    const bool published = !folders().empty();
    const bool said_not_made = output().find("Backup not made") != std::string::npos;
    EXPECT_TRUE(published || said_not_made) << "output: " << output();
}

// Two saves a moment apart (a quick save pressed twice). The first stands
// 500 ms and is copied whole: BALDUR.gam before the next save starts, then
// BALDUR.SAV, during whose copy the game begins the second save with
// BALDUR.gam. The reading after the copies has changed, so the whole copy of
// the first save is thrown away, and only the second save is backed up:
// a save the game completed, and the tool had whole in hand, is lost.
TEST_F(shows_a_fault, whole_copy_of_a_save_is_thrown_away_when_the_next_save_begins) {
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
