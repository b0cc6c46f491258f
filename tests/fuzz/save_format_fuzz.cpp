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
#include "support/save_files.h"
#include "watcher/save_format.h"

namespace quillward::testing {
namespace {

using enum format_verdict;

constexpr std::uint32_t seed = 20131117;
constexpr int prefix_files = 12;
constexpr int mutations = 3000;

class file_maker {
public:
    explicit file_maker(std::uint32_t seed) : random_(seed) {}

    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    std::string data(std::size_t size) {
        std::string out(size, '\0');
        const bool repetitive = below(2) == 0;
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>(repetitive ? "abcab\0\x01"[below(7)] : below(256));
        return out;
    }

    std::vector<archive_entry_fields> entries(std::size_t largest) {
        std::vector<archive_entry_fields> out;
        const std::size_t count = 1 + below(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string name(1 + below(12), 'A');
            for (char& c : name) c = static_cast<char>('A' + below(26));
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

TEST(save_format_fuzz, every_cut_of_an_archive_short_of_an_entry_end_is_broken) {
    file_maker make(seed);
    for (int file = 0; file < prefix_files; ++file) {
        const std::vector<archive_entry_fields> entries = make.entries(1500);
        const std::string bytes = archive_file(entries);
        const std::vector<std::size_t> ends = archive_entry_ends(entries);
        ASSERT_EQ(check_archive(bytes), whole);
        for (std::size_t size = 8; size < bytes.size(); ++size) {
            // A cut between two entries leaves a smaller whole archive: the
            // one pause no format can show.
            const bool at_an_end = std::find(ends.begin(), ends.end(), size) != ends.end();
            ASSERT_EQ(check_archive(bytes.substr(0, size)), at_an_end ? whole : broken)
                << "file " << file << " cut to " << size << " of " << bytes.size();
        }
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
    for (int i = 0; i < 8; ++i) {
        archives.push_back(archive_file(make.entries(i % 2 ? 200'000 : 3000)));
        games.push_back(game_file(make.layout()).bytes);
    }
    for (int i = 0; i < mutations; ++i) {
        for (const bool archive : {true, false}) {
            std::string bytes = (archive ? archives : games)[make.below(8)];
            make.mutate(bytes);
            // The memory source refuses any read past the end: unreadable
            // would mean the check asked for bytes outside the file.
            const format_verdict verdict = archive ? check_archive(bytes) : check_game(bytes);
            ASSERT_NE(verdict, unreadable) << (archive ? "archive " : "game file ") << i;
            const std::string signature = archive ? "SAV V1.0" : "GAMEV2.0";
            if (bytes.compare(0, 8, signature) == 0) {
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
