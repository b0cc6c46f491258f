// The stand-in games' saves in the game's formats, which the end-to-end and
// pattern tests rest on: every version they complete is whole by the tool's
// own format check, every pause they make inside a file leaves that file
// broken by it (so a backup taken during the pause is refused), and the
// real-shaped saves have the measured files' shape.
#include "stand_in_saves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/save_files.h"
#include "watcher/save_format.h"
#include "watcher/save_pictures.h"

namespace quillward::testing {
namespace {

/// The stand-ins' file operations on a folder in memory, on a clock that
/// only pauses move; at each pause, the file being written as it stands.
class memory_files final : public standin::file_operations {
public:
    struct paused_file {
        std::string name;
        std::string bytes;
    };
    std::map<std::string, std::string> files;
    std::vector<paused_file> pauses;

    std::vector<std::string> opened;  ///< every file opened, in order

    bool open(const char* name, bool, bool in_place) override {
        opened.push_back(name);
        open_ = name;
        if (!in_place) files[open_].clear();
        position_ = 0;
        return true;
    }
    bool write(const char* data, std::size_t size) override {
        std::string& file = files[open_];
        if (file.size() < position_ + size) file.resize(position_ + size);
        file.replace(position_, size, data, size);
        position_ += size;
        return true;
    }
    bool seek(std::uint64_t offset) override {
        position_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool cut() override {
        files[open_].resize(position_);
        return true;
    }
    bool close() override {
        open_.clear();
        return true;
    }
    bool file_time(const char*, std::uint64_t&) override { return false; }
    bool set_time(std::uint64_t) override { return true; }
    bool touch(const char*) override { return true; }
    standin::read_outcome read_all(const char* name, std::string& content) override {
        const auto found = files.find(name);
        if (found == files.end()) return standin::read_outcome::missing;
        content = found->second;
        return standin::read_outcome::read;
    }
    bool remove(const char* name) override {
        files.erase(name);
        return true;
    }
    bool replace(const char* from, const char* to) override {
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    bool sharing_violation() override { return false; }
    unsigned long last_error() override { return 0; }
    void sleep_ms(unsigned long ms) override {
        now_ += ms;
        if (!open_.empty()) pauses.push_back({open_, files[open_]});
    }
    std::int64_t now_ms() override { return now_; }

private:
    std::string open_;
    std::size_t position_ = 0;
    std::int64_t now_ = 1'700'000'000'000;
};

format_verdict verdict_of(const std::string& name, const std::string& bytes) {
    memory_byte_source source(as_bytes(bytes));
    return name == "BALDUR.SAV" ? check_save_archive(source) : check_game_file(source);
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

struct entry_seen {
    std::string name;
    std::uint32_t inflated;
    std::string stream;
};

/// The entries of a whole archive, as they lie one after another.
std::vector<entry_seen> entries_of(const std::string& archive) {
    auto u32 = [&](std::size_t at) { return u32_at(archive, at); };
    std::vector<entry_seen> entries;
    for (std::size_t at = 8; at < archive.size();) {
        const std::uint32_t name_length = u32(at);
        entry_seen entry{archive.substr(at + 4, name_length - 1), u32(at + 4 + name_length), {}};
        const std::uint32_t compressed = u32(at + 8 + name_length);
        entry.stream = archive.substr(at + 12 + name_length, compressed);
        at += 12 + name_length + compressed;
        entries.push_back(std::move(entry));
    }
    return entries;
}

struct stand_in_case {
    const char* name;
    const char* options;     ///< the words after "save"
    std::size_t pauses = 0;  ///< pauses inside a file, each save
    std::string_view signature = "GAMEV2.0";
    std::size_t archive_size = 0;  ///< when not 0, every archive's exact size
    /// The check's verdict on the file at each pause: a stall right after
    /// the truncation leaves it empty, which the check has no opinion on.
    format_verdict at_pause = format_verdict::broken;
};
void PrintTo(const stand_in_case& c, std::ostream* os) { *os << c.name; }
std::string name_of(const ::testing::TestParamInfo<stand_in_case>& info) { return info.param.name; }

class stand_in_formats : public ::testing::TestWithParam<stand_in_case> {};

TEST_P(stand_in_formats, each_version_whole_and_each_pause_inside_a_file_broken) {
    const stand_in_case& c = GetParam();
    standin::save_options options;
    ASSERT_TRUE(standin::parse_save_options(c.options, options));
    memory_files folder;
    standin::save_writer writer(folder);
    // Five saves put the pauses in different entries: the first and the
    // world map among them.
    for (unsigned long number = 1; number <= 5; ++number) {
        folder.pauses.clear();
        ASSERT_TRUE(writer.save(number, options)) << "save " << number;
        for (const char* file : {"BALDUR.SAV", "BALDUR.gam"}) {
            EXPECT_EQ(verdict_of(file, folder.files[file]), format_verdict::whole)
                << file << " of save " << number;
        }
        EXPECT_EQ(std::string_view(folder.files["BALDUR.gam"]).substr(0, 8), c.signature);
        if (c.archive_size != 0) {
            EXPECT_EQ(folder.files["BALDUR.SAV"].size(), c.archive_size);
        }
        const std::vector<entry_seen> entries = entries_of(folder.files["BALDUR.SAV"]);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().name, "WORLDMAP.wmp") << "save " << number;
        EXPECT_EQ(folder.pauses.size(), c.pauses) << "save " << number;
        for (const memory_files::paused_file& paused : folder.pauses) {
            EXPECT_EQ(verdict_of(paused.name, paused.bytes), c.at_pause)
                << paused.name << " of save " << number << " at a pause, " << paused.bytes.size()
                << " bytes";
        }
    }
}

const stand_in_case stand_in_cases[] = {
    {"formats", "format=1 bytes=400000 gambytes=20000"},
    {"signed_2_1", "format=1 v21=1 bytes=200000", 0, "GAMEV2.1"},
    {"one_entry", "format=1 entries=1 bytes=50000"},
    {"two_entries_paused_between", "format=1 entries=2 bytes=50000 betweenpause=100", 1},
    {"paused_inside_an_entry", "format=1 bytes=400000 entrypause=600", 1},
    {"paused_between_entries", "format=1 bytes=400000 betweenpause=600", 1},
    {"paused_inside_the_game_file", "format=1 gambytes=200000 gampause=600", 1},
    // The pattern tests' same-size saves: the entries leave room for the filler.
    {"same_size_in_place", "format=1 bytes=4194304 inplace=1 savsize=1200000 entrypause=700", 1,
     "GAMEV2.0", 1'200'000},
    {"same_size_paused_between", "format=1 bytes=400000 savsize=200000 betweenpause=300", 1,
     "GAMEV2.0", 200'000},
    {"real", "real=1"},
    {"real_2_1_paused_inside_the_game_file", "real=1 v21=1 gampause=1500", 1, "GAMEV2.1"},
    {"real_game_file_first_stalled_between", "real=1 order=gam-first betweenpause=3000", 1},
    {"game_file_stalled_after_truncating", "format=1 gambytes=200000 stall=900", 1, "GAMEV2.0", 0,
     format_verdict::not_checked},
    {"archive_stalled_after_truncating", "format=1 stall=3500 stallfile=sav", 1, "GAMEV2.0", 0,
     format_verdict::not_checked},
};
INSTANTIATE_TEST_SUITE_P(cases, stand_in_formats, ::testing::ValuesIn(stand_in_cases), name_of);

// Rewritten in place at the same size, a file paused inside its write keeps
// the size of its finished versions throughout, the new bytes before the
// pause and the old ones after: neither its size nor, where times are whole
// seconds, its time tells the rewrite is under way. In the formats the check
// finds such a BALDUR.gam whole too (its sections and creatures all lie where
// the header says), so only the system's word on the game's open files can
// keep it from a backup.
TEST(stand_in_in_place, a_file_paused_in_a_same_size_rewrite_looks_finished) {
    struct in_place_case {
        const char* options;
        const char* name;     ///< the file that pauses
        std::size_t pauses;   ///< inside it, each save
        bool whole_at_pause;  ///< by the tool's check, from the second save on
    };
    const in_place_case cases[] = {
        {"format=1 bytes=4194304 gambytes=200000 inplace=1 savsize=1200000 gampause=1500",
         "BALDUR.gam", 1, true},
        {"inplace=1 pieces=4 gampieces=4 span=900", "BALDUR.gam", 3, false},
        {"inplace=1 pieces=4 gampieces=4 span=900", "BALDUR.SAV", 3, false},
    };
    for (const in_place_case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + ", " + c.name);
        standin::save_options options;
        ASSERT_TRUE(standin::parse_save_options(c.options, options));
        memory_files folder;
        standin::save_writer writer(folder);
        ASSERT_TRUE(writer.save(1, options));
        const std::string first = folder.files[c.name];
        for (unsigned long number = 2; number <= 4; ++number) {
            folder.pauses.clear();
            const std::string before = folder.files[c.name];
            ASSERT_TRUE(writer.save(number, options)) << "save " << number;
            const std::string& finished = folder.files[c.name];
            EXPECT_EQ(finished.size(), first.size()) << "save " << number;
            EXPECT_NE(finished, before) << "save " << number;
            std::size_t seen = 0;
            for (const memory_files::paused_file& paused : folder.pauses) {
                if (paused.name != c.name) continue;
                ++seen;
                EXPECT_EQ(paused.bytes.size(), finished.size()) << "save " << number;
                EXPECT_NE(paused.bytes, finished) << "save " << number;
                EXPECT_NE(paused.bytes, before) << "save " << number;
                if (c.whole_at_pause) {
                    EXPECT_EQ(verdict_of(paused.name, paused.bytes), format_verdict::whole)
                        << "save " << number;
                }
            }
            EXPECT_EQ(seen, c.pauses) << "save " << number;
        }
    }
}

TEST(stand_in_real_shape, archive_like_the_measured_one) {
    standin::save_options options;
    ASSERT_TRUE(standin::parse_save_options("real=1", options));
    memory_files folder;
    standin::save_writer writer(folder);
    ASSERT_TRUE(writer.save(7, options));
    const std::string& archive = folder.files["BALDUR.SAV"];
    const std::vector<entry_seen> entries = entries_of(archive);

    ASSERT_EQ(entries.size(), 280u);
    std::map<std::string, int> extensions;
    std::uint32_t smallest = UINT32_MAX, largest = 0;
    for (const entry_seen& entry : entries) {
        ++extensions[entry.name.substr(entry.name.find('.') + 1)];
        smallest = std::min(smallest, entry.inflated);
        largest = std::max(largest, entry.inflated);
        // zlib's highest level, as the game compresses every entry.
        ASSERT_GE(entry.stream.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(entry.stream[0]), 0x78) << entry.name;
        EXPECT_EQ(static_cast<unsigned char>(entry.stream[1]), 0xDA) << entry.name;
    }
    EXPECT_EQ(extensions["are"], 212);
    EXPECT_EQ(extensions["sto"], 66);
    EXPECT_EQ(entries[278].name, "DEFAULT.toh");
    EXPECT_EQ(entries[279].name, "WORLDMAP.wmp");
    EXPECT_EQ(smallest, 107u);
    EXPECT_EQ(largest, 297'000u);
    // The measured archive is 749,656 bytes.
    EXPECT_GT(archive.size(), 650'000u);
    EXPECT_LT(archive.size(), 850'000u);
}

TEST(stand_in_real_shape, game_file_like_the_measured_one) {
    standin::save_options options;
    ASSERT_TRUE(standin::parse_save_options("real=1", options));
    memory_files folder;
    standin::save_writer writer(folder);
    ASSERT_TRUE(writer.save(7, options));
    const std::string& game = folder.files["BALDUR.gam"];
    namespace field = game_field;

    ASSERT_EQ(game.size(), 318'688u);
    EXPECT_EQ(u32_at(game, field::familiar_extra_offset), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(game, field::party_offset), 0xB4u);
    EXPECT_EQ(u32_at(game, field::party_count), 6u);
    EXPECT_EQ(u32_at(game, field::others_offset), 0x15938u);
    EXPECT_EQ(u32_at(game, field::others_count), 20u);
    EXPECT_EQ(u32_at(game, field::globals_count), 1405u);
    EXPECT_EQ(u32_at(game, field::journal_count), 188u);
    // The party's creature data right after its records, and each
    // character's data right after the one before.
    std::uint32_t expected_at = 0xB4 + 6 * 0x160;
    for (std::uint32_t c = 0; c < 26; ++c) {
        if (c == 6) expected_at = 0x15938 + 20 * 0x160;
        const std::size_t record = c < 6 ? 0xB4 + c * 0x160 : 0x15938 + (c - 6) * 0x160;
        EXPECT_EQ(u32_at(game, record + 4), expected_at) << "character " << c;
        EXPECT_EQ(game.substr(expected_at, 8), "CRE V1.0") << "character " << c;
        expected_at += u32_at(game, record + 8);
    }
    // Then the globals, the journal, and the familiar information ending the file.
    EXPECT_EQ(u32_at(game, field::globals_offset), expected_at);
    EXPECT_EQ(u32_at(game, field::journal_offset), expected_at + 1405 * 84);
    EXPECT_EQ(u32_at(game, field::familiar_info_offset), expected_at + 1405 * 84 + 188 * 12);
    EXPECT_EQ(u32_at(game, field::familiar_info_offset) + 400, game.size());
    for (const std::size_t count : {field::stored_count, field::pocket_count})
        EXPECT_EQ(u32_at(game, count), 0u);
    for (const std::size_t offset : {field::stored_offset, field::pocket_offset})
        EXPECT_EQ(u32_at(game, offset), game.size());
}

// With pictures, a save writes the slot's pictures after its pair, the
// save's picture last, each a whole bitmap of the game's kind, new with each
// save.
TEST(stand_in_pictures, written_after_the_pair_the_picture_last) {
    memory_files folder;
    standin::save_writer writer(folder);
    standin::save_options options;
    ASSERT_TRUE(standin::parse_save_options(" format=1 pictures=1", options));
    ASSERT_TRUE(writer.save(1, options));
    const std::map<std::string, std::string> first = folder.files;
    folder.opened.clear();
    ASSERT_TRUE(writer.save(2, options));
    std::vector<std::string> want = {"BALDUR.gam", "BALDUR.SAV"};
    want.insert(want.end(), picture_files.begin(), picture_files.end());
    EXPECT_EQ(folder.opened, want);
    for (const char* name : picture_files) {
        const std::string& bytes = folder.files.at(name);
        memory_byte_source source(as_bytes(bytes));
        EXPECT_TRUE(bitmap_whole(source)) << name;
        EXPECT_EQ(bytes.substr(14, 4), std::string("\x28\0\0\0", 4)) << name;
        EXPECT_NE(bytes, first.at(name)) << name;
    }
    EXPECT_LT(folder.files.at("BALDUR.bmp").size(), 400'000u);
}

}  // namespace
}  // namespace quillward::testing
