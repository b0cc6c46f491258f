// The watcher's rooms where they meet: a problem said for the slot that has
// it, a held file that holds up no other slot, the start-up's copies inside
// the room check, a try that ends in the folder it began in, a backup that
// cannot be copied, a save told from a known one by its bytes, and a backup
// that cannot be shown again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

std::uint32_t crc_of(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Another text of the same length and the same CRC-32: CRC-32 is linear, so
// a set of bit flips whose effects on the CRC cancel out leaves it as it
// was. Among the effects of the first 64 bits' flips (vectors of 32 bits)
// some subset sums to nothing; elimination finds it.
std::string same_crc_other_bytes(const std::string& bytes) {
    const std::string zeros(bytes.size(), '\0');
    const std::uint32_t zero_crc = crc_of(zeros);
    struct row {
        std::uint32_t effect;
        std::uint64_t flips;
    };
    std::vector<row> basis;
    for (int bit = 0; bit < 64; ++bit) {
        std::string one = zeros;
        one[static_cast<std::size_t>(bit / 8)] = static_cast<char>(1 << (bit % 8));
        row r{crc_of(one) ^ zero_crc, std::uint64_t{1} << bit};
        for (const row& b : basis)
            if ((r.effect ^ b.effect) < r.effect) r = {r.effect ^ b.effect, r.flips ^ b.flips};
        if (r.effect == 0) {
            std::string out = bytes;
            for (int i = 0; i < 64; ++i)
                if ((r.flips >> i) & 1)
                    out[static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
            return out;
        }
        basis.push_back(r);
        std::sort(basis.begin(), basis.end(),
                  [](const row& a, const row& b) { return a.effect > b.effect; });
    }
    return {};
}

TEST(crc_forge, gives_other_bytes_of_the_same_crc) {
    const std::string text = "old sav 000000001-Quick-Save-2";
    const std::string other = same_crc_other_bytes(text);
    EXPECT_EQ(other.size(), text.size());
    EXPECT_NE(other, text);
    EXPECT_EQ(crc_of(other), crc_of(text));
}

// ---- one backup's object ------------------------------------------------------------

// A backup may hold the game's presence and the staging of a try in
// progress: a copy would share both, and dangle once the original goes.
TEST(backup_object, cannot_be_copied) {
    static_assert(!std::is_copy_constructible_v<backup>);
    static_assert(!std::is_copy_assignable_v<backup>);
    static_assert(!std::is_copy_constructible_v<staging_folder>);
}

// ---- the rotation ---------------------------------------------------------------------

/// A session in "000000001-Quick-Save" with "-2" beside it, each holding an
/// old save; the game is found at 500 ms and closes at `closes_ms`.
class house_rotation : public ::testing::Test {
protected:
    static constexpr const char* second = "000000001-Quick-Save-2";
    const std::string second_sav = "../000000001-Quick-Save-2/BALDUR.SAV";

    fake_platform os{"000000001-Quick-Save"};
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};

    house_rotation() {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        fs::create_directory(os.beside(second));
        os.write_file_now("../" + std::string(second) + "/BALDUR.gam", "old gam -2");
        os.write_file_now(second_sav, "old sav 000000001-Quick-Save-2");
    }

    void save_at(std::int64_t ms, const std::string& prefix, const std::string& name) {
        os.write_file_at(ms, prefix + "BALDUR.SAV", "sav " + name);
        os.write_file_at(ms + 50, prefix + "BALDUR.gam", "gam " + name);
    }

    void run(std::int64_t closes_ms) {
        os.open_window_at(500, game_title);
        os.close_window_at(closes_ms, game_title);
        os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
        EXPECT_EQ(watcher.run_watcher(), 0);
    }

    /// The backup folders in the start folder (the tool's hidden ones apart).
    std::vector<std::string> backups() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(os.folder()))
            if (entry.is_directory() && entry.path().filename().string()[0] != '.')
                out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    /// When the start folder first held `count` backups, by the clock's
    /// looks every 100 ms up to `until_ms`.
    void note_when_backups_reach(std::size_t count, std::int64_t from_ms, std::int64_t until_ms,
                                 std::int64_t& at) {
        for (std::int64_t ms = from_ms; ms < until_ms; ms += 100)
            os.clock.at(ms, [this, count, ms, &at] {
                if (at < 0 && backups().size() >= count) at = ms;
            });
    }
};

