#include "watcher/save_format.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace quillward {

std::uint64_t memory_byte_source::size() { return bytes_.size(); }

bool memory_byte_source::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
}

namespace {

using signature = unsigned char[8];
constexpr signature archive_signature = {'S', 'A', 'V', ' ', 'V', '1', '.', '0'};
constexpr signature game_signatures[] = {{'G', 'A', 'M', 'E', 'V', '2', '.', '0'},
                                         {'G', 'A', 'M', 'E', 'V', '2', '.', '1'}};
constexpr signature creature_signature = {'C', 'R', 'E', ' ', 'V', '1', '.', '0'};

static_assert(sizeof(uInt) >= 4, "a buffer's length must fit zlib's counts");

std::uint32_t little_endian_32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

/// True when `length` bytes from `offset` lie inside a file of `size` bytes;
/// never overflows, whatever the three values.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return length <= size && offset <= size - length;
}

/// whole when the file begins with one of `expected`, not_checked when it
/// is shorter than a signature or begins otherwise, unreadable when the
/// beginning cannot be read.
format_verdict signed_as(byte_source& file, std::uint64_t size,
                         std::span<const signature> expected) {
    unsigned char found[sizeof(signature)];
    if (size < sizeof found) return format_verdict::not_checked;
    if (!file.read_at(0, found)) return format_verdict::unreadable;
    for (const signature& one : expected)
        if (std::memcmp(found, one, sizeof found) == 0) return format_verdict::whole;
    return format_verdict::not_checked;
}

// ---- BALDUR.SAV -------------------------------------------------------------

// zlib's memory comes through operator new, so that it is counted and can be
// refused like the tool's own; a refusal reaches zlib as a null pointer.
voidpf zlib_allocate(voidpf, uInt items, uInt size) {
    // Both are 32-bit, so their product fits in 64 bits.
    return ::operator new(static_cast<std::size_t>(std::uint64_t{items} * size), std::nothrow);
}

void zlib_release(voidpf, voidpf address) { ::operator delete(address); }

/// One inflate stream and its two buffers, kept for all of a file's entries.
struct inflater {
    z_stream stream{};
    bool started = false;
    unsigned char in[archive_check_buffer_size];
    unsigned char out[archive_check_buffer_size];

    inflater() = default;
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
    ~inflater() {
        if (started) inflateEnd(&stream);
    }

    bool start() {
        stream.zalloc = zlib_allocate;
        stream.zfree = zlib_release;
        stream.opaque = nullptr;
        started = inflateInit(&stream) == Z_OK;
        return started;
    }
};

/// As much of an entry's name as is compared with the world map's: the
/// game's names are a few letters, a dot and an extension.
constexpr std::size_t compared_name_length = 32;

/// An entry's name for the comparison: its first bytes (up to its NUL or
/// compared_name_length), in lower case, since the game keeps each name's
/// case as it was given.
struct entry_name {
    std::array<unsigned char, compared_name_length> bytes{};
    std::size_t length = 0;
};

/// The extension of the game's world map (WORLDMAP.wmp; a campaign may name
/// its own), the last entry of every whole archive it writes.
constexpr std::string_view world_map_extension = ".wmp";

/// Where an entry's compressed data lies and what its header says of it.
struct archive_entry {
    std::uint64_t data_offset = 0;  ///< inside the file, as is data_offset + compressed
    std::uint32_t inflated = 0;     ///< the stated length once inflated
    std::uint32_t compressed = 0;   ///< the stated length of the compressed data
    entry_name name;
};

