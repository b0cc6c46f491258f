// The format check of the two save files: whole files of every shape pass,
// every way a file can be cut short, half written or malformed is broken,
// files of other formats get no opinion, and a failed read is told apart.
#include "watcher/save_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/allocation_hook.h"
#include "support/format_checks.h"
#include "support/real_saves.h"
#include "support/save_files.h"

namespace quillward {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// format_verdict itself; inside `testing` below it would be passed over and failures would not
// print the verdict by name.
void PrintTo(format_verdict verdict, std::ostream* out) {
    // Indexed by the enumerator's numeric value, so the order here must follow the enum's
    // declaration. A verdict added there needs its name here too, or the lookup reads past the
    // array.
    static constexpr const char* names[] = {"whole", "broken", "not_checked", "unreadable"};
    *out << names[static_cast<int>(verdict)];
}

namespace testing {
namespace {

using ::testing::TestWithParam;
using ::testing::ValuesIn;
using enum format_verdict;
namespace field = game_field;

/// Text like an area or store file's: words, numbers, a few repeats.
std::string text_like(std::size_t size, unsigned seed) {
    // These are C strings, so appending "\x01\x00" adds only the byte 0x01: the append stops at
    // the first NUL. The modulus in the loop below has to match the ten entries.
    static constexpr const char* words[] = {"AR0602",    "door", "trap",  "\x01\x00", "STO",
                                            "container", "  ",   "actor", "\xff\x7f", "script"};
    // The standard fixes the output of mt19937 for a given seed, and plain `%` is used on it
    // rather than a distribution, whose results may differ between libraries. One seed therefore
    // gives the same text everywhere.
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) {
        out += words[random() % 10];
        out += static_cast<char>(random() % 256);
    }
    // The loop ends on a whole word plus one byte and may overshoot, so the tail is cut to give
    // exactly `size` bytes. A size of 0 skips the loop and gives an empty string.
    out.resize(size);
    return out;
}

// Keeps the low eight bits of each draw. Deflate finds nothing to shorten in such bytes, so an
// entry made from them stays about `size` bytes long in the archive, which the cases that need a
// long compressed stream rely on.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

/// The game's last entry, which every whole archive ends with.
archive_entry_fields world_map() { return world_map_entry(text_like(700, 9)); }

/// `entries`, then the world map.
std::string archive_of(std::vector<archive_entry_fields> entries) {
    // The list was taken by value, so the caller's own copy stays without the world map. It is
    // added last because an archive with any other final entry is broken.
    entries.push_back(world_map());
    return archive_file(entries);
}

/// Four entries: text, incompressible data longer than both buffers, an
/// empty file and the world map.
std::vector<archive_entry_fields> three_entries() {
    // Tests alter these by position: 0 is the text, 1 the long incompressible entry, 2 the empty
    // one, 3 the world map. The first name is also built into first_data: "AR0602.ARE" is 10
    // characters, 11 with its NUL. Changing the order or that name means changing both.
    return {archive_entry("AR0602.ARE", text_like(5000, 1)),
            archive_entry("AR0602.STO", random_bytes(150'000, 2)), archive_entry("EMPTY.STO", ""),
            world_map()};
}

/// A byte source whose reads fail once they reach `failing_from`.
class failing_source final : public byte_source {
public:
    failing_source(const std::string& bytes, std::uint64_t failing_from)
        : inner_(as_bytes(bytes)), failing_from_(failing_from) {}
    // Still reports the full length, so a checker cannot take the failure for a file that is
    // merely short. That difference separates `unreadable` from `broken`.
    std::uint64_t size() override { return inner_.size(); }
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        // A read fails if even its last byte lies at or past the limit, and one ending exactly
        // there succeeds. With a limit of 9, eight bytes at offset 0 are read, but four bytes at
        // offset 8 would end at 12 and fail.
        if (offset + into.size() > failing_from_) return false;
        return inner_.read_at(offset, into);
    }

private:
    memory_byte_source inner_;
    std::uint64_t failing_from_;
};

// One row of a parameter table. `bytes` is a function so that a file is built when its test runs,
// not for every row while the program's static data is set up.
struct file_case {
    const char* name;
    std::function<std::string()> bytes;
    format_verdict expected;
};

// The name becomes part of the test's own name, so within a table it has to be unique and made of
// letters, digits and underscores.
std::string name_of(const ::testing::TestParamInfo<file_case>& info) { return info.param.name; }

// Without this GoogleTest would dump the object's raw bytes when it lists or reports a parameter.
void PrintTo(const file_case& c, std::ostream* out) { *out << c.name; }

// ---- BALDUR.SAV ---------------------------------------------------------------

/// three_entries() with `change` applied to them before they are put together.
std::string altered_archive(const std::function<void(std::vector<archive_entry_fields>&)>& change) {
    // A fresh set for each call, so no case sees another's change. The lengths are fields apart
    // from the name and the stream: a change to one does not carry over to the other, and a case
    // that lengthens a stream but wants the next entry still found must raise `compressed` itself.
    std::vector<archive_entry_fields> entries = three_entries();
    change(entries);
    return archive_file(entries);
}

std::string whole_archive() { return archive_file(three_entries()); }

// substr() accepts a size past the end and then returns the whole file, so a wrong offset would
// show as a verdict of `whole` and not as an error in the helper.
std::string archive_cut_at(std::size_t size) { return whole_archive().substr(0, size); }

/// Offset of the first entry's data in three_entries()' file.
constexpr std::size_t first_data = 8 + 4 + 11 + 8;

// The rows run whole, broken, not_checked. The cuts count from the layout of the first entry:
// signature in bytes 0 to 7, name length in 8 to 11, name with its NUL in 12 to 22, two lengths in
// 23 to 30, data from 31, which is first_data. So a cut at 10 splits the name length, one at 17
// the name, one at 22 drops only the NUL and one at 28 splits the second length.
const file_case archive_cases[] = {
    {"three_entries", whole_archive, whole},
    {"world_map_alone", [] { return archive_file({world_map()}); }, whole},
    {"world_map_empty", [] { return archive_file({archive_entry("WORLDMAP.wmp", "")}); }, whole},
    {"world_map_in_capitals",
     [] {
         // The world map is known by its name whatever the case of its letters: "worldmap.WMP"
         // serves as well as "WORLDMAP.wmp".
         return archive_file(
             {archive_entry("AR0011.are", "x"), archive_entry("worldmap.WMP", "y")});
     },
     whole},
    {"entry_inflating_far_past_the_buffers",
     [] { return archive_of({archive_entry("BIG.ARE", std::string(1'000'000, 'z'), 9)}); }, whole},
    {"stored_uncompressed_blocks",
     [] { return archive_of({archive_entry("RAW.ARE", text_like(200'000, 3), 0)}); }, whole},
    {"names_ascending_regardless_of_case",
     [] {
         return archive_of({archive_entry("ar0011.ARE", "a"), archive_entry("AR0012.are", "b"),
                            archive_entry("Ar0012.sto", "c")});
     },
     whole},
    {"one_name_twice",
     [] {
         // Names need not be unique; a repeated one is no sign of damage.
         return archive_of({archive_entry("AR0011.are", "a"), archive_entry("AR0011.are", "b")});
     },
     whole},
    {"long_names_alike_in_their_first_32_bytes",
     [] {
         // The names differ only in their 33rd byte, and there they descend from Z to A. Neither a
         // name longer than 32 bytes nor a descending order makes the file broken.
         const std::string stem(32, 'N');
         return archive_of({archive_entry(stem + "Z", "a"), archive_entry(stem + "A", "b")});
     },
     whole},
    {"real_shaped", [] { return archive_file(real_archive_entries()); }, whole},
    {"real_shaped_small",
     [] { return archive_file(real_archive_entries({.areas = 3, .stores = 1, .seed = 7})); },
     whole},
    {"name_with_a_nul_inside",
     [] {
         // The explicit count of 4 takes in A, NUL, B and the literal's own terminator; without it
         // the string would end after "A". Only the last byte of a name has to be NUL, one inside
         // it is accepted.
         return altered_archive([](auto& e) {
             e[0].name = std::string("A\0B", 4);
             e[0].name_length = 4;
         });
     },
     whole},

    {"signature_alone", [] { return std::string("SAV V1.0"); }, broken},
    {"cut_inside_the_name_length", [] { return archive_cut_at(10); }, broken},
    {"cut_inside_the_name", [] { return archive_cut_at(8 + 4 + 5); }, broken},
    {"cut_before_the_name_nul", [] { return archive_cut_at(8 + 4 + 10); }, broken},
    {"cut_inside_the_lengths", [] { return archive_cut_at(first_data - 3); }, broken},
    {"cut_after_the_lengths", [] { return archive_cut_at(first_data); }, broken},
    {"cut_inside_the_first_data", [] { return archive_cut_at(first_data + 20); }, broken},
    {"cut_inside_the_last_data",
     [] { return archive_cut_at(archive_entry_ends(three_entries())[2] - 1); }, broken},
    {"cut_inside_the_next_header",
     [] { return archive_cut_at(archive_entry_ends(three_entries())[1] + 7); }, broken},
    {"placeholder_compressed_length",
     [] {
         // The first entry is whole, so the check has to get past it to the second. There the
         // length reads as 3,452,816,845, far beyond the end of the file.
         return archive_file({archive_entry("A.ARE", "abc"), [] {
                                  archive_entry_fields e =
                                      archive_entry("B.ARE", text_like(900, 4));
                                  e.compressed = 0xCDCDCDCD;
                                  return e;
                              }()});
     },
     broken},
    {"zero_name_length",
     [] {
         // Name and length are emptied together, so the entry after it still starts where
         // expected. The zero itself is refused: even an empty name would need one byte for its
         // NUL.
         return altered_archive([](auto& e) {
             e[1].name_length = 0;
             e[1].name.clear();
         });
     },
     broken},
    {"name_without_its_nul",
     [] { return altered_archive([](auto& e) { e[1].name.back() = 'X'; }); }, broken},
    {"name_length_past_the_end",
     [] { return altered_archive([](auto& e) { e[2].name_length = 0x7FFFFFFF; }); }, broken},
    {"name_length_at_the_limit",
     [] { return altered_archive([](auto& e) { e[2].name_length = 0xFFFFFFFF; }); }, broken},
    {"compressed_length_one_past_the_end",
     [] { return altered_archive([](auto& e) { e[2].compressed += 1; }); }, broken},
    {"compressed_length_short_of_the_stream",
     [] { return altered_archive([](auto& e) { e[0].compressed -= 5; }); }, broken},
    {"stream_inflates_to_fewer_bytes_than_stated",
     [] { return altered_archive([](auto& e) { e[0].inflated += 1; }); }, broken},
    {"stream_inflates_to_more_bytes_than_stated",
     [] { return altered_archive([](auto& e) { e[0].inflated -= 1; }); }, broken},
    {"empty_stream_stated_as_one_byte",
     [] { return altered_archive([](auto& e) { e[2].inflated = 1; }); }, broken},
    {"large_entry_stated_a_buffer_short",
     [] { return altered_archive([](auto& e) { e[1].inflated -= 65'536; }); }, broken},
    {"bad_checksum", [] { return altered_archive([](auto& e) { e[1].stream.back() ^= 1; }); },
     broken},
    {"damaged_deflate_data",
     [] { return altered_archive([](auto& e) { e[0].stream[e[0].stream.size() / 2] ^= 0x55; }); },
     broken},
    {"trailing_bytes_inside_the_compressed_length",
     [] {
         // The stated length grows with the stream, so the next header is still found in its
         // place. Only the three bytes left over after the zlib stream has ended give the entry
         // away.
         return altered_archive([](auto& e) {
             e[0].stream += "xyz";
             e[0].compressed += 3;
         });
     },
     broken},
    {"second_stream_inside_one_entry",
     [] {
         // The second stream inflates to nothing as well, so the inflated length of 0 still holds.
         // Comparing output sizes alone would let this pass; the input left after the first
         // stream's end has to count.
         return altered_archive([](auto& e) {
             e[2].stream += zlib_stream("");
             e[2].compressed = static_cast<std::uint32_t>(e[2].stream.size());
         });
     },
     broken},
    {"no_compressed_data",
     [] {
         // An empty file is still stored as a complete zlib stream, so a compressed length of 0 is
         // broken even where the inflated length is 0 too.
         return altered_archive([](auto& e) {
             e[2].stream.clear();
             e[2].compressed = 0;
         });
     },
     broken},
    {"raw_deflate_without_the_zlib_wrapper",
     [] {
         return altered_archive([](auto& e) {
             // The zlib wrapper is a two-byte header and a four-byte checksum at the end: skipping
             // 2 and keeping size - 6 leaves the bare deflate data.
             e[0].stream = e[0].stream.substr(2, e[0].stream.size() - 6);
             e[0].compressed = static_cast<std::uint32_t>(e[0].stream.size());
         });
     },
     broken},
    {"stream_asking_for_a_dictionary",
     [] {
         return altered_archive([](auto& e) {
             // FDICT set, the header's check bits fixed up, a dictionary id.
             std::string& s = e[0].stream;
             // Sets the dictionary bit 0x20 and clears the low five bits, which hold the header's
             // check value and must be worked out again.
             s[1] = static_cast<char>((s[1] | 0x20) & 0xE0);
             const unsigned check =
                 (static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
             // The two header bytes, read as a big-endian number, must be a multiple of 31. For a
             // header of 78 9C the line above leaves 78 A0, which is 30880 with remainder 4;
             // adding 27 gives 78 BB, or 30907, which is 31 * 997. Without this the stream would
             // be refused for its header and never reach the request for a dictionary.
             s[1] = static_cast<char>(static_cast<unsigned char>(s[1]) + (31 - check % 31) % 31);
             // The dictionary id stands directly after the two header bytes. None of its bytes may
             // be zero here, as the literal is inserted as a C string.
             s.insert(2, "\x01\x02\x03\x04");
             e[0].compressed += 4;
         });
     },
     broken},
    {"without_the_world_map",
     [] {
         // Both entries are sound in themselves; only the missing last entry makes the file
         // broken.
         return archive_file({archive_entry("AR0011.are", "a"), archive_entry("DEFAULT.toh", "b")});
     },
     broken},
    {"world_map_not_last",
     [] {
         // A world map somewhere in the file is not enough, it has to be the final entry. The
         // layout check further down calls this same file whole.
         return archive_file(
             {archive_entry("AR0011.are", "a"), world_map(), archive_entry("ZZ0001.are", "b")});
     },
     broken},
    {"names_in_any_order_before_the_world_map",
     [] {
         // Only the last place is fixed. The entries before it may stand in any order.
         return archive_of({archive_entry("ZZ0001.are", "a"), archive_entry("AR0011.are", "b"),
                            archive_entry("AR_100.are", "c")});
     },
     whole},
    {"single_entry_that_is_no_world_map", [] { return archive_file({archive_entry("X", "")}); },
     broken},
    {"trailing_bytes_after_the_last_entry", [] { return whole_archive() + "abc"; }, broken},
    {"trailing_zeros_after_the_last_entry", [] { return whole_archive() + std::string(16, '\0'); },
     broken},

    {"empty_file", [] { return std::string(); }, not_checked},
    {"shorter_than_the_signature", [] { return std::string("SAV V1."); }, not_checked},
    {"another_version", [] { return "SAV V2.0" + whole_archive().substr(8); }, not_checked},
    {"stand_in_text", [] { return std::string("saved at 22:49:30\n"); }, not_checked},
    {"game_file_signature", [] { return std::string("GAMEV2.0") + std::string(300, 'x'); },
     not_checked},
};

// An empty fixture, there to give the table a suite of its own; a single row can then be run by a
// name such as cases/archive_check.verdict/three_entries.
class archive_check : public TestWithParam<file_case> {};

TEST_P(archive_check, verdict) {
    EXPECT_EQ(check_archive(GetParam().bytes()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(cases, archive_check, ValuesIn(archive_cases), name_of);

TEST(archive_check_real_shape, every_cut_between_two_entries_is_broken) {
    // A game stalled between two entries leaves a file whole by the layout
    // up to there: only the missing world map tells.
    const std::vector<archive_entry_fields> entries = real_archive_entries();
    const std::string bytes = archive_file(entries);
    // ends[i] is the offset just past entry i, so a cut there leaves entries 0 to i complete and
    // nothing after them.
    const std::vector<std::size_t> ends = archive_entry_ends(entries);
    // Pins the size of the real-shaped archive, so that the loop below cannot quietly run over a
    // few entries or none. ASSERT stops the test before it does.
    ASSERT_EQ(ends.size(), 280u);
    // Stops one short of the last entry, whose end is the end of the file: 280 entries give 279
    // cuts. The uncut file is checked after the loop.
    for (std::size_t i = 0; i + 1 < ends.size(); ++i)
        EXPECT_EQ(check_archive(bytes.substr(0, ends[i])), broken) << "cut after entry " << i;
    EXPECT_EQ(check_archive(bytes), whole);
}

// By its layout alone, an archive that lacks only the world map at its end
// is whole: cut between two entries, or with an entry after the world map.
// Anything cut inside an entry, or with bytes after its last, is not.
TEST(archive_layout, whole_where_only_the_world_map_at_its_end_is_missing) {
    const std::vector<archive_entry_fields> entries = real_archive_entries();
    const std::string bytes = archive_file(entries);
    const std::vector<std::size_t> ends = archive_entry_ends(entries);
    const auto layout = [](const std::string& file) {
        memory_byte_source source(as_bytes(file));
        return check_archive_layout(source);
    };
    // Unlike the loop in the test above, this one takes in the last entry as well, since the full
    // archive must be whole by layout too.
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(layout(bytes.substr(0, ends[i])), whole) << "cut after entry " << i;
        // A zlib stream ends with a four-byte checksum, so dropping three bytes cuts into the
        // entry's own data however small the entry is.
        EXPECT_EQ(layout(bytes.substr(0, ends[i] - 3)), broken) << "cut inside entry " << i;
    }
    EXPECT_EQ(layout(archive_file({archive_entry("AR0011.are", "a"), world_map(),
                                   archive_entry("ZZ0001.are", "b")})),
              whole);
    EXPECT_EQ(layout(bytes + "abc"), broken);
    // The layout needs at least one entry: a bare signature is broken here too, although nothing
    // in it is cut.
    EXPECT_EQ(layout("SAV V1.0"), broken);
    EXPECT_EQ(layout("saved at 22:49:30\n"), not_checked);
}

TEST(archive_check_reads, failed_read_anywhere_is_unreadable) {
    const std::string bytes = whole_archive();
    // The offset ends[0] + 100'000 lies inside the second entry only because its 150,000 random
    // bytes do not compress. With text there it could fall in a later entry or past the end of the
    // file.
    const std::vector<std::size_t> ends = archive_entry_ends(three_entries());
    // In the signature, a name length, a name, the lengths, the first data,
    // the long entry's later buffer, the last byte.
    for (std::uint64_t failing_from :
         {std::size_t{0}, std::size_t{9}, std::size_t{15}, first_data - 1, first_data + 10,
          ends[0] + 100'000, bytes.size() - 1}) {
        failing_source source(bytes, failing_from);
        // The same file cut at some of these places would be broken. A read that fails says
        // nothing about the save, so it must not be reported as damage.
        EXPECT_EQ(check_save_archive(source), unreadable) << "reads failing from " << failing_from;
    }
}

/// Counts the bytes read through it.
class counting_source final : public byte_source {
public:
    explicit counting_source(const std::string& bytes) : inner_(as_bytes(bytes)) {}
    std::uint64_t size() override { return inner_.size(); }
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        // Counts the bytes asked for, whether or not the read succeeds, and counts bytes read
        // twice both times.
        read += into.size();
        return inner_.read_at(offset, into);
    }
    std::uint64_t read = 0;

private:
    memory_byte_source inner_;
};

TEST(archive_check_reads, stops_at_the_first_buffer_past_the_stated_length) {
    std::vector<archive_entry_fields> entries = {
        archive_entry("BIG", random_bytes(2'000'000, 6), 0)};
    // At level 0 the data is stored, not compressed, so the stream is about 2,000,000 bytes long
    // while the entry claims to inflate to 100.
    entries[0].inflated = 100;
    const std::string bytes = archive_file(entries);
    counting_source source(bytes);
    EXPECT_EQ(check_save_archive(source), broken);
    // The verdict alone would also hold for a checker that read the whole stream; this bound is
    // what proves the early stop. Signature 8, name length 4, "BIG" with its NUL 4 and the two
    // lengths 8 make 24 bytes, and two buffers of data may follow.
    EXPECT_LE(source.read, 8 + 4 + 4 + 8 + 2 * archive_check_buffer_size);
}

TEST(archive_check_reads, refused_inflater_memory_is_unreadable) {
    if (!allocation_hook_active()) GTEST_SKIP() << "no allocation hook under the sanitizer";
    // Built before the guard exists, so that the allocations of the test file itself are not the
    // ones refused.
    const std::string bytes = whole_archive();
    // Refuses the first, the second and the third allocation in turn. The test below bounds a
    // check at three, so a checker that came to need more would want more rounds here.
    for (std::uint64_t allowed = 0; allowed < 3; ++allowed) {
        allocation_failure_guard guard(allowed);
        EXPECT_EQ(check_archive(bytes), unreadable) << allowed << " allocations allowed";
    }
}

TEST(archive_check_reads, allocations_do_not_grow_with_the_file) {
    if (!allocation_hook_active()) GTEST_SKIP() << "no allocation hook under the sanitizer";
    // One entry longer than the buffers (a stream inflated in one call may
    // leave zlib's window unallocated), then forty of them.
    const std::string small = archive_of({archive_entry("A.ARE", text_like(200'000, 5))});
    std::vector<archive_entry_fields> many;
    // The index serves as seed as well, so the forty entries differ in content as they do in name,
    // from AR100 to AR139.
    for (int i = 0; i < 40; ++i)
        many.push_back(archive_entry("AR" + std::to_string(100 + i), text_like(200'000, i)));
    const std::string large = archive_of(many);

    auto allocations = [](const std::string& bytes) {
        // The files exist already when counting starts, so only the check is measured, along with
        // whatever the expectation around it may allocate.
        const std::uint64_t before = allocation_count();
        EXPECT_EQ(check_archive(bytes), whole);
        return allocation_count() - before;
    };
    // Equal counts for one entry and for forty show that the buffers and the zlib state are used
    // again from entry to entry. Comparing with a bound alone would miss a small growth.
    EXPECT_EQ(allocations(small), allocations(large));
    EXPECT_LE(allocations(small), 3u);  // the buffers, zlib's state and its window
}

// ---- BALDUR.gam ---------------------------------------------------------------

std::string game_with(const game_layout& layout) { return game_file(layout).bytes; }

std::string whole_game() { return game_with({}); }

/// The default game file with one header or record field set to `value`.
std::string game_field_set(std::size_t at, std::uint32_t value) {
    std::string bytes = whole_game();
    // Overwrites in place, so the file keeps its length and every other offset in it stays valid.
    put_little_endian(bytes, at, value);
    return bytes;
}

/// The default game file with field `at_in_record` of character `index`'s record set.
std::string character_field_set(std::size_t index, std::size_t at_in_record, std::uint32_t value) {
    game_file_bytes file = game_file({});
    // `characters` holds where each character's record starts. In a record, field 4 is the offset
    // of the creature data and field 8 its size. at() throws for an index the default file does
    // not have.
    put_little_endian(file.bytes, file.characters.at(index) + at_in_record, value);
    return file.bytes;
}

// Offset of a character's creature data, read back from the record. It holds for the default file
// only, so callers must pair it with bytes built by whole_game() or game_file({}).
std::size_t creature_of(std::size_t index) {
    const game_file_bytes file = game_file({});
    const std::string& b = file.bytes;
    const std::size_t at = file.characters.at(index) + 4;
    // Three bytes are enough for an offset below 16,777,216. The casts matter: where char is
    // signed, a byte of 0x80 or more would otherwise spread its sign over the higher bits.
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16;
}

// A section's offset counts only if the section has entries: with a count of 0 it may point
// anywhere. The overflow rows require sums wider than 32 bits. A section at 0xFFFFFF00 that is
// 0x100 bytes long would wrap to an end of 0 and seem to lie inside the file.
const file_case game_cases[] = {
    {"party_and_others", whole_game, whole},
    {"sections_in_reverse_order", [] { return game_with({.reversed = true}); }, whole},
    {"no_party_and_no_others", [] { return game_with({.party = 0, .others = 0}); }, whole},
    {"no_party_in_reverse_order", [] { return game_with({.party = 0, .reversed = true}); }, whole},
    {"everything_empty",
     [] {
         return game_with({.party = 0,
                           .others = 0,
                           .globals = 0,
                           .journal = 0,
                           .stored_locations = 0,
                           .pocket_locations = 0,
                           .familiar_info = false});
     },
     whole},
    {"many_characters", [] { return game_with({.party = 6, .others = 40}); }, whole},
    {"empty_section_pointing_inside",
     [] {
         std::string bytes = game_with({.journal = 0});
         put_little_endian(bytes, field::journal_offset, 0x100);
         return bytes;
     },
     whole},
    {"word_at_0x48_all_ones", [] { return game_field_set(0x48, 0xFFFFFFFF); }, whole},
    {"word_at_0x48_past_the_end",
     [] {
         // The word at 0x48 is not held against the file, even when as an offset it would lie one
         // past the end.
         std::string bytes = whole_game();
         put_little_endian(bytes, 0x48, static_cast<std::uint32_t>(bytes.size() + 1));
         return bytes;
     },
     whole},
    {"empty_section_pointing_past_the_end",
     [] {
         std::string bytes = game_with({.journal = 0});
         put_little_endian(bytes, field::journal_offset, 0x7FFFFFFF);
         return bytes;
     },
     whole},
    {"empty_sections_pointing_at_the_end",
     [] {
         // An offset equal to the file's size points at no byte, which is fine for a section
         // without entries. The same offset with a count above 0 is among the broken rows.
         std::string bytes = game_with({.stored_locations = 0, .pocket_locations = 0});
         for (const std::size_t at : {field::stored_offset, field::pocket_offset})
             put_little_endian(bytes, at, static_cast<std::uint32_t>(bytes.size()));
         return bytes;
     },
     whole},
    {"enhanced_edition_signature", [] { return "GAMEV2.1" + whole_game().substr(8); }, whole},
    {"real_shaped_late_game", [] { return real_game_file(late_game).bytes; }, whole},
    {"real_shaped_early_game", [] { return real_game_file(early_game).bytes; }, whole},
    {"real_shaped_enhanced_edition", [] { return real_game_file(enhanced_game).bytes; }, whole},
    {"creature_data_shared_by_two_characters",
     [] { return character_field_set(1, 4, static_cast<std::uint32_t>(creature_of(0))); }, whole},

    {"signature_alone", [] { return std::string("GAMEV2.0"); }, broken},
    {"cut_inside_the_header", [] { return whole_game().substr(0, 0x70); }, broken},
    {"header_one_byte_short", [] { return whole_game().substr(0, field::header_size - 1); },
     broken},
    {"cut_inside_the_creature_data",
     [] {
         // In the default order the creature data comes last, so losing a single byte already
         // leaves it incomplete.
         const std::string bytes = whole_game();
         return bytes.substr(0, bytes.size() - 1);
     },
     broken},
    {"cut_inside_the_records",
     [] {
         // Reversed, the records end the file, so these 256 bytes come out of them and not out of
         // the creature data.
         const std::string bytes = game_with({.reversed = true});
         return bytes.substr(0, bytes.size() - 0x100);
     },
     broken},
    {"party_past_the_end", [] { return game_field_set(field::party_count, 100); }, broken},
    {"offset_plus_size_overflows_32_bits",
     [] { return game_field_set(field::party_offset, 0xFFFFFF00); }, broken},
    {"count_times_size_overflows_32_bits",
     [] { return game_field_set(field::others_count, 0x00BA2E8C); }, broken},
    {"largest_count", [] { return game_field_set(field::globals_count, 0xFFFFFFFF); }, broken},
    {"journal_past_the_end", [] { return game_field_set(field::journal_count, 0x10000); }, broken},
    {"stored_locations_past_the_end",
     [] { return game_field_set(field::stored_offset, 0xFFFFFFF8); }, broken},
    {"pocket_locations_past_the_end",
     [] { return game_field_set(field::pocket_count, 0x01000000); }, broken},
    {"familiar_info_past_the_end",
     [] {
         std::string bytes = whole_game();
         // Leaves 399 bytes between the offset and the end of the file, which is too few for this
         // section.
         put_little_endian(bytes, field::familiar_info_offset,
                           static_cast<std::uint32_t>(bytes.size() - 399));
         return bytes;
     },
     broken},
    {"enhanced_edition_cut_inside_the_creature_data",
     [] {
         const std::string bytes = real_game_file(enhanced_game).bytes;
         return bytes.substr(0, bytes.size() / 2);
     },
     broken},
    {"counted_section_pointing_at_the_end",
     [] {
         // The journal keeps its entries here, and that alone separates this row from the accepted
         // one whose empty sections point at the end.
         std::string bytes = whole_game();
         put_little_endian(bytes, field::journal_offset, static_cast<std::uint32_t>(bytes.size()));
         return bytes;
     },
     broken},
    {"creature_data_past_the_end", [] { return character_field_set(2, 8, 0x10000); }, broken},
    {"creature_offset_past_the_end", [] { return character_field_set(0, 4, 0x10000); }, broken},
    {"creature_offset_plus_size_overflows_32_bits",
     [] { return character_field_set(1, 4, 0xFFFFFFF0); }, broken},
    {"creature_data_shorter_than_its_signature", [] { return character_field_set(0, 8, 7); },
     broken},
    {"creature_data_without_its_signature",
     [] {
         std::string bytes = whole_game();
         // Changes one byte inside the signature and leaves the record's offset and size right, so
         // the check has to look at the creature data itself to notice.
         bytes[creature_of(2) + 4] = 'X';
         return bytes;
     },
     broken},
    {"creature_offset_of_zero", [] { return character_field_set(0, 4, 0); }, broken},

    {"empty_file", [] { return std::string(); }, not_checked},
    {"shorter_than_the_signature", [] { return std::string("GAMEV2"); }, not_checked},
    {"other_engine_versions", [] { return "GAMEV1.1" + whole_game().substr(8); }, not_checked},
    {"a_later_version", [] { return "GAMEV2.2" + whole_game().substr(8); }, not_checked},
    {"stand_in_text", [] { return std::string("saved at 22:49:30\n"); }, not_checked},
    {"archive_signature", [] { return std::string("SAV V1.0"); }, not_checked},
};

class game_check : public TestWithParam<file_case> {};

TEST_P(game_check, verdict) { EXPECT_EQ(check_game(GetParam().bytes()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(cases, game_check, ValuesIn(game_cases), name_of);

TEST(game_check_real_shape, every_cut_is_broken) {
    // The game's file ends with something its header counts, so no shorter
    // file is whole, whichever signature it carries.
    for (const game_shape& shape : {late_game, early_game, enhanced_game}) {
        const std::string bytes = real_game_file(shape).bytes;
        // A builder that gave another size than the shape states would make the cuts below prove
        // less than they claim, so the test stops here.
        ASSERT_EQ(bytes.size(), shape.size);
        ASSERT_EQ(check_game(bytes), whole) << shape.signature;
        // Starts at 8 because a file shorter than its signature is not_checked, not broken.
        for (std::size_t size = 8; size < bytes.size(); ++size) {
            // Takes a view of the first `size` bytes and not a substr() copy, since the loop tries
            // every length up to the full file.
            memory_byte_source cut(as_bytes(bytes).first(size));
            if (check_game_file(cut) != broken) {
                // Reports the first wrong cut and leaves only the inner loop: one fault does not
                // flood the output, and the other shapes are still tried.
                ADD_FAILURE() << shape.signature << " cut at " << size << " is not broken";
                break;
            }
        }
    }
}

TEST(game_check_reads, failed_read_anywhere_is_unreadable) {
    // The same default layout that creature_of() builds for itself, so the offset it returns below
    // fits these bytes. The record position, 6 bytes in, falls in the middle of the creature
    // offset field, which takes up bytes 4 to 7.
    const game_file_bytes file = game_file({});
    // In the signature, the header, a character record, the last creature data.
    for (std::uint64_t failing_from :
         {std::size_t{0}, std::size_t{0x40}, file.characters[1] + 6, creature_of(2) + 4}) {
        failing_source source(file.bytes, failing_from);
        EXPECT_EQ(check_game_file(source), unreadable) << "reads failing from " << failing_from;
    }
}

}  // namespace
}  // namespace testing
}  // namespace quillward
