/*
 * Generates archive entries and a game file from a shape's counts and sizes. Each call seeds one
 * std::mt19937 from its shape and passes it by reference through the helpers, so adding, dropping
 * or moving a draw changes the data that follows. The archive path settles the names, then the
 * sizes, then compresses one entry per name. The game path appends to a single string and writes
 * each offset into its header or record field when the string reaches that point.
 */
#include "support/real_saves.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace quillward::testing {

namespace {

/// Bytes like an area or store file's: fixed-size records of names, small
/// numbers and zero padding, which zlib packs a few times over.
std::string resource_bytes(std::size_t size, std::mt19937& random) {
    static constexpr const char* names[] = {"AR0602", "DOOR01", "TRAP",  "CONTAIN", "ACTOR",
                                            "SCRIPT", "ITEM",   "SPELL", "TRIGGER", "AMBIENT"};
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        // Names have at most seven characters and the random bytes start at index 8 to 15, so a
        // name is never overwritten and a NUL follows it.
        std::string record(32, '\0');
        const char* name = names[random() % std::size(names)];
        record.replace(0, std::char_traits<char>::length(name), name);
        for (std::size_t i = 8 + random() % 8; i < 32; i += 1 + random() % 6)
            record[i] = static_cast<char>(random() % 4 == 0 ? random() : random() % 8);
        out += record;
    }
    // The loop adds whole records, so a size of 100 builds 128 bytes and drops 28.
    out.resize(size);
    return out;
}

/// Inflated sizes spread evenly on a log scale between the measured save's
/// smallest and largest entries, shuffled over the entries.
std::vector<std::size_t> entry_sizes(std::size_t count, double largest, std::mt19937& random) {
    constexpr double smallest = 107;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        // A lone entry would divide by zero here; it takes t = 0 and so the smallest size.
        const double t = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
        // Equal steps of t multiply the size by equal factors: three entries with a largest of
        // 10700 get about 107, 1070 and 10700.
        sizes.push_back(static_cast<std::size_t>(smallest * std::pow(largest / smallest, t)));
    }
    // Unshuffled, the sizes would rise in name order and the world map would always be the
    // largest.
    std::shuffle(sizes.begin(), sizes.end(), random);
    return sizes;
}

}  // namespace

std::vector<archive_entry_fields> real_archive_entries(const archive_shape& shape) {
    std::mt19937 random(shape.seed);
    std::vector<std::string> names;
    char name[16];
    // Ascending: "AR..." before "BAZ..." before "DEFAULT" before "WORLDMAP".
    for (std::uint32_t i = 0; i < shape.areas; ++i) {
        // The last default area, i = 211, gives 11 + 2743 = 2754. A fifth digit would break the
        // ascending order, since "AR10008" sorts before "AR9995".
        std::snprintf(name, sizeof name, "AR%04u.are", 11 + i * 13);
        names.push_back(name);
    }
    for (std::uint32_t i = 0; i < shape.stores; ++i) {
        std::snprintf(name, sizeof name, "BAZ%04u.sto", 1 + i * 3);
        names.push_back(name);
    }
    names.push_back("DEFAULT.toh");
    names.push_back("WORLDMAP.wmp");

    const std::vector<std::size_t> sizes = entry_sizes(names.size(), shape.largest, random);
    std::vector<archive_entry_fields> entries;
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back(archive_entry(names[i], resource_bytes(sizes[i], random), 9));
    return entries;
}

game_file_bytes real_game_file(const game_shape& shape) {
    using namespace game_field;
    constexpr std::size_t global_size = 84, journal_size = 12, familiar_size = 400;
    const std::size_t characters = std::size_t{shape.party} + shape.others;
    // For late_game this is 180 + 9152 + 118020 + 2256 + 400 = 130008, which leaves a room of
    // 188680 for creature data.
    const std::size_t fixed = header_size + characters * character_record_size +
                              shape.globals * global_size + shape.journal * journal_size +
                              familiar_size;
    // Creature data shares out the rest; the last character takes what is
    // left over, so the file has exactly the size asked for.
    const std::size_t room = shape.size > fixed ? shape.size - fixed : 0;
    // The minimum of 8 leaves space for the "CRE V1.0" signature and keeps `length - 8` below from
    // wrapping; when it applies, the file comes out larger than asked.
    const std::size_t creature = characters == 0 ? 0 : std::max<std::size_t>(room / characters, 8);

    game_file_bytes file;
    std::string& out = file.bytes;
    out.assign(header_size, '\0');
    // The signature must have eight characters, or the header changes length and the records no
    // longer start at 0xB4.
    out.replace(0, 8, shape.signature);
    put_little_endian(out, 0x48, 0xFFFFFFFF);

    std::mt19937 random(shape.size);
    // Counts across both calls of characters_of, so the remainder goes to the last character of
    // the whole file.
    std::size_t made = 0;
    auto characters_of = [&](std::size_t offset_field, std::size_t count_field,
                             std::uint32_t count) {
        put_little_endian(out, offset_field,
                          count == 0 ? 0 : static_cast<std::uint32_t>(out.size()));
        put_little_endian(out, count_field, count);
        const std::size_t records = out.size();
        out.append(count * character_record_size, '\0');
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t record = records + i * character_record_size;
            file.characters.push_back(record);
            // With late_game, 26 shares of 7256 bytes make 188656, and the last character gets the
            // other 24, 7280 in all.
            const bool last = ++made == characters;
            const std::size_t length = last && room > creature * characters
                                           ? creature + room - creature * characters
                                           : creature;
            put_little_endian(out, record + 4, static_cast<std::uint32_t>(out.size()));
            put_little_endian(out, record + 8, static_cast<std::uint32_t>(length));
            std::string data = "CRE V1.0" + resource_bytes(length - 8, random);
            out += data;
        }
    };
    characters_of(party_offset, party_count, shape.party);
    characters_of(others_offset, others_count, shape.others);
    auto section = [&](std::size_t offset_field, std::size_t count_field, std::uint32_t count,
                       std::size_t record_size) {
        put_little_endian(out, offset_field, static_cast<std::uint32_t>(out.size()));
        put_little_endian(out, count_field, count);
        out += resource_bytes(count * record_size, random);
    };
    section(globals_offset, globals_count, shape.globals, global_size);
    section(journal_offset, journal_count, shape.journal, journal_size);
    put_little_endian(out, familiar_info_offset, static_cast<std::uint32_t>(out.size()));
    out += resource_bytes(familiar_size, random);
    // The empty sections point at the end of the file, as the game leaves them.
    for (const std::size_t offset_field : {stored_offset, pocket_offset})
        put_little_endian(out, offset_field, static_cast<std::uint32_t>(out.size()));
    return file;
}

}  // namespace quillward::testing
