// The format check on many files made from valid ones, from fixed seeds:
// every cut-off copy of a whole file is caught, a changed length always is,
// and no bytes whatever make the check read outside the file, fail or crash
// (run under the sanitizers too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/format_checks.h"
#include "support/real_saves.h"
#include "support/save_files.h"
#include "watcher/save_format.h"

namespace quillward::testing {
namespace {

using enum format_verdict;

// Makes random archives and game files, alters them, and compares the format check's verdict with
// the one that must follow. Each test that draws at random has its own file_maker, seeded with
// this number plus an offset of 0 to 4, so its files don't depend on which tests ran before it.
// Within a test all draws come from one engine in turn: a draw added or dropped early changes the
// files made after it. The cut tests assert the full file whole first, since broken on a cut
// proves nothing if the file was broken already.
constexpr std::uint32_t seed = 20131117;
constexpr int prefix_files = 12;
constexpr int mutations = 3000;

class file_maker {
public:
    explicit file_maker(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1. n must be at least 1: for 0 the subtraction wraps and any std::size_t
    // could come back, so callers rule out an empty range first.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    std::string data(std::size_t size) {
        std::string out(size, '\0');
        // One draw settles the whole text: it is built either from five byte values, which
        // compresses well, or from all 256, which hardly compresses. The index stops at 6, so the
        // literal's own closing NUL is never taken.
        const bool repetitive = below(2) == 0;
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>(repetitive ? "abcab\0\x01"[below(7)] : below(256));
        return out;
    }

    std::vector<archive_entry_fields> entries(std::size_t largest) {
        // Names in order, as the game writes them, and the world map last.
        std::vector<std::string> names(below(4));
        // Up to three names of 1 to 12 letters from A to V. As the letters stop before W, no name
        // sorts after the world map; equal names can occur and are kept.
        for (std::string& name : names) {
            name.assign(1 + below(12), 'A');
            for (char& c : name) c = static_cast<char>('A' + below(22));
        }
        std::sort(names.begin(), names.end());
        // Added after the sort, so it stays last and the list is never empty. Both spellings must
        // count as the world map, since the tests expect whole for either.
        names.push_back(below(2) ? "WORLDMAP.wmp" : "worldmap.WMP");
        std::vector<archive_entry_fields> out;
        for (const std::string& name : names) {
            const int level = static_cast<int>(below(11)) - 1;
            out.push_back(archive_entry(name, data(below(largest)), level));
        }
        return out;
    }

    game_layout layout() {
        game_layout l;
        l.party = static_cast<std::uint32_t>(below(7));
        l.others = static_cast<std::uint32_t>(1 + below(5));
        l.globals = static_cast<std::uint32_t>(below(20));
        l.journal = static_cast<std::uint32_t>(below(20));
        l.stored_locations = static_cast<std::uint32_t>(below(3));
        l.pocket_locations = static_cast<std::uint32_t>(below(3));
        l.familiar_info = below(2) == 0;
        l.reversed = below(2) == 0;
        return l;
    }

