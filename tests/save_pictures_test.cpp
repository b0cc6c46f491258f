// The slot's picture and portraits in a backup: the bitmap check on the
// staged copy, and the snapshot that takes whole pictures along with the
// pair, leaves out any other, and never lets them hold the pair back.
#include "watcher/save_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "stand_in_pictures.h"
#include "support/watcher_scenario.h"
#include "watcher/staging_folder.h"

namespace quillward::testing {
namespace {

namespace fs = std::filesystem;

// ---- the bitmap check ------------------------------------------------------------

std::string with_u32(std::string bytes, std::size_t at, std::uint32_t value) {
    standin::put_le(bytes, at, value, 4);
    return bytes;
}

const std::string portrait = standin::bitmap(standin::portrait_width, standin::portrait_height, 1);
const std::string picture = standin::bitmap(standin::picture_width, standin::picture_height, 2);
const auto portrait_size = static_cast<std::uint32_t>(portrait.size());

struct bitmap_case {
    const char* name;
    std::string bytes;
    bool whole;
};
void PrintTo(const bitmap_case& c, std::ostream* os) { *os << c.name; }

const bitmap_case bitmap_cases[] = {
    {"whole_portrait", portrait, true},
    {"whole_picture", picture, true},
    {"cut_in_its_pixels", portrait.substr(0, portrait.size() / 2), false},
    {"cut_by_one_byte", portrait.substr(0, portrait.size() - 1), false},
    {"shorter_than_its_file_header", portrait.substr(0, 13), false},
    {"signature_alone", "BM", false},
    {"empty", "", false},
    {"size_field_says_less", with_u32(portrait, 2, portrait_size - 1), false},
    {"size_field_says_more", with_u32(portrait, 2, portrait_size + 1), false},
    {"size_field_zero", with_u32(portrait, 2, 0), false},
    {"pixels_begin_at_the_end", with_u32(portrait, 10, portrait_size), false},
    {"pixels_begin_past_the_end", with_u32(portrait, 10, 0xFFFFFFFFu), false},
    {"another_signature", std::string("BA") + portrait.substr(2), false},
};

class bitmap_check : public ::testing::TestWithParam<bitmap_case> {};

TEST_P(bitmap_check, verdict) {
    const std::string& bytes = GetParam().bytes;
    memory_byte_source source({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    EXPECT_EQ(bitmap_whole(source), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(cases, bitmap_check, ::testing::ValuesIn(bitmap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the pictures in a snapshot --------------------------------------------------

const std::string staging = ".quillward-staging-4242";

class snapshot_pictures : public watcher_scenario {
protected:
    /// Writes save 7's pictures into the slot, in the game's order, each a
    /// millisecond after the one before.
    void write_pictures() {
        for (const standin::slot_picture& one : standin::slot_pictures(7)) {
            os.clock.advance(1);
            os.write_file_now(one.name, one.bytes);
            written[one.name] = one.bytes;
        }
    }

    /// Expects a published folder holding the pair as it stands and the
    /// pictures named in `kept`, each byte for byte with its time.
    void expect_published_with(const snapshot_result& result, const std::set<std::string>& kept) {
        ASSERT_EQ(result.outcome, snapshot_outcome::published);
        const std::string folder = folder_of(result);
        folder_files want = {{"BALDUR.gam", os.read_file("BALDUR.gam")},
                             {"BALDUR.SAV", os.read_file("BALDUR.SAV")}};
        for (const std::string& name : kept) want[name] = written.at(name);
        const auto all = folders();
        ASSERT_EQ(all.size(), 1u);
        ASSERT_TRUE(all.contains(folder));
        std::set<std::string> want_names, names;
        for (const auto& [name, bytes] : want) want_names.insert(name);
        for (const auto& [name, bytes] : all.at(folder)) names.insert(name);
        ASSERT_EQ(names, want_names);
        for (const auto& [name, bytes] : want) {
            EXPECT_TRUE(all.at(folder).at(name) == bytes) << name << " differs";
            EXPECT_EQ(fs::last_write_time(os.path_of(folder + "/" + name)),
                      fs::last_write_time(os.path_of(name)))
                << name;
        }
    }

    folder_files written;
};

struct picture_case {
    const char* name;
    std::function<void(fake_platform&)> arrange;
    std::set<std::string> left_out;
};
void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }

const std::set<std::string> all_pictures = {"PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp",
                                            "PORTRT3.bmp", "PORTRT4.bmp", "PORTRT5.bmp",
                                            "BALDUR.bmp"};

const picture_case picture_cases[] = {
    {"all_whole", [](fake_platform&) {}, {}},
    {"none_there",
     [](fake_platform& os) {
         for (const std::string& name : all_pictures) fs::remove(os.path_of(name));
     },
     all_pictures},
    {"picture_cut_by_the_game",
     [](fake_platform& os) {
         os.write_file_now("BALDUR.bmp", os.read_file("BALDUR.bmp").substr(0, 100'000));
     },
     {"BALDUR.bmp"}},
    {"portrait_with_a_lying_size",
     [](fake_platform& os) {
         os.write_file_now("PORTRT2.bmp", with_u32(os.read_file("PORTRT2.bmp"), 2, 54));
     },
     {"PORTRT2.bmp"}},
    {"portrait_too_large",
     [](fake_platform& os) { os.write_file_now("PORTRT0.bmp", standin::bitmap(1300, 1100, 3)); },
     {"PORTRT0.bmp"}},
    {"picture_rewritten_while_copied",
     [](fake_platform& os) {
         os.after_copy_file = [&os](const char* existing, const char*) {
             if (std::string(existing) == "BALDUR.bmp")
                 os.write_file_now("BALDUR.bmp", standin::bitmap(320, 200, 9));
         };
     },
     {"BALDUR.bmp"}},
    {"staged_copy_cut_after_its_copy",
     [](fake_platform& os) {
         os.after_copy_file = [&os](const char* existing, const char* new_name) {
             if (std::string(existing) == "PORTRT4.bmp") fs::resize_file(os.path_of(new_name), 60);
         };
     },
     {"PORTRT4.bmp"}},
    {"portrait_held_without_sharing",
     [](fake_platform& os) { os.held_without_sharing.insert("PORTRT1.bmp"); },
     {"PORTRT1.bmp"}},
    {"picture_unreadable",
     [](fake_platform& os) { os.unreadable.insert("BALDUR.bmp"); },
     {"BALDUR.bmp"}},
    {"picture_copy_fails",
     [](fake_platform& os) { os.copy_failures["BALDUR.bmp"] = file_result::failed; },
     {"BALDUR.bmp"}},
    {"no_room_for_a_portrait",
     [](fake_platform& os) { os.copy_failures["PORTRT5.bmp"] = file_result::no_room; },
     {"PORTRT5.bmp"}},
};

class pictures_with_the_pair : public snapshot_pictures,
                               public ::testing::WithParamInterface<picture_case> {};

// Whatever becomes of a picture, the pair is published at the moment it
// would be without any, with every other picture whole beside it.
TEST_P(pictures_with_the_pair, pair_published_with_the_whole_ones) {
    write_pictures();
    GetParam().arrange(os);
    const std::int64_t start = os.clock.elapsed_ms();
    const snapshot_result result = snapshot_now();
    std::set<std::string> kept;
    for (const std::string& name : all_pictures)
        if (!GetParam().left_out.contains(name)) kept.insert(name);
    expect_published_with(result, kept);
    EXPECT_EQ(os.calls_starting("rename").at(0).at_ms, start + 500);
    EXPECT_FALSE(fs::exists(os.path_of(staging)));
}

INSTANTIATE_TEST_SUITE_P(cases, pictures_with_the_pair, ::testing::ValuesIn(picture_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A staged picture found wanting that will not go away would stand cut
// under the backup's name: that try fails, and the next, a moment later,
// publishes the pair without it.
TEST_F(snapshot_pictures, wanting_picture_that_stays_fails_the_try) {
    write_pictures();
    os.after_copy_file = [this](const char* existing, const char* new_name) {
        if (std::string(existing) != "PORTRT4.bmp") return;
        fs::resize_file(os.path_of(new_name), 60);
        if (os.calls_starting("copy PORTRT4.bmp").size() == 1)
            os.removal_refused_once.insert(new_name);
    };
    const snapshot_result first = snapshot_now();
    EXPECT_EQ(first.outcome, snapshot_outcome::not_made);
    for (const auto& [folder, files] : folders()) EXPECT_FALSE(files.contains("PORTRT4.bmp"));
    std::set<std::string> kept = all_pictures;
    kept.erase("PORTRT4.bmp");
    os.clock.advance(5'000);
    expect_published_with(snapshot_now(), kept);
}

// The game's next save begins while the pictures are copied: its pair is
// written before its pictures, so a picture copied then may be its own. The
// backup holds the pair it copied, and no picture.
TEST_F(snapshot_pictures, next_save_begun_while_the_pictures_are_copied_takes_them_out) {
    write_pictures();
    const std::string gam = os.read_file("BALDUR.gam");
    const std::string sav = os.read_file("BALDUR.SAV");
    os.after_copy_file = [this](const char* existing, const char*) {
        if (std::string(existing) != "PORTRT3.bmp") return;
        os.write_file_now("BALDUR.SAV", "sav of the next save");
        os.write_file_now("BALDUR.gam", "gam of the next save");
    };
    const snapshot_result result = snapshot_now();
    ASSERT_EQ(result.outcome, snapshot_outcome::published);
    EXPECT_EQ(folders().at(folder_of(result)),
              (folder_files{{"BALDUR.gam", gam}, {"BALDUR.SAV", sav}}));
    EXPECT_TRUE(os.temporaries().empty());
}

// The pictures come after the pair, in the game's order, each looked at
// before and after its copy.
TEST_F(snapshot_pictures, copied_after_the_pair_each_looked_at_twice) {
    write_pictures();
    snapshot_now();
    std::vector<std::string> picture_calls;
    bool after_the_pair = false;
    for (const auto& call : os.calls) {
        if (call.what.starts_with("copy BALDUR.SAV")) after_the_pair = true;
        if (after_the_pair && call.what.find(".bmp") != std::string::npos &&
            !call.what.starts_with("open") && !call.what.starts_with("close"))
            picture_calls.push_back(call.what);
    }
    std::vector<std::string> want;
    for (const char* name : picture_files) {
        want.push_back(std::string("examine ") + name);
        want.push_back(std::string("copy ") + name + " " + staging + "/" + name);
        want.push_back(std::string("examine ") + name);
    }
    EXPECT_EQ(picture_calls, want);
}

// The room check counts the pictures as it counts the pair: for the copies
// and the game's next save beside them.
TEST_F(snapshot_pictures, room_check_counts_the_pictures) {
    write_pictures();
    std::uint64_t pictures = 0;
    for (const auto& [name, bytes] : written) pictures += bytes.size();
    const std::uint64_t pair =
        os.read_file("BALDUR.gam").size() + os.read_file("BALDUR.SAV").size();
    os.free_space = 2 * (pair + pictures) + (64ull << 20) - 1;
    EXPECT_EQ(snapshot_now().problem, backup_problem::no_room);
    EXPECT_TRUE(os.calls_starting("copy").empty());
    os.free_space = *os.free_space + 1;
    expect_published_with(snapshot_now(), all_pictures);
}

// An end of the process in the middle of the pictures leaves no backup and
// no staging folder: the pictures staged so far go with it.
TEST_F(snapshot_pictures, end_during_a_picture_leaves_nothing) {
    write_pictures();
    os.copy_ms = 300;
    // The pair from 500 to 1100 ms, then a picture every 300 ms.
    os.end_process_at(os.clock.elapsed_ms() + 1100 + 3 * 300 + 150);
    EXPECT_THROW(snapshot_now(), process_ended);
    EXPECT_EQ(os.calls_starting("copy PORTRT3.bmp").size(), 1u);
    EXPECT_TRUE(folders().empty());
}

// A staging folder an earlier process left with pictures in it is the
// tool's own, and removed whole.
TEST_F(snapshot_pictures, staging_folder_with_pictures_is_removed) {
    fs::create_directory(os.path_of(staging));
    os.write_file_now(staging + "/BALDUR.gam", "gam");
    for (const char* name : picture_files) os.write_file_now(staging + "/" + name, portrait);
    remove_stale_staging_folders(os, os, os, os);
    EXPECT_FALSE(fs::exists(os.path_of(staging)));
}

}  // namespace
}  // namespace quillward::testing