// Slot 2's save is held without sharing while three saves go to the start
// folder: its problem is said once while it lasts, and the start folder's
// backups say nothing of it ("made again" would claim slot 2's save had a
// backup of a newer one).
TEST_F(house_rotation, a_problem_is_said_for_its_own_slot) {
    os.held_without_sharing.insert(second_sav);
    save_at(3300, "../" + std::string(second) + "/", "1");
    save_at(5200, "", "2");
    save_at(9200, "", "3");
    save_at(13'200, "", "4");

    run(20'000);

    const std::string& out = os.screen.sink;
    EXPECT_EQ(count_of(out, busy_line), 1u) << out;
    EXPECT_EQ(count_of(out, made_again_line), 0u) << out;
    EXPECT_EQ(count_of(out, made_later_line), 0u) << out;
    EXPECT_EQ(count_of(out, "Backup not made: the save is held by another program\r\n"), 1u) << out;
    EXPECT_EQ(backups().size(), 3u);
    EXPECT_TRUE(os.temporaries().empty());
}

// A held file in slot 2 holds up no other slot: the start folder's save is
// backed up within its usual second and a half, and once slot 2's problem
// is said, each later look at it costs one try, not three seconds of them.
TEST_F(house_rotation, a_held_file_waits_its_turn) {
    os.held_without_sharing.insert(second_sav);
    save_at(3300, "../" + std::string(second) + "/", "1");
    save_at(5200, "", "2");
    std::int64_t published_at = -1;
    note_when_backups_reach(1, 5200, 20'000, published_at);

    run(30'000);

    ASSERT_GE(published_at, 0);
    EXPECT_LE(published_at - 5200, 2000);
    std::size_t late_tries = 0;
    for (const auto& call : os.calls_starting("copy " + second_sav))
        if (call.at_ms >= 12'000 && call.at_ms < 29'000) ++late_tries;
    // One try each 5 s (and the 100 ms grid): at most four in 17 s.
    EXPECT_LE(late_tries, 4u);
    EXPECT_GE(late_tries, 2u);
}

// With no room at the start, the copies that learn what the rotation's
// saves hold are not made: they would take the room the game needs.
TEST_F(house_rotation, start_up_copies_pass_the_room_check) {
    os.free_space = 1;
    os.open_window_at(0, game_title);
    watcher.start_change_watch();
    EXPECT_EQ(os.calls_starting("copy").size(), 0u);
    EXPECT_TRUE(os.temporaries().empty());
    os.free_space.reset();
}

// A new save whose files have the sizes and CRC-32 of a save standing in the
// rotation at the start is passed over only when its bytes are that save's.
struct known_bytes_case {
    const char* name;
    bool forged;     ///< the SAV of other bytes with the same CRC-32
    bool backed_up;  ///< a folder is made for it
};
void PrintTo(const known_bytes_case& c, std::ostream* os) { *os << c.name; }

class known_bytes : public house_rotation,
                    public ::testing::WithParamInterface<known_bytes_case> {};

TEST_P(known_bytes, only_the_same_bytes_pass_for_a_known_save) {
    const std::string sav = "old sav 000000001-Quick-Save-2";
    const std::string written = GetParam().forged ? same_crc_other_bytes(sav) : sav;
    ASSERT_EQ(crc_of(written), crc_of(sav));
    os.write_file_at(3300, "BALDUR.SAV", written);
    os.write_file_at(3350, "BALDUR.gam", "old gam -2");

    run(8000);

    ASSERT_EQ(backups().size(), GetParam().backed_up ? 1u : 0u);
    if (GetParam().backed_up) {
        EXPECT_EQ(os.read_file(backups()[0] + "/BALDUR.SAV"), written);
        EXPECT_EQ(count_of(os.screen.sink, change_line), 1u);
    }
    EXPECT_TRUE(os.temporaries().empty());
}

const known_bytes_case known_bytes_cases[] = {
    {"the_standing_save_again", false, false},
    {"other_bytes_of_the_same_crc", true, true},
};
INSTANTIATE_TEST_SUITE_P(cases, known_bytes, ::testing::ValuesIn(known_bytes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a try in a folder that moves ------------------------------------------------------

using moving_folder = watcher_scenario;

// The save folder is moved aside and made anew, with another save, while a
// try copies into its staging folder; in one case the old folder's file is
// written too, so that the try sees its save move. Either way the try ends
// in the folder it began in: nothing of it stays there, nothing is
// published there, and the new folder's save gets its backup.
struct moving_case {
    const char* name;
    bool old_file_written;
};
void PrintTo(const moving_case& c, std::ostream* os) { *os << c.name; }

class moved_during_a_try : public watcher_scenario,
                           public ::testing::WithParamInterface<moving_case> {
protected:
    fs::path aside() const { return os.folder().string() + "-aside"; }
    ~moved_during_a_try() override {
        std::error_code ignored;
        fs::remove_all(aside(), ignored);
    }
};

TEST_P(moved_during_a_try, leaves_nothing_in_the_old_folder) {
    game_runs(500, 9000);
    os.write_file_at(1200, "BALDUR.gam", "gam 1");
    os.write_file_at(1200, "BALDUR.SAV", "sav 1");
    bool moved = false;
    os.on_copy_file = [this, &moved](const char* existing, const char*) {
        if (moved || std::string(existing) != "BALDUR.SAV") return;
        moved = true;
        fs::rename(os.folder(), aside());
        os.make_folder();
        os.write_file_now("BALDUR.gam", "gam 2");
        os.write_file_now("BALDUR.SAV", "sav 2");
        if (GetParam().old_file_written) {
            std::ofstream(aside() / "BALDUR.SAV", std::ios::trunc) << "sav 1, rewritten";
        }
    };

    run();

    ASSERT_TRUE(moved);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(aside()))
        if (entry.is_directory()) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    const auto now = folders();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.begin()->second,
              (folder_files{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            folder_replaced_line + game_closed_line);
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(os.open_folders, 0);
}

const moving_case moving_cases[] = {
    {"before_the_rename", false},
    {"and_the_old_save_written", true},
};
INSTANTIATE_TEST_SUITE_P(cases, moved_during_a_try, ::testing::ValuesIn(moving_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a backup that cannot be shown again -----------------------------------------------

using hidden_backup = watcher_scenario;

// The staging folder's hidden mark will not go (an attribute change refused
// on Windows): no folder is published hidden, the player is told the backup
// was not made, and once the mark goes it is made.
TEST_F(hidden_backup, is_never_published_hidden) {
    game_runs(500, 14'000);
    os.write_file_at(1200, "BALDUR.gam", "gam 1");
    os.write_file_at(1200, "BALDUR.SAV", "sav 1");
    os.hidden_stuck = true;
    os.clock.at(6000, [this] { os.hidden_stuck = false; });

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + change_line +
                            copy_failed_line + made_later_line + game_closed_line);
    const auto all = folders();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second,
              (folder_files{{"BALDUR.gam", "gam 1"}, {"BALDUR.SAV", "sav 1"}}));
    EXPECT_TRUE(os.hidden.empty());
    EXPECT_EQ(os.temporaries(), std::vector<std::string>{});
}

TEST_F(hidden_backup, a_snapshot_whose_mark_stays_publishes_nothing) {
    os.hidden_stuck = true;
    const snapshot_result result = snapshot_now();
    EXPECT_EQ(result.outcome, snapshot_outcome::not_made);
    EXPECT_EQ(result.problem, backup_problem::failed);
    EXPECT_TRUE(folders().empty());
}

}  // namespace
}  // namespace quillward::testing