/// Reads the header of the entry at `offset` (< size) into `entry`: whole
/// when it and the compressed data it states lie inside the file and the
/// name is sound, else broken (or unreadable).
format_verdict read_entry_header(byte_source& file, std::uint64_t offset, std::uint64_t size,
                                 archive_entry& entry) {
    unsigned char field[9];
    if (!inside(offset, 4, size)) return format_verdict::broken;
    if (!file.read_at(offset, std::span(field, 4))) return format_verdict::unreadable;
    const std::uint32_t name_length = little_endian_32(field);
    const std::uint64_t name_offset = offset + 4;
    // The name, then the two lengths after it.
    if (name_length == 0 || !inside(name_offset, std::uint64_t{name_length} + 8, size))
        return format_verdict::broken;
    // The name's last byte and the two lengths, in one read.
    if (!file.read_at(name_offset + name_length - 1, field)) return format_verdict::unreadable;
    if (field[0] != 0) return format_verdict::broken;
    entry.name.length = std::min<std::size_t>(name_length - 1, compared_name_length);
    if (!file.read_at(name_offset, std::span(entry.name.bytes.data(), entry.name.length)))
        return format_verdict::unreadable;
    for (std::size_t i = 0; i < entry.name.length; ++i) {
        unsigned char& c = entry.name.bytes[i];
        if (c == 0) {
            entry.name.length = i;
            break;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    }
    entry.inflated = little_endian_32(field + 1);
    entry.compressed = little_endian_32(field + 5);
    entry.data_offset = name_offset + name_length + 8;
    if (!inside(entry.data_offset, entry.compressed, size)) return format_verdict::broken;
    return format_verdict::whole;
}

/// Inflates the entry's compressed data: whole when it is exactly one zlib
/// stream, ending with its last byte, whose checksum holds and which
/// inflates to exactly the stated length.
format_verdict inflate_entry(byte_source& file, inflater& z, const archive_entry& entry) {
    z_stream& stream = z.stream;
    if (inflateReset(&stream) != Z_OK) return format_verdict::unreadable;
    std::uint64_t offset = entry.data_offset;
    std::uint64_t unread = entry.compressed;  // compressed bytes not yet in the buffer
    std::uint64_t produced = 0;               // inflated bytes so far, <= entry.inflated
    stream.avail_in = 0;
    for (;;) {
        if (stream.avail_in == 0 && unread > 0) {
            const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(unread, sizeof z.in));
            if (!file.read_at(offset, std::span(z.in, chunk))) return format_verdict::unreadable;
            offset += chunk;
            unread -= chunk;
            stream.next_in = z.in;
            stream.avail_in = chunk;
        }
        stream.next_out = z.out;
        stream.avail_out = sizeof z.out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += sizeof z.out - stream.avail_out;
        if (produced > entry.inflated) return format_verdict::broken;
        if (result == Z_STREAM_END) break;
        if (result == Z_MEM_ERROR) return format_verdict::unreadable;
        // Z_DATA_ERROR is bad data or a bad checksum; Z_BUF_ERROR, since
        // input is refilled before every call and the output buffer is
        // empty, is a stream that stops before its end; Z_NEED_DICT a
        // dictionary no save has.
        if (result != Z_OK) return format_verdict::broken;
    }
    // Compressed bytes left after the stream's end are not part of it.
    if (stream.avail_in != 0 || unread != 0) return format_verdict::broken;
    return produced == entry.inflated ? format_verdict::whole : format_verdict::broken;
}

// ---- BALDUR.gam -------------------------------------------------------------

constexpr std::uint64_t game_header_size = 0xB4;
constexpr std::uint64_t character_record_size = 0x160;

/// A section the header gives an offset and a count for.
struct counted_section {
    unsigned offset_at;  ///< where in the header its offset is
    unsigned count_at;   ///< where in the header its count is
    std::uint64_t record_size;
};

constexpr counted_section party_members = {0x20, 0x24, character_record_size};
constexpr counted_section other_characters = {0x30, 0x34, character_record_size};
constexpr counted_section counted_sections[] = {
    party_members,    other_characters, {0x38, 0x3C, 84},  // global variables
    {0x50, 0x4C, 12},                                      // journal entries
    {0x6C, 0x70, 12},                                      // stored locations
    {0x78, 0x7C, 12},                                      // pocket-plane locations
};
constexpr unsigned familiar_info_offset_at = 0x68;
constexpr std::uint64_t familiar_info_size = 400;

