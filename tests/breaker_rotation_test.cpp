// The quick-save rotation pushed at its edges: saves of one second, a clock
// set back, a save moved or copied between slots around its backup, a slot
// refilled within the settle or that cannot be examined, the start folder
// emptied, ends and closes while a member's save waits, a late picture, a
// full disk while the game moves a save on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "breaker_shown.h"
#include "stand_in_pictures.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

// The slots beside the start folder, for the tables' scripts.
constexpr const char* second_slot = "000000001-Quick-Save-2";
constexpr const char* third_slot = "000000001-Quick-Save-3";

/// A session in the rotation's first slot, "000000001-Quick-Save", with its
/// second and third slots beside it, each holding an old save; the game is
/// found at 500 ms and closes at `closes_ms`.
class rotation_breaker : public ::testing::Test {
protected:
    static constexpr const char* second = second_slot;
    static constexpr const char* third = third_slot;

    fake_platform os{"000000001-Quick-Save"};
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};

    rotation_breaker() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        for (const std::string member : {second, third}) {
            fs::create_directory(os.beside(member));
            os.write_file_now(in(member, "BALDUR.gam"), "old gam " + member);
            os.write_file_now(in(member, "BALDUR.SAV"), "old sav " + member);
        }
    }

    /// A file of slot `member`; "" names the start folder.
    static std::string in(const std::string& member, const std::string& file) {
        return member.empty() ? file : "../" + member + "/" + file;
    }

    void save_at(std::int64_t ms, const std::string& member, const std::string& name) {
        os.write_file_at(ms, in(member, "BALDUR.SAV"), "sav " + name);
        os.write_file_at(ms + 50, in(member, "BALDUR.gam"), "gam " + name);
    }

    void move_save_at(std::int64_t ms, const std::string& from, const std::string& to) {
        os.clock.at(ms, [this, from, to] {
            for (const char* file : {"BALDUR.gam", "BALDUR.SAV"})
                fs::rename(os.beside(from) / file, os.beside(to) / file);
        });
    }

    std::int32_t run(std::int64_t closes_ms) {
        os.open_window_at(500, game_title);
        os.close_window_at(closes_ms, game_title);
        os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
        return watcher.run_watcher();
    }

    /// Every backup folder in the start folder by name, with what it holds.
    std::map<std::string, shown_files> backups() const {
        std::map<std::string, shown_files> out;
        for (const auto& entry : fs::directory_iterator(os.folder())) {
            if (!entry.is_directory()) continue;
            shown_files& files = out[entry.path().filename().string()];
            for (const auto& file : fs::directory_iterator(entry.path()))
                files[file.path().filename().string()] = shown(os.read_file(
                    entry.path().filename().string() + "/" + file.path().filename().string()));
        }
        return out;
    }

    /// When each rename that published a backup was made (not those that
    /// keep the start-up's copies).
    std::vector<std::int64_t> times_of_renames() const {
        std::vector<std::int64_t> out;
        for (const auto& call : os.calls_starting("rename"))
            if (call.what.find(" 20") != std::string::npos) out.push_back(call.at_ms);
        return out;
    }

    /// The pairs the backups hold, "gam N + sav N", in the folders' order.
    std::vector<std::string> pairs() const {
        std::vector<std::string> out;
        for (const auto& [name, files] : backups()) {
            const auto gam = files.find("BALDUR.gam");
            const auto sav = files.find("BALDUR.SAV");
            out.push_back((gam == files.end() ? "-" : gam->second) + " + " +
                          (sav == files.end() ? "-" : sav->second));
        }
        return out;
    }
};

// Two slots saved within the same second, and a third save after the
// tool's clock was set back a second: three backups under three names, none
// written over, each its own pair.
TEST_F(rotation_breaker, saves_of_one_second_and_a_clock_set_back_get_folders_of_their_own) {
    save_at(3200, second, "1");
    save_at(3300, third, "2");
    os.clock.at(5200, [this] { os.tool_clock_offset_s = -2; });
    save_at(5300, "", "3");

    EXPECT_EQ(run(9500), 0);

    EXPECT_EQ(pairs(),
              (std::vector<std::string>{"gam 1 + sav 1", "gam 2 + sav 2", "gam 3 + sav 3"}));
    EXPECT_TRUE(os.temporaries().empty());
}

