// The quick-save rotation: the slot folders beside the start folder with its
// number and name, each watched as the start folder is, every save backed up
// once into the start folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "stand_in_pictures.h"
#include "support/watcher_scenario.h"
#include "watcher/save_slot.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

TEST(rotation_names, members_share_the_number_and_the_name) {
    struct name_case {
        const char* folder;
        const char* rotation;  // "" when the folder is no slot's
    };
    const name_case cases[] = {
        {"000000001-Quick-Save", "000000001-Quick-Save"},
        {"000000001-Quick-Save-3", "000000001-Quick-Save"},
        {"000000001-Quick-Save-9", "000000001-Quick-Save"},
        {"000000004-Quick-Save-TOB", "000000004-Quick-Save-TOB"},
        {"000000001-Schnellspeichern-2", "000000001-Schnellspeichern"},
        {"000000001-Quick-Save-1", "000000001-Quick-Save-1"},
        {"000000001-Quick-Save-10", "000000001-Quick-Save-10"},
        {"000000001--2", "000000001--2"},
        {"000000001-a-2", "000000001-a"},
        {"000000001-", ""},
        {"00000001-Quick-Save", ""},
        {"00000000x-Quick-Save", ""},
        {"quillward-fake-abc123", ""},
        {"save", ""},
    };
    for (const name_case& c : cases) EXPECT_EQ(rotation_of(c.folder), c.rotation) << c.folder;

    const std::string rotation = "000000001-Quick-Save";
    for (const char* member :
         {"000000001-Quick-Save", "000000001-Quick-Save-2", "000000001-Quick-Save-9"})
        EXPECT_TRUE(in_rotation(rotation, member)) << member;
    for (const char* other :
         {"000000001-Quick-Save-1", "000000001-Quick-Save-10", "000000001-Quick-Save-TOB",
          "000000001-Quick-Saves", "000000002-Quick-Save-2", "000000001-Quick-Save-x"})
        EXPECT_FALSE(in_rotation(rotation, other)) << other;
    EXPECT_FALSE(in_rotation("", "000000001-Quick-Save"));
}

TEST(rotation_names, a_name_too_long_for_its_paths_is_no_slot) {
    const std::string longest(longest_slot_name, 'n');
    EXPECT_TRUE(save_slot(longest, '/').fits());
    const save_slot slot(longest, '\\');
    EXPECT_EQ(std::string(slot.paths().game), "..\\" + longest + "\\BALDUR.gam");
    const save_slot too_long(std::string(longest_slot_name + 1, 'n'), '/');
    EXPECT_FALSE(too_long.fits());
    EXPECT_STREQ(too_long.paths().game, "") << "never a path cut short";
}

// A whole session in "000000001-Quick-Save": the game is found at 500 ms,
// cycles end at 1500, 2500, ... and the game closes at `closes_ms`.
class rotation_scenario : public ::testing::Test {
protected:
    static constexpr const char* start = "000000001-Quick-Save";

    fake_platform os{start};
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};
    std::optional<std::int32_t> exit_code;

    rotation_scenario() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
    }

    static std::string in(const std::string& member, const std::string& file) {
        return "../" + member + "/" + file;
    }

    void make_member(const std::string& member, const std::string& gam, const std::string& sav) {
        fs::create_directory(os.beside(member));
        os.write_file_now(in(member, "BALDUR.gam"), gam);
        os.write_file_now(in(member, "BALDUR.SAV"), sav);
    }

    // The game's save into a slot at `ms`: both files, then the picture.
    void save_at(std::int64_t ms, const std::string& member, const std::string& name) {
        const std::string prefix = member == start ? "" : "../" + member + "/";
        os.write_file_at(ms, prefix + "BALDUR.SAV", "sav " + name);
        os.write_file_at(ms + 50, prefix + "BALDUR.gam", "gam " + name);
        os.write_file_at(ms + 80, prefix + "BALDUR.bmp", "BM " + name);
    }

    void run(std::int64_t closes_ms) {
        os.open_window_at(500, game_title);
        os.close_window_at(closes_ms, game_title);
        os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
        exit_code = watcher.run_watcher();
    }

    int change_lines() const {
        int count = 0;
        for (std::size_t at = os.screen.sink.find(change_line); at != std::string::npos;
             at = os.screen.sink.find(change_line, at + 1))
            ++count;
        return count;
    }

    // The backups in the start folder: each one's BALDUR.gam, in name order.
    std::vector<std::string> backups() const {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& entry : fs::directory_iterator(os.folder())) {
            if (!entry.is_directory()) continue;
            const std::string name = entry.path().filename().string();
            const bool whole = fs::exists(entry.path() / "BALDUR.SAV");
            found.emplace_back(name, os.read_file(name + "/BALDUR.gam") + (whole ? "" : " torn"));
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (const auto& [name, gam] : found) out.push_back(gam);
        return out;
    }

    // Every entry of a folder beside the start folder, by name.
    std::vector<std::string> entries_of(const std::string& member) const {
        std::vector<std::string> out;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(os.beside(member), ignored))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(rotation_scenario, every_slot_of_the_rotation_is_backed_up_into_the_start_folder) {
    for (const char* member :
         {"000000001-Quick-Save-2", "000000001-Quick-Save-3", "000000001-Quick-Save-4"})
        make_member(member, std::string("old gam of ") + member, std::string("old sav ") + member);
    // Neither of these is of the rotation: never looked at.
    make_member("000000004-Quick-Save-TOB", "tob", "tob");
    make_member("000000000-Auto-Save", "auto", "auto");
    save_at(3200, "000000001-Quick-Save-2", "1");
    save_at(6200, "000000001-Quick-Save-3", "2");
    save_at(9200, "000000001-Quick-Save-4", "3");
    save_at(12200, start, "4");
    save_at(15200, "000000001-Quick-Save-2", "5");
    os.write_file_at(16200, "../000000004-Quick-Save-TOB/BALDUR.gam", "tob 2");
    os.write_file_at(16200, "../000000000-Auto-Save/BALDUR.gam", "auto 2");
    run(20500);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 1", "gam 2", "gam 3", "gam 4", "gam 5"}));
    EXPECT_EQ(change_lines(), 5);
    EXPECT_EQ(os.read_file("2013_11_17_22_49_04/BALDUR.SAV"), "sav 1");
    // Nothing made, renamed or left in another slot; no staging folder left.
    EXPECT_EQ(entries_of("000000001-Quick-Save-3"),
              (std::vector<std::string>{"BALDUR.SAV", "BALDUR.bmp", "BALDUR.gam"}));
    EXPECT_TRUE(os.temporaries().empty());
    for (const auto& call : os.calls)
        EXPECT_EQ(call.what.find("Quick-Save-TOB"), std::string::npos) << call.what;
}