/// Whole when every character's creature data in `section` (itself inside
/// the file) lies inside the file and begins with its signature.
format_verdict check_characters(byte_source& file, std::uint64_t size, const unsigned char* header,
                                const counted_section& section) {
    const std::uint64_t first = little_endian_32(header + section.offset_at);
    const std::uint32_t count = little_endian_32(header + section.count_at);
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char field[8];
        if (!file.read_at(first + i * character_record_size + 4, field))
            return format_verdict::unreadable;
        const std::uint64_t creature = little_endian_32(field);
        const std::uint64_t creature_size = little_endian_32(field + 4);
        if (creature_size < sizeof(signature) || !inside(creature, creature_size, size))
            return format_verdict::broken;
        unsigned char found[sizeof(signature)];
        if (!file.read_at(creature, found)) return format_verdict::unreadable;
        if (std::memcmp(found, creature_signature, sizeof found) != 0)
            return format_verdict::broken;
    }
    return format_verdict::whole;
}

/// True when every section the header counts ends inside the file. An
/// offset means something only where its count says there is a record: the
/// game leaves an empty section's offset at 0 or at the end of the file.
/// (The word at 0x48 is no offset at all, whatever one description of the
/// format says: the game's own files hold 0xFFFFFFFF there.)
bool sections_inside(const unsigned char* header, std::uint64_t size) {
    for (const counted_section& section : counted_sections) {
        const std::uint64_t offset = little_endian_32(header + section.offset_at);
        const std::uint64_t count = little_endian_32(header + section.count_at);
        // At most 2^32 x 0x160: no overflow in 64 bits.
        if (count != 0 && !inside(offset, count * section.record_size, size)) return false;
    }
    const std::uint64_t familiar_info = little_endian_32(header + familiar_info_offset_at);
    return familiar_info == 0 || inside(familiar_info, familiar_info_size, size);
}

/// The archive by its layout: every entry whole, one after another to the
/// very end of the file; `last` gets the last entry's name.
format_verdict archive_layout(byte_source& file, entry_name& last) {
    const std::uint64_t size = file.size();
    const format_verdict signed_ = signed_as(file, size, std::span(&archive_signature, 1));
    if (signed_ != format_verdict::whole) return signed_;
    if (size == sizeof(signature)) return format_verdict::broken;

    const std::unique_ptr<inflater> z(new (std::nothrow) inflater);
    if (!z || !z->start()) return format_verdict::unreadable;
    std::uint64_t offset = sizeof(signature);  // <= size throughout
    while (offset < size) {
        archive_entry entry;
        format_verdict verdict = read_entry_header(file, offset, size, entry);
        if (verdict == format_verdict::whole) verdict = inflate_entry(file, *z, entry);
        if (verdict != format_verdict::whole) return verdict;
        last = entry.name;
        offset = entry.data_offset + entry.compressed;
    }
    return format_verdict::whole;
}

}  // namespace

format_verdict check_archive_layout(byte_source& file) {
    entry_name last;
    return archive_layout(file, last);
}

format_verdict check_save_archive(byte_source& file) {
    entry_name last;
    const format_verdict layout = archive_layout(file, last);
    if (layout != format_verdict::whole) return layout;
    // The layout cannot tell an archive cut between two entries from a whole
    // one; the world map, the game's last entry, can. (The order of the other
    // entries is not looked at: the game sorts them by name, but by which
    // rule of letter case and punctuation is not known, and a mod's areas
    // may sort anywhere.)
    const bool ends_with_world_map =
        std::string_view(reinterpret_cast<const char*>(last.bytes.data()), last.length)
            .ends_with(world_map_extension);
    return ends_with_world_map ? format_verdict::whole : format_verdict::broken;
}

format_verdict check_game_file(byte_source& file) {
    const std::uint64_t size = file.size();
    const format_verdict signed_ = signed_as(file, size, game_signatures);
    if (signed_ != format_verdict::whole) return signed_;
    if (size < game_header_size) return format_verdict::broken;

    unsigned char header[game_header_size];
    if (!file.read_at(0, header)) return format_verdict::unreadable;
    if (!sections_inside(header, size)) return format_verdict::broken;
    format_verdict verdict = check_characters(file, size, header, party_members);
    if (verdict == format_verdict::whole)
        verdict = check_characters(file, size, header, other_characters);
    return verdict;
}

}  // namespace quillward
