// Builders of the game's two save files in memory, for the format check's
// tests, fuzz target and benchmark: a BALDUR.SAV whose entries are real zlib
// streams, a BALDUR.gam with its sections and creature data laid out in any
// order. Each piece can be altered before the file is put together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillward::testing {

/// The bytes as a span for memory_byte_source.
std::span<const unsigned char> as_bytes(const std::string& bytes);

/// The four little-endian bytes of `value`.
std::string little_endian(std::uint32_t value);

/// Overwrites the four bytes at `at` (which must lie inside) with `value`.
void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value);

/// One zlib stream of `data`, compressed at `level` (zlib's 0 to 9, or -1
/// for its default).
std::string zlib_stream(std::string_view data, int level = -1);

/// One entry of a save archive, field by field as it is written.
struct archive_entry_fields {
    std::uint32_t name_length = 0;
    std::string name;  ///< the name's bytes, its NUL included
    std::uint32_t inflated = 0;
    std::uint32_t compressed = 0;
    std::string stream;  ///< the compressed data
};

/// A sound entry: `name` and its NUL, `data` compressed at `level`.
archive_entry_fields archive_entry(std::string_view name, std::string_view data, int level = -1);

/// The world map, the entry the game always writes last, with `data`.
archive_entry_fields world_map_entry(std::string_view data = "world map", int level = 9);

/// "SAV V1.0" and the entries, one after another.
std::string archive_file(const std::vector<archive_entry_fields>& entries);

/// Where each entry ends in archive_file(entries).
std::vector<std::size_t> archive_entry_ends(const std::vector<archive_entry_fields>& entries);

/// How many records each of a game file's counted sections holds, and how
/// they are laid out.
struct game_layout {
    std::uint32_t party = 2;
    std::uint32_t others = 1;  ///< non-party characters
    std::uint32_t globals = 3;
    std::uint32_t journal = 2;
    std::uint32_t stored_locations = 1;
    std::uint32_t pocket_locations = 1;
    bool familiar_info = true;
    /// Creature data first and the sections in reverse order of the header.
    bool reversed = false;
};

/// Header fields of BALDUR.gam.
namespace game_field {
inline constexpr std::size_t party_offset = 0x20, party_count = 0x24;
inline constexpr std::size_t others_offset = 0x30, others_count = 0x34;
inline constexpr std::size_t globals_offset = 0x38, globals_count = 0x3C;
inline constexpr std::size_t familiar_extra_offset = 0x48;
inline constexpr std::size_t journal_count = 0x4C, journal_offset = 0x50;
inline constexpr std::size_t familiar_info_offset = 0x68;
inline constexpr std::size_t stored_offset = 0x6C, stored_count = 0x70;
inline constexpr std::size_t pocket_offset = 0x78, pocket_count = 0x7C;
inline constexpr std::size_t header_size = 0xB4;
inline constexpr std::size_t character_record_size = 0x160;
}  // namespace game_field

/// A whole BALDUR.gam and where its character records are.
struct game_file_bytes {
    std::string bytes;
    std::vector<std::size_t> characters;  ///< each record's offset, party first
};

/// A whole "GAMEV2.0" file laid out as `layout` says. With a character, the
/// file ends with bytes whose length the header states (creature data, or
/// in reverse order the characters' records), so no shorter file is whole.
game_file_bytes game_file(const game_layout& layout);

}  // namespace quillward::testing