// A backup of another slot's save carries that slot's picture and portraits,
// not the start folder's.
TEST_F(rotation_scenario, a_slots_pictures_go_with_its_backup) {
    const std::string member = "000000001-Quick-Save-2";
    make_member(member, "old gam", "old sav");
    os.write_file_now("BALDUR.bmp", standin::bitmap(8, 8, 1));
    const std::string picture = standin::bitmap(16, 12, 2);
    const std::string portrait = standin::bitmap(4, 6, 3);
    save_at(3200, member, "1");
    os.write_file_at(3250, in(member, "PORTRT0.bmp"), portrait);
    os.write_file_at(3290, in(member, "BALDUR.bmp"), picture);
    run(8500);

    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 1"}));
    const std::string folder = "2013_11_17_22_49_04/";
    EXPECT_EQ(os.read_file(folder + "BALDUR.bmp"), picture);
    EXPECT_EQ(os.read_file(folder + "PORTRT0.bmp"), portrait);
}

TEST_F(rotation_scenario, a_slot_that_appears_or_vanishes_is_no_fault) {
    make_member("000000001-Quick-Save-2", "old gam", "old sav");
    const std::string third = "000000001-Quick-Save-3";
    // The rotation's third slot made by the game between two looks, its
    // save already in it when the tool first sees it.
    os.clock.at(3200, [&] { fs::create_directory(os.beside(third)); });
    save_at(3300, third, "1");
    // The second slot cleared by removing the folder: nothing to back up.
    os.clock.at(6200, [&] { fs::remove_all(os.beside("000000001-Quick-Save-2")); });
    // ... and made again with the next save some cycles later.
    os.clock.at(9200, [&] { fs::create_directory(os.beside("000000001-Quick-Save-2")); });
    save_at(9300, "000000001-Quick-Save-2", "2");
    run(14500);

    EXPECT_EQ(exit_code, 0);
    // The new slot is found at the next cycle: the save folder's time moved.
    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 1", "gam 2"}));
    EXPECT_EQ(os.read_file("2013_11_17_22_49_04/BALDUR.gam"), "gam 1");
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  change_line + game_closed_line);
}

// Where the save folder's time cannot be told, a new slot is found by the
// listing of every tenth cycle; one the game made in its last seconds, by
// the listing at its close.
TEST_F(rotation_scenario, a_new_slot_without_the_folders_time_is_found_later_or_at_the_close) {
    os.parent_time_told = false;
    const std::string second = "000000001-Quick-Save-2";
    const std::string third = "000000001-Quick-Save-3";
    os.clock.at(3200, [&] { fs::create_directory(os.beside(second)); });
    save_at(3300, second, "1");
    os.clock.at(13200, [&] { fs::create_directory(os.beside(third)); });
    save_at(13300, third, "2");
    run(14200);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 1", "gam 2"}));
    // The second slot's save waited for the tenth cycle's listing.
    EXPECT_EQ(os.read_file("2013_11_17_22_49_11/BALDUR.gam"), "gam 1");
    EXPECT_EQ(change_lines(), 2);
}

