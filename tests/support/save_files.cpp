/*
 * Builds both save files as strings. archive_entry makes fields that agree with one another, and
 * archive_file writes whatever the fields hold by then, so a caller can alter them in between.
 * game_file lays out sections and creature data in one string, in either order, noting where each
 * record and creature starts, and fills in the records' offsets and lengths once both are placed.
 */
#include "support/save_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quillward::testing {

// The span views the string's own storage, so the string must outlive it and not be resized
// meanwhile.
std::span<const unsigned char> as_bytes(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::string little_endian(std::uint32_t value) {
    std::string out(4, '\0');
    put_little_endian(out, 0, value);
    return out;
}

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. at() throws if the field runs past
    // the end instead of growing the string.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i) & 0xff);
}

std::string zlib_stream(std::string_view data, int level) {
    // compress2 reads `length as the capacity of `out` and replaces it with the bytes used;
    // compressBound makes the capacity enough for any data of this size.
    uLongf length = compressBound(data.size());
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(length);
    return out;
}

archive_entry_fields archive_entry(std::string_view name, std::string_view data, int level) {
    archive_entry_fields entry;
    entry.name = std::string(name) + '\0';
    // Taken after the NUL is added, so "WORLDMAP.wmp" counts 13.
    entry.name_length = static_cast<std::uint32_t>(entry.name.size());
    entry.stream = zlib_stream(data, level);
    entry.inflated = static_cast<std::uint32_t>(data.size());
    entry.compressed = static_cast<std::uint32_t>(entry.stream.size());
    return entry;
}

archive_entry_fields world_map_entry(std::string_view data, int level) {
    return archive_entry("WORLDMAP.wmp", data, level);
}

std::string archive_file(const std::vector<archive_entry_fields>& entries) {
    std::string out = "SAV V1.0";
    for (const archive_entry_fields& entry : entries) {
        // The length fields are written as stated, without comparing them to the name and stream,
        // so an altered field reaches the file as it is.
        out += little_endian(entry.name_length);
        out += entry.name;
        out += little_endian(entry.inflated);
        out += little_endian(entry.compressed);
        out += entry.stream;
    }
    return out;
}

std::vector<std::size_t> archive_entry_ends(const std::vector<archive_entry_fields>& entries) {
    std::vector<std::size_t> ends;
    std::size_t at = 8;
    for (const archive_entry_fields& entry : entries) {
        // The 12 is the three four-byte fields. Lengths come from the actual strings, so the ends
        // stay right when a stated length was altered. A two-byte name and a 20-byte stream end
        // the first entry at 8 + 12 + 2 + 20 = 42.
        at += 12 + entry.name.size() + entry.stream.size();
        ends.push_back(at);
    }
    return ends;
}

namespace {

struct section_plan {
    std::size_t offset_field;
    std::size_t count_field;  ///< 0 for a section without a count
    std::uint32_t count;
    std::size_t record_size;
};

std::string creature_data(std::size_t index) {
    std::string data = "CRE V1.0";
    // Lengths differ by character, 48, 55, 62 and so on with the signature, and so does the
    // starting letter, so mixed-up creatures can be told apart.
    for (std::size_t i = 0; i < 40 + 7 * index; ++i)
        data += static_cast<char>('a' + (i + index) % 26);
    return data;
}

}  // namespace

game_file_bytes game_file(const game_layout& layout) {
    using namespace game_field;
    game_file_bytes file;
    std::string& out = file.bytes;
    out.assign(header_size, '\0');
    out.replace(0, 8, "GAMEV2.0");

    std::vector<section_plan> sections = {
        {party_offset, party_count, layout.party, character_record_size},
        {others_offset, others_count, layout.others, character_record_size},
        {globals_offset, globals_count, layout.globals, 84},
        {journal_offset, journal_count, layout.journal, 12},
        {stored_offset, stored_count, layout.stored_locations, 12},
        {pocket_offset, pocket_count, layout.pocket_locations, 12},
        {familiar_extra_offset, 0, 1, 24},
    };
    if (layout.familiar_info) sections.push_back({familiar_info_offset, 0, 1, 400});
    if (layout.reversed) std::reverse(sections.begin(), sections.end());

    const std::size_t characters = std::size_t{layout.party} + layout.others;
    // Start of each creature's data, indexed like `characters`: the party first, then the others.
    std::vector<std::size_t> creatures;
    auto place_creatures = [&] {
        for (std::size_t i = 0; i < characters; ++i) {
            creatures.push_back(out.size());
            out += creature_data(i);
        }
    };
    if (layout.reversed) place_creatures();
    for (const section_plan& section : sections) {
        // An empty section keeps offset 0, as the game may leave it.
        const bool empty = section.count == 0;
        put_little_endian(out, section.offset_field,
                          empty ? 0 : static_cast<std::uint32_t>(out.size()));
        // Offset 0 holds the signature, so writing a count for a section without one would
        // overwrite it.
        if (section.count_field != 0) put_little_endian(out, section.count_field, section.count);
        if (section.offset_field == party_offset || section.offset_field == others_offset) {
            for (std::uint32_t i = 0; i < section.count; ++i)
                file.characters.push_back(out.size() + i * section.record_size);
        }
        // Filler runs from 0x40 to 0x7C and is never zero; in character records, the words at +4
        // and +8 are overwritten below.
        for (std::size_t i = 0; i < section.count * section.record_size; ++i)
            out += static_cast<char>(0x40 + i % 61);
    }
    // Party records come before the others' in `characters` whatever the order.
    if (layout.reversed)
        std::rotate(file.characters.begin(), file.characters.begin() + layout.others,
                    file.characters.end());
    if (!layout.reversed) place_creatures();
    // Waits until both records and creatures have their places, since either may come first. The
    // default layout puts records at 180, 532 and 884 and creatures at 1960, 2008 and 2063, for a
    // file of 2125 bytes.
    for (std::size_t i = 0; i < characters; ++i) {
        put_little_endian(out, file.characters[i] + 4, static_cast<std::uint32_t>(creatures[i]));
        put_little_endian(out, file.characters[i] + 8,
                          static_cast<std::uint32_t>(creature_data(i).size()));
    }
    return file;
}

}  // namespace quillward::testing