    /// One to three random changes: bits, bytes, 32-bit fields set to values
    /// near the file's edges, cuts, insertions and removals.
    void mutate(std::string& bytes) {
        static constexpr std::uint32_t edges[] = {
            0, 1, 7, 8, 0x160, 0x7FFFFFFF, 0x80000000, 0xCDCDCDCD, 0xFFFFFFF0, 0xFFFFFFFF};
        // A cut or a removal can empty the file before the steps are used up, and below must not
        // be given 0, so emptiness is tested before each step.
        for (std::size_t n = 1 + below(3); n > 0 && !bytes.empty(); --n) {
            const std::size_t at = below(bytes.size());
            switch (below(6)) {
                case 0:
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                    break;
                case 1:
                    bytes[at] = static_cast<char>(below(256));
                    break;
                case 2:
                    if (at + 4 <= bytes.size()) {
                        // Half the values come from the table, half lie within 4 of the file's
                        // present size: 996 to 1004 for 1000 bytes. The test above ensures at
                        // least 4 bytes, so the subtraction cannot go below zero.
                        const std::uint32_t value =
                            below(2) ? edges[below(std::size(edges))]
                                     : static_cast<std::uint32_t>(bytes.size() + below(9) - 4);
                        put_little_endian(bytes, at, value);
                    }
                    break;
                case 3:
                    bytes.resize(at);
                    break;
                case 4:
                    bytes.insert(at, data(1 + below(16)));
                    break;
                default:
                    bytes.erase(at, 1 + below(16));
                    break;
            }
        }
    }

private:
    std::mt19937 random_;
};

TEST(save_format_fuzz, every_cut_of_an_archive_is_broken) {
    file_maker make(seed);
    for (int file = 0; file < prefix_files; ++file) {
        // Entries stay under 1500 bytes because the loop below checks a fresh copy at every
        // length, so the work grows with the square of the file's size.
        const std::vector<archive_entry_fields> entries = make.entries(1500);
        const std::string bytes = archive_file(entries);
        ASSERT_EQ(check_archive(bytes), whole);
        // A cut between two entries is whole by the layout up to there,
        // and lacks the world map.
        for (std::size_t size = 8; size < bytes.size(); ++size)
            ASSERT_EQ(check_archive(bytes.substr(0, size)), broken)
                << "file " << file << " cut to " << size << " of " << bytes.size();
    }
}

TEST(save_format_fuzz, every_cut_of_a_real_shaped_file_is_broken) {
    for (std::uint32_t shape = 0; shape < 4; ++shape) {
        const std::string archive = archive_file(real_archive_entries(
            {.areas = 2 + shape, .stores = shape, .seed = shape, .largest = 4000}));
        ASSERT_EQ(check_archive(archive), whole);
        // Starts at 8, the signature's length: a bare signature must already be judged broken, not
        // left unchecked.
        for (std::size_t size = 8; size < archive.size(); ++size)
            ASSERT_EQ(check_archive(archive.substr(0, size)), broken)
                << "archive " << shape << " cut to " << size << " of " << archive.size();
    }
    for (const game_shape& shape : {early_game, enhanced_game}) {
        const std::string game = real_game_file(shape).bytes;
        ASSERT_EQ(check_game(game), whole);
        for (std::size_t size = 8; size < game.size(); ++size)
            ASSERT_EQ(check_game(game.substr(0, size)), broken)
                << shape.signature << " cut to " << size << " of " << game.size();
    }
}

TEST(save_format_fuzz, every_cut_of_a_game_file_is_broken) {
    file_maker make(seed + 1);
    for (int file = 0; file < prefix_files; ++file) {
        const std::string bytes = game_file(make.layout()).bytes;
        ASSERT_EQ(check_game(bytes), whole);
        for (std::size_t size = 8; size < bytes.size(); ++size)
            ASSERT_EQ(check_game(bytes.substr(0, size)), broken)
                << "file " << file << " cut to " << size << " of " << bytes.size();
    }
}

TEST(save_format_fuzz, any_changed_entry_length_is_broken) {
    file_maker make(seed + 2);
    for (int i = 0; i < mutations / 10; ++i) {
        std::vector<archive_entry_fields> entries = make.entries(20'000);
        archive_entry_fields& entry = entries[make.below(entries.size())];
        // At least 1 and far below 2^32, so the length always ends up different, even when the sum
        // wraps: 100 less 5000 becomes 4294962396.
        const auto delta = static_cast<std::uint32_t>(1 + make.below(0x20000));
        std::uint32_t& length = make.below(2) ? entry.inflated : entry.compressed;
        length = make.below(2) ? length + delta : length - delta;
        ASSERT_EQ(check_archive(archive_file(entries)), broken) << "file " << i;
    }
}

TEST(save_format_fuzz, mutated_files_are_judged_without_reading_outside) {
    file_maker make(seed + 3);
    std::vector<std::string> archives;
    std::vector<std::string> games;
    for (int i = 0; i < 6; ++i) {
        // Six files of each kind here and two more below make the eight that below(8) picks from;
        // change one number and the other must follow.
        archives.push_back(archive_file(make.entries(i % 2 ? 200'000 : 3000)));
        games.push_back(game_file(make.layout()).bytes);
    }
    // And files shaped like the game's own.
    for (std::uint32_t i = 0; i < 2; ++i)
        archives.push_back(archive_file(
            real_archive_entries({.areas = 8, .stores = 2, .seed = i, .largest = 60000})));
    games.push_back(real_game_file(early_game).bytes);
    games.push_back(real_game_file(enhanced_game).bytes);
    for (int i = 0; i < mutations; ++i) {
        for (const bool archive : {true, false}) {
            std::string bytes = (archive ? archives : games)[make.below(8)];
            make.mutate(bytes);
            // The memory source refuses any read past the end: unreadable
            // would mean the check asked for bytes outside the file.
            const format_verdict verdict = archive ? check_archive(bytes) : check_game(bytes);
            // Whole and broken are both allowed, because a change can leave the file valid: a byte
            // may be overwritten with its own value.
            ASSERT_NE(verdict, unreadable) << (archive ? "archive " : "game file ") << i;
            // compare takes only the bytes there are, so a file cut below 8 bytes counts as
            // unsigned instead of throwing.
            const bool signed_ = archive ? bytes.compare(0, 8, "SAV V1.0") == 0
                                         : bytes.compare(0, 8, "GAMEV2.0") == 0 ||
                                               bytes.compare(0, 8, "GAMEV2.1") == 0;
            if (signed_) {
                ASSERT_NE(verdict, not_checked) << i;
            }
        }
    }
}

TEST(save_format_fuzz, noise_after_a_signature_is_broken) {
    file_maker make(seed + 4);
    for (int i = 0; i < mutations / 10; ++i) {
        const std::string noise = make.data(make.below(5000));
        ASSERT_EQ(check_archive("SAV V1.0" + noise), broken) << i;
        ASSERT_EQ(check_game("GAMEV2.0" + noise), broken) << i;
    }
}

}  // namespace
}  // namespace quillward::testing