TEST_F(rotation_scenario, a_slot_cleared_while_its_backup_waits_holds_up_no_other) {
    const std::string second = "000000001-Quick-Save-2";
    const std::string third = "000000001-Quick-Save-3";
    make_member(second, "old gam", "old sav");
    make_member(third, "old gam 3", "old sav 3");
    // The second slot's save is seen at 3 500 ms and cleared, folder and
    // all, before it has stood 500 ms; the third slot's save that follows
    // is backed up at once; the second's next save is backed up in turn.
    save_at(3300, second, "1");
    os.clock.at(3600, [&] { fs::remove_all(os.beside(second)); });
    save_at(4300, third, "2");
    os.clock.at(7200, [&] { fs::create_directory(os.beside(second)); });
    save_at(7300, second, "3");
    run(12500);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 2", "gam 3"}));
    const std::vector<std::string> names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(os.folder()))
            if (entry.is_directory()) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }();
    // Each within a second and a half of its save.
    EXPECT_EQ(names, (std::vector<std::string>{"2013_11_17_22_49_05", "2013_11_17_22_49_08"}));
    EXPECT_TRUE(os.temporaries().empty());
}

TEST_F(rotation_scenario, a_save_moved_or_copied_to_another_slot_makes_no_second_folder) {
    const std::string second = "000000001-Quick-Save-2";
    const std::string third = "000000001-Quick-Save-3";
    make_member(second, "old gam 2", "old sav 2");
    make_member(third, "old gam 3", "old sav 3");
    save_at(3300, second, "1");
    // The game moves the second slot's save into the third, then copies
    // what stood in the start folder at the start into the second.
    os.clock.at(6300, [&] {
        for (const char* file : {"BALDUR.gam", "BALDUR.SAV"})
            fs::rename(os.beside(second) / file, os.beside(third) / file);
    });
    os.write_file_at(9300, in(second, "BALDUR.SAV"), "sav at start");
    os.write_file_at(9300, in(second, "BALDUR.gam"), "gam at start");
    // A new save of the same sizes as a known one is still a save.
    os.write_file_at(12300, in(third, "BALDUR.SAV"), "sav 9");
    os.write_file_at(12300, in(third, "BALDUR.gam"), "gam 9");
    run(16500);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(backups(), (std::vector<std::string>{"gam 1", "gam 9"}));
    EXPECT_EQ(change_lines(), 2) << "a known save is said nothing of";
    EXPECT_TRUE(os.temporaries().empty());
}

TEST_F(rotation_scenario, a_long_slot_name_in_the_players_language_is_watched_whole) {
    // Names near the file system's longest: no path is cut short.
    const std::string name = "000000001-" + std::string(240, 'x');
    fake_platform long_os{name};
    console_output long_console{long_os, long_os, long_os};
    key_input long_keys{long_os, long_os, long_os, long_console};
    save_watcher long_watcher{long_os, long_console, long_keys};
    long_os.screen.is_console = false;
    long_os.write_file_now("BALDUR.gam", "gam at start");
    long_os.write_file_now("BALDUR.SAV", "sav at start");
    const std::string member = name + "-4";
    fs::create_directory(long_os.beside(member));
    long_os.write_file_now(in(member, "BALDUR.gam"), "old gam");
    long_os.write_file_now(in(member, "BALDUR.SAV"), "old sav");
    long_os.write_file_at(3300, in(member, "BALDUR.SAV"), "sav 1");
    long_os.write_file_at(3300, in(member, "BALDUR.gam"), "gam 1");
    long_os.open_window_at(500, game_title);
    long_os.close_window_at(6500, game_title);
    EXPECT_EQ(long_watcher.run_watcher(), 0);
    EXPECT_EQ(long_os.read_file("2013_11_17_22_49_04/BALDUR.gam"), "gam 1");
}

// A slot folder alone in its parent is watched exactly as any other folder:
// the same calls at the same times, the same lines.
TEST(rotation_alone, a_slot_without_siblings_runs_as_a_plain_folder) {
    const auto session = [](fake_platform& os) {
        console_output console{os, os, os};
        key_input keys{os, os, os, console};
        save_watcher watcher{os, console, keys};
        os.screen.is_console = false;
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.write_file_at(3300, "BALDUR.SAV", "sav 1");
        os.write_file_at(3300, "BALDUR.gam", "gam 1");
        os.write_file_at(6300, "BALDUR.SAV", "sav at start");
        os.write_file_at(6300, "BALDUR.gam", "gam at start");
        os.open_window_at(500, game_title);
        os.close_window_at(9500, game_title);
        EXPECT_EQ(watcher.run_watcher(), 0);
        std::vector<std::string> calls;
        for (const auto& call : os.calls) calls.push_back(std::to_string(call.at_ms) + call.what);
        return std::make_pair(calls, os.screen.sink);
    };
    fake_platform plain;
    fake_platform slot{"000000001-Quick-Save"};
    EXPECT_EQ(session(slot), session(plain));
}

}  // namespace
}  // namespace quillward::testing
