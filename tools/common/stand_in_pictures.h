// The pictures a slot of the game holds beside its save: BALDUR.bmp, the
// picture of the moment shown beside the save in the load screen, and
// PORTRT0.bmp .. PORTRT5.bmp, the party's portraits. Each is a Windows bitmap
// as the game writes it: a 14-byte file header ("BM", the file's size at
// offset 2, the pixel data's offset at 10), a 40-byte BITMAPINFOHEADER and
// bottom-up 24-bit rows padded to 4 bytes. The pixels depend on the save
// number and the picture, so every version is unique.
//
// The game writes them after its pair, the picture last; write_slot_pictures
// does the same through any stand-in's file operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

/// The save's picture's size in pixels: 320 x 240 at 24 bits, 230,454 bytes.
inline constexpr std::uint32_t picture_width = 320, picture_height = 240;
/// A portrait's size in pixels: 54 x 84 at 24 bits, 13,830 bytes.
inline constexpr std::uint32_t portrait_width = 54, portrait_height = 84;
/// The portraits a slot holds, PORTRT0.bmp .. PORTRT5.bmp.
inline constexpr unsigned portrait_count = 6;
/// Where a bitmap's pixels begin: after the two headers.
inline constexpr std::uint32_t bitmap_pixels_at = 14 + 40;

inline void put_le(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

/// A whole 24-bit bitmap of WIDTH x HEIGHT whose pixels follow SEED.
inline std::string bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t size = bitmap_pixels_at + row * height;
    std::string out(size, '\0');
    out[0] = 'B';
    out[1] = 'M';
    put_le(out, 2, size, 4);
    put_le(out, 10, bitmap_pixels_at, 4);
    put_le(out, 14, 40, 4);  // the BITMAPINFOHEADER's own size
    put_le(out, 18, width, 4);
    put_le(out, 22, height, 4);
    put_le(out, 26, 1, 2);   // planes
    put_le(out, 28, 24, 2);  // bits per pixel
    put_le(out, 30, 0, 4);   // BI_RGB: not compressed
    put_le(out, 34, row * height, 4);
    put_le(out, 38, 2835, 4);  // 72 dots per inch, in pixels per metre
    put_le(out, 42, 2835, 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = bitmap_pixels_at + static_cast<std::size_t>(y) * row + x * 3;
            out[at] = static_cast<char>((x + seed * 13) & 0xFFu);
            out[at + 1] = static_cast<char>((y + seed * 7) & 0xFFu);
            out[at + 2] = static_cast<char>(((x ^ y) + seed) & 0xFFu);
        }
    }
    return out;
}

/// One picture of a slot: its name in the slot folder and its bytes.
struct slot_picture {
    std::string name;
    std::string bytes;
};

/// The pictures of save NUMBER in the order the game writes them: the
/// portraits PORTRT0.bmp .. PORTRT5.bmp, then BALDUR.bmp.
inline std::vector<slot_picture> slot_pictures(unsigned long number) {
    std::vector<slot_picture> pictures;
    const auto seed = static_cast<std::uint32_t>(number * 31);
    for (unsigned k = 0; k < portrait_count; ++k) {
        pictures.push_back({"PORTRT" + std::to_string(k) + ".bmp",
                            bitmap(portrait_width, portrait_height, seed + k + 1)});
    }
    pictures.push_back({"BALDUR.bmp", bitmap(picture_width, picture_height, seed)});
    return pictures;
}

/// Writes the pictures of save NUMBER into FOLDER ("" for the working
/// directory, else a path ending in its separator) through FILES, which has
/// the stand-ins' open(name, hold, in_place), write(data, size) and close();
/// BALDUR.bmp last. WRITTEN(picture) is called for each one in place. False
/// at the first step that fails (the file it was writing is closed).
template <typename Files, typename Written>
bool write_slot_pictures(Files& files, const std::string& folder, unsigned long number,
                         Written&& written) {
    for (const slot_picture& picture : slot_pictures(number)) {
        const std::string path = folder + picture.name;
        if (!files.open(path.c_str(), false, false)) return false;
        const bool wrote = files.write(picture.bytes.data(), picture.bytes.size());
        if (!files.close() || !wrote) return false;
        written(picture);
    }
    return true;
}

template <typename Files>
bool write_slot_pictures(Files& files, const std::string& folder, unsigned long number) {
    return write_slot_pictures(files, folder, number, [](const slot_picture&) {});
}

}  // namespace standin