struct slot_move_case {
    const char* name;
    std::int64_t at_ms;  ///< when the game moves or copies slot 2's save to slot 3
    bool copy;           ///< slot 2 keeps its save
};
void PrintTo(const slot_move_case& c, std::ostream* os) { *os << c.name; }

// The save is seen at 3 500 ms; its snapshot copies once it has stood.
const slot_move_case slot_move_cases[] = {
    {"moved_while_its_backup_waits", 3700, false},
    {"moved_before_the_tool_looks", 3400, false},
    {"copied_while_its_backup_waits", 3700, true},
    {"moved_after_its_backup", 6200, false},
};

class save_between_slots : public rotation_breaker,
                           public ::testing::WithParamInterface<slot_move_case> {};

// The game's new save in slot 2 goes to slot 3 (moved, or copied) before or
// after its backup: it is backed up exactly once, whole.
TEST_P(save_between_slots, is_backed_up_once_whole) {
    const slot_move_case& c = GetParam();
    save_at(3300, second, "1");
    if (c.copy) {
        os.write_file_at(c.at_ms, in(third, "BALDUR.SAV"), "sav 1");
        os.write_file_at(c.at_ms, in(third, "BALDUR.gam"), "gam 1");
    } else {
        move_save_at(c.at_ms, second, third);
    }

    EXPECT_EQ(run(12'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"})) << os.screen.sink;
    EXPECT_TRUE(os.temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(cases, save_between_slots, ::testing::ValuesIn(slot_move_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 2 gets a save, is cleared 300 ms later and filled with the next: no
// folder pairs one save's file with the other's, and the last is backed up.
TEST_F(rotation_breaker, slot_cleared_and_refilled_within_the_settle_pairs_no_two_saves) {
    save_at(3300, second, "1");
    os.remove_file_at(3600, in(second, "BALDUR.gam"));
    os.remove_file_at(3600, in(second, "BALDUR.SAV"));
    os.write_file_at(3700, in(second, "BALDUR.SAV"), "sav 2");
    os.write_file_at(4400, in(second, "BALDUR.gam"), "gam 2");

    EXPECT_EQ(run(9500), 0);

    const std::vector<std::string> made = pairs();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), "gam 2 + sav 2");
    for (const std::string& pair : made)
        EXPECT_TRUE(pair == "gam 1 + sav 1" || pair == "gam 2 + sav 2") << pair;
}

// The game's process ends with its window while slot 2's save waits for
// its second file, which the game wrote just before: the backup is made
// whole at the close.
TEST_F(rotation_breaker, members_save_waiting_at_the_games_end_is_backed_up_whole) {
    os.write_file_at(5300, in(second, "BALDUR.SAV"), "sav 1");
    os.write_file_at(5450, in(second, "BALDUR.gam"), "gam 1");

    EXPECT_EQ(run(5460), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_NE(os.screen.sink.find(game_closed_line), std::string::npos);
}

// Slot 2's save is seen, then its files can no longer be examined (a
// network share gone); slot 3's save that follows is backed up within a
// couple of seconds all the same, and no folder holds slot 2's files in part.
TEST_F(rotation_breaker, slot_that_cannot_be_examined_holds_up_no_other) {
    save_at(3300, second, "1");
    os.clock.at(3700, [this] {
        for (const char* file : {"BALDUR.gam", "BALDUR.SAV"})
            os.unstatable_io.insert(in(second, file));
    });
    save_at(5300, third, "2");

    EXPECT_EQ(run(20'500), 0);

    const std::map<std::string, shown_files> made = backups();
    EXPECT_TRUE(made.contains("2013_11_17_22_49_06") || made.contains("2013_11_17_22_49_07"))
        << "slot 3's backup, named at most two seconds after its save: "
        << ::testing::PrintToString(pairs());
    for (const std::string& pair : pairs())
        EXPECT_TRUE(pair == "gam 1 + sav 1" || pair == "gam 2 + sav 2") << pair;
}

// The game clears the start folder's save while the other slots save, and
// writes it again later: each slot's save is backed up, the empty start
// folder is no save.
TEST_F(rotation_breaker, start_folder_emptied_while_others_save) {
    os.remove_file_at(3200, "BALDUR.gam");
    os.remove_file_at(3200, "BALDUR.SAV");
    save_at(3300, second, "1");
    save_at(6300, third, "2");
    save_at(9300, "", "3");

    EXPECT_EQ(run(12'500), 0);

    EXPECT_EQ(pairs(),
              (std::vector<std::string>{"gam 1 + sav 1", "gam 2 + sav 2", "gam 3 + sav 3"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  change_line + change_line + game_closed_line);
}

// The tool is ended while slot 2's save is being copied: nothing stands
// under a backup's name, and the next run clears what staging was left.
TEST_F(rotation_breaker, end_while_a_members_save_is_copied_leaves_no_backup) {
    os.copy_ms = 400;
    save_at(3300, second, "1");
    os.end_process_at(4300);

    os.open_window_at(500, game_title);
    os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
    EXPECT_THROW(watcher.run_watcher(), process_ended);
    os.run_exit_hooks();

    for (const std::string& pair : pairs()) EXPECT_EQ(pair, "gam 1 + sav 1");
    save_watcher next{os, console, keys};
    next.start_change_watch();
    EXPECT_TRUE(os.temporaries().empty());
}

struct last_save_case {
    const char* name;
    const char* slot;      ///< where the last save goes ("": the start folder)
    std::int64_t quit_ms;  ///< how long after it the game's process ends
};
void PrintTo(const last_save_case& c, std::ostream* os) { *os << c.name; }

const last_save_case last_save_cases[] = {
    {"into_the_start_folder_100_ms_before_the_game_quits", "", 100},
    {"into_the_start_folder_300_ms_before_the_game_quits", "", 300},
    {"into_a_slot_beside_100_ms_before_the_game_quits", third_slot, 100},
};

class last_save_as_the_game_quits : public rotation_breaker,
                                    public ::testing::WithParamInterface<last_save_case> {};

// Slot 2's save is seen at 3 500 ms and its backup waits for BALDUR.gam,
// which comes at 4 700; the cycle has looked at the other slots. The last
// save goes in meanwhile, at 4 800, and the game's process ends a moment
// later: the last look at the close sees it, and it is backed up like any
// other.
TEST_P(last_save_as_the_game_quits, is_backed_up) {
    const last_save_case& c = GetParam();
    os.write_file_at(3300, in(second, "BALDUR.SAV"), "sav 1");
    os.write_file_at(4700, in(second, "BALDUR.gam"), "gam 1");
    save_at(4800, c.slot, "2");

    EXPECT_EQ(run(4850 + c.quit_ms), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1", "gam 2 + sav 2"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  change_line + game_closed_line);
    EXPECT_TRUE(os.temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(cases, last_save_as_the_game_quits, ::testing::ValuesIn(last_save_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 2 is cleared, pictures and all, and written anew; its picture comes
// a second after the pair (the game draws it last). The backup holds the
// pair; the picture it holds, if any, is that save's, never a cut one.
TEST_F(rotation_breaker, picture_written_late_after_a_cleared_slot) {
    const std::string old_picture = standin::bitmap(8, 8, 1);
    const std::string picture = standin::bitmap(16, 12, 2);
    os.write_file_now(in(second, "BALDUR.bmp"), old_picture);
    for (const char* file : {"BALDUR.gam", "BALDUR.SAV", "BALDUR.bmp"})
        os.remove_file_at(3200, in(second, file));
    save_at(3300, second, "1");
    os.write_file_at(4300, in(second, "BALDUR.bmp"), picture.substr(0, 20));
    os.write_file_at(4400, in(second, "BALDUR.bmp"), picture);

    EXPECT_EQ(run(8500), 0);

    ASSERT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    const shown_files files = backups().begin()->second;
    if (files.contains("BALDUR.bmp")) {
        EXPECT_EQ(files.at("BALDUR.bmp"), shown(picture));
    }
}

struct picture_age_case {
    const char* name;
    bool cleared;  ///< the slot cleared, pictures and all, before its save
    /// When the new pictures come after the pair; none when they never do.
    std::optional<std::int64_t> pictures_after_ms;
    std::size_t portraits;       ///< how many new portraits the save writes
    std::set<std::string> kept;  ///< the new pictures the backup holds
    std::int64_t by_ms;          ///< the backup's rename comes by then
};
void PrintTo(const picture_age_case& c, std::ostream* os) { *os << c.name; }

const std::set<std::string> seven_pictures = {"PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp",
                                              "PORTRT3.bmp", "PORTRT4.bmp", "PORTRT5.bmp",
                                              "BALDUR.bmp"};

// The pair at 3 300 and 3 350 ms, seen by the cycle at 3 500.
const picture_age_case picture_age_cases[] = {
    {"in_place_pictures_1200_ms_after_the_pair", false, 1200, 6, seven_pictures, 4700},
    {"in_place_pictures_3_s_after_the_pair", false, 3000, 6, {}, 5600},
    {"in_place_pictures_never_written", false, std::nullopt, 6, {}, 5600},
    {"cleared_pictures_1200_ms_after_the_pair", true, 1200, 6, seven_pictures, 4700},
    {"cleared_pictures_never_written", true, std::nullopt, 6, {}, 5600},
    // A party of five: the sixth portrait is the earlier save's.
    {"in_place_a_portrait_of_an_earlier_save_beside",
     false,
     50,
     5,
     {"PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp", "PORTRT3.bmp", "PORTRT4.bmp", "BALDUR.bmp"},
     4100},
};

class pictures_age : public rotation_breaker,
                     public ::testing::WithParamInterface<picture_age_case> {};

// Slot 2 holds an earlier save's pictures; the game writes its new save's
// after the pair, late or never. The backup holds the new save's pictures
// where they come within 2 s of the pair standing, and never a picture
// older than its pair; it is made within a couple of seconds either way.
TEST_P(pictures_age, a_backup_holds_its_own_saves_pictures_or_none) {
    const picture_age_case& c = GetParam();
    for (const standin::slot_picture& old : standin::slot_pictures(1))
        os.write_file_now(in(second, old.name), old.bytes);
    if (c.cleared)
        for (const char* file :
             {"BALDUR.gam", "BALDUR.SAV", "PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp",
              "PORTRT3.bmp", "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"})
            os.remove_file_at(3200, in(second, file));
    save_at(3300, second, "2");
    std::map<std::string, std::string> new_pictures;
    if (c.pictures_after_ms) {
        for (const standin::slot_picture& picture : standin::slot_pictures(2)) {
            if (picture.name != "BALDUR.bmp" &&
                picture.name >= "PORTRT" + std::to_string(c.portraits))
                continue;
            os.write_file_at(3350 + *c.pictures_after_ms, in(second, picture.name), picture.bytes);
            new_pictures[picture.name] = picture.bytes;
        }
    }

    EXPECT_EQ(run(12'500), 0);

    ASSERT_EQ(pairs(), (std::vector<std::string>{"gam 2 + sav 2"}));
    const std::string folder = backups().begin()->first;
    std::set<std::string> pictures;
    for (const auto& entry : fs::directory_iterator(os.path_of(folder))) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".bmp")) continue;
        pictures.insert(name);
        EXPECT_TRUE(new_pictures.contains(name) &&
                    os.read_file(folder + "/" + name) == new_pictures.at(name))
            << name << " is no picture of the backup's save";
    }
    EXPECT_EQ(pictures, c.kept);
    EXPECT_LE(times_of_renames().at(0), c.by_ms);
}

INSTANTIATE_TEST_SUITE_P(cases, pictures_age, ::testing::ValuesIn(picture_age_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct known_save_case {
    const char* name;
    void (*script)(fake_platform& os);
    std::vector<const std::string*> lines;  ///< after "Game found", before "Game closed"
};
void PrintTo(const known_save_case& c, std::ostream* os) { *os << c.name; }

const known_save_case known_save_cases[] = {
    // The game clears slot 2, a file at a time across a cycle, and writes
    // the save it held again byte for byte (as after a reload): no save of
    // its own, said nothing of.
    {"slot_cleared_and_written_again_with_its_own_save",
     [](fake_platform& os) {
         const std::string slot = "../" + std::string(second_slot) + "/";
         os.remove_file_at(3300, slot + "BALDUR.gam");
         os.remove_file_at(4300, slot + "BALDUR.SAV");
         os.write_file_at(4400, slot + "BALDUR.SAV", "old sav " + std::string(second_slot));
         os.write_file_at(4450, slot + "BALDUR.gam", "old gam " + std::string(second_slot));
     },
     {}},
    // The same save as slot 3's, copied into slot 2 while the disk is full:
    // its change is said with the problem, and the try that finds it known
    // says so in a line of its own.
    {"another_slots_save_copied_in_while_the_disk_is_full",
     [](fake_platform& os) {
         const std::string slot = "../" + std::string(second_slot) + "/";
         os.clock.at(3000, [&os] { os.free_space = 10; });
         os.write_file_at(3300, slot + "BALDUR.SAV", "old sav " + std::string(third_slot));
         os.write_file_at(3350, slot + "BALDUR.gam", "old gam " + std::string(third_slot));
         os.clock.at(6000, [&os] { os.free_space.reset(); });
     },
     {&change_line, &no_room_line, &same_save_line}},
};

class known_save : public rotation_breaker,
                   public ::testing::WithParamInterface<known_save_case> {};

// A save byte for byte like one the run knows makes no folder: its change
// is not announced, or, where it was, the line that says why follows.
TEST_P(known_save, makes_no_folder_and_no_promise) {
    GetParam().script(os);

    EXPECT_EQ(run(12'500), 0);

    std::string lines;
    for (const std::string* line : GetParam().lines) lines += *line;
    EXPECT_EQ(os.screen.sink,
              title_line + saves_found_line + game_found_line + lines + game_closed_line);
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(os.temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(cases, known_save, ::testing::ValuesIn(known_save_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 2's save cannot be backed up (the disk is full); the game moves it
// to slot 3, and once there is room it is backed up from there. The console
// says it was backed up, and never that it went without a backup, nor that
// the slot the save left was still being written at the close.
TEST_F(rotation_breaker, save_moved_while_the_disk_is_full_is_not_said_lost) {
    os.free_space = 10;
    save_at(3300, second, "1");
    move_save_at(5200, second, third);
    os.clock.at(8200, [this] { os.free_space.reset(); });

    EXPECT_EQ(run(14'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  no_room_line + change_line + made_later_line + game_closed_line);
}

// The disk is full; the game clears slot 2 and writes its next save there:
// the first save is said lost once the next stands in its place (not while
// the slot is empty), and the next, tried in turn, is made on a later try.
TEST_F(rotation_breaker, save_cleared_and_written_over_while_the_disk_is_full_is_said_lost) {
    os.free_space = 10;
    save_at(3300, second, "1");
    os.remove_file_at(5200, in(second, "BALDUR.gam"));
    os.remove_file_at(5200, in(second, "BALDUR.SAV"));
    save_at(7300, second, "2");
    os.clock.at(10'200, [this] { os.free_space.reset(); });

    EXPECT_EQ(run(14'500), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 2 + sav 2"}));
    EXPECT_EQ(os.screen.sink, title_line + saves_found_line + game_found_line + change_line +
                                  no_room_line + save_replaced_line + made_later_line +
                                  game_closed_line);
}

// The game's window goes at 5 000 ms while its process lives on until
// 12 000 ms (a game that writes its last save after its window, or hangs):
// slot 2's save finished meanwhile is backed up whole, and the tool ends
// within seconds of the process.
TEST_F(rotation_breaker, window_gone_while_its_process_lives_on) {
    os.set_owner_running_at(4900, true);
    os.set_owner_running_at(12'000, false);
    os.write_file_at(5100, in(second, "BALDUR.SAV"), "sav 1");
    os.write_file_at(5600, in(second, "BALDUR.gam"), "gam 1");

    EXPECT_EQ(run(5000), 0);

    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    EXPECT_LE(os.clock.elapsed_ms(), 12'000 + 1000 + 3000 + 1000) << os.screen.sink;
}

// Slot 2's folder is removed (the game clears the slot, folder and all)
// while its save is being copied, and made again with the next save: no
// folder holds a part of the first, and the next is backed up.
TEST_F(rotation_breaker, members_folder_removed_while_its_save_is_copied) {
    bool removed = false;
    os.on_copy_file = [&](const char* existing, const char*) {
        if (removed || std::string(existing).find(second) == std::string::npos) return;
        removed = true;
        fs::remove_all(os.beside(second));
    };
    save_at(3300, second, "1");
    os.clock.at(6200, [this] { fs::create_directory(os.beside(second)); });
    save_at(6300, second, "2");

    EXPECT_EQ(run(10'500), 0);

    ASSERT_TRUE(removed);
    EXPECT_EQ(pairs(), (std::vector<std::string>{"gam 2 + sav 2"}));
    EXPECT_TRUE(os.temporaries().empty());
}

// A picture far larger than the game draws is left out; the pair and the
// other pictures are backed up.
TEST_F(rotation_breaker, picture_larger_than_any_the_game_draws_is_left_out) {
    const std::string portrait = standin::bitmap(4, 6, 3);
    const std::string huge = standin::bitmap(1200, 1200, 4);
    ASSERT_GT(huge.size(), 4u << 20);
    save_at(3300, second, "1");
    os.write_file_at(3360, in(second, "PORTRT0.bmp"), portrait);
    os.write_file_at(3380, in(second, "BALDUR.bmp"), huge);

    EXPECT_EQ(run(8500), 0);

    ASSERT_EQ(pairs(), (std::vector<std::string>{"gam 1 + sav 1"}));
    const shown_files files = backups().begin()->second;
    EXPECT_FALSE(files.contains("BALDUR.bmp"));
    EXPECT_EQ(files.at("PORTRT0.bmp"), shown(portrait));
}

// A rotation named in the player's language beyond ASCII (UTF-8, as Linux
// keeps it), its second slot's name near the longest a file system takes:
// its save is backed up whole.
TEST(rotation_named_beyond_ascii, members_save_is_backed_up) {
    std::string name = "000000001-Быстрое-сохранение";
    while (name.size() + 2 + 2 <= 255) name += "ё";
    fake_platform os{name};
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};
    os.screen.is_console = false;
    os.set_local_time(2013, 11, 17, 22, 49, 0);
    os.write_file_now("BALDUR.gam", "gam at start");
    os.write_file_now("BALDUR.SAV", "sav at start");
    const std::string member = name + "-2";
    ASSERT_LE(member.size(), 255u);
    fs::create_directory(os.beside(member));
    os.write_file_now("../" + member + "/BALDUR.gam", "old gam");
    os.write_file_now("../" + member + "/BALDUR.SAV", "old sav");
    os.write_file_at(3300, "../" + member + "/BALDUR.SAV", "sav 1");
    os.write_file_at(3350, "../" + member + "/BALDUR.gam", "gam 1");
    os.open_window_at(500, game_title);
    os.close_window_at(6500, game_title);

    EXPECT_EQ(watcher.run_watcher(), 0);

    EXPECT_EQ(os.read_file("2013_11_17_22_49_04/BALDUR.gam"), "gam 1");
    EXPECT_EQ(os.read_file("2013_11_17_22_49_04/BALDUR.SAV"), "sav 1");
}

}  // namespace
}  // namespace quillward::testing
