// Save archives for the format check's benchmarks: of a given size, made of
// many entries of area-like records (names, small numbers, runs
// of zeros, a few bytes of noise), each compressed at zlib's default level:
// about 4:1, as measured by the benchmark's "ratio".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillward::bench {

/// Where one entry's compressed data lies in the file, and its lengths.
struct entry_place {
    std::size_t data_offset;
    std::uint32_t inflated;
    std::uint32_t compressed;
};

struct archive {
    std::string bytes;
    std::vector<entry_place> entries;
    std::uint64_t inflated = 0;  ///< all entries' inflated bytes
};

/// An archive of at least `size` bytes. With `distinct` set to a smaller
/// size, only that much is compressed and its entries are repeated (under
/// new names) up to `size`: the same work for the check, made in less time.
archive make_archive(std::size_t size, std::size_t distinct = 0);

/// An archive shaped like one the game wrote (tests/support/real_saves.h):
/// 280 entries in name order ending with the world map, 107 bytes to 297 KB
/// inflated, each compressed at zlib's highest level.
archive make_real_archive();

/// The same shape with the entries' data the stand-in games write with
/// real=1 (tools/common/stand_in_formats.h), which packs about 14:1: about
/// 750 KB, as the measured archive.
archive make_stand_in_archive();

}  // namespace quillward::bench
