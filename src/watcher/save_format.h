// The check of a copied save file against the game's own layouts: whether a
// copy of BALDUR.SAV or BALDUR.gam is complete, or was taken while the game
// was still writing it. Pure code over a byte_source; it never touches the
// operating system and treats every byte it reads as untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillward {

/// Random access to the bytes of one file, as the snapshot gives it (a staged copy).
class byte_source {
public:
    virtual ~byte_source() = default;
    /// The file's size in bytes.
    virtual std::uint64_t size() = 0;
    /// Reads exactly into.size() bytes at `offset`; false when they cannot all be read.
    virtual bool read_at(std::uint64_t offset, std::span<unsigned char> into) = 0;
};

/// A byte_source over bytes in memory, which it neither owns nor copies.
class memory_byte_source final : public byte_source {
public:
    explicit memory_byte_source(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    /// The span's length.
    std::uint64_t size() override;
    /// Copies the bytes at `offset`; false (copying nothing) when any of them
    /// lies past the end.
    bool read_at(std::uint64_t offset, std::span<unsigned char> into) override;

private:
    std::span<const unsigned char> bytes_;
};

enum class format_verdict {
    whole,        ///< the file is in a known format and complete by it
    broken,       ///< the file is in a known format and is cut short or still being written
    not_checked,  ///< not a format the check knows (another signature, too short for one, empty):
                  ///< no opinion
    unreadable,   ///< a read failed, or the inflater could not get its memory: no opinion
};

/// Length of the signature both formats begin with; a shorter file is not checked.
inline constexpr std::size_t format_signature_size = 8;

/// Size of each of the two buffers (compressed bytes in, inflated bytes out)
/// that check_save_archive streams an entry through.
inline constexpr std::size_t archive_check_buffer_size = 64 * 1024;

/// BALDUR.SAV: a file beginning with "SAV V1.0" is checked. Whole when its
/// entries follow one another from byte 8 and end exactly at the end of the
/// file, there is at least one, each name length is at least 1 with the
/// name inside the file and its last byte NUL, each entry's compressed data
/// is one complete zlib stream (Adler-32 included) that fills exactly its
/// stated compressed length and inflates to exactly its stated length, and
/// the last entry is a world map ("WORLDMAP.wmp", or any name ending in
/// ".wmp", in any case), as the game writes it last. An archive cut between two entries is whole by
/// its layout alone; it lacks the world map. The other entries' order is not looked at. A file of
/// the signature alone is broken: that is the file between the signature's write and the first
/// entry's. Shorter than 8 bytes or another signature: not_checked. Memory: two buffers of
/// archive_check_buffer_size and zlib's inflate state, whatever the file's size.
format_verdict check_save_archive(byte_source& file);

/// BALDUR.SAV by its layout alone: as `check_save_archive`, whatever the
/// last entry is. Whole for an archive that lacks only the world map at its
/// end (cut between two entries, or ended otherwise by a game or a mod).
format_verdict check_archive_layout(byte_source& file);

/// BALDUR.gam: a file beginning with "GAMEV2.0" or "GAMEV2.1" (one layout)
/// is checked. Whole when the 0xB4-byte header is present; every counted
/// section (party and non-party characters, global variables, journal,
/// stored and pocket-plane locations) whose count is not 0 ends inside the
/// file, offset + count x record size computed in 64 bits, while a section
/// of count 0 may carry any offset; the familiar information (400 bytes)
/// does too unless its offset is 0; and every party and non-party
/// character's creature data (the offset at 0x04 and size at 0x08 of its
/// 0x160-byte record) lies inside the file and begins with "CRE V1.0". The
/// word at 0x48 is not looked at. The sections may come in any order.
/// Shorter than 8 bytes or another signature: not_checked. Allocates nothing.
format_verdict check_game_file(byte_source& file);

}  // namespace quillward
