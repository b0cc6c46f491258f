/*
 * Formats paths and series names into buffers the caller owns, each write bounded by the buffer's
 * size.
 */
#include "watcher/path_text.h"

#include <cstdio>

namespace quillward {

bool join_path(const char* folder, char separator, const char* file, std::span<char> out) {
    const int length = std::snprintf(out.data(), out.size(), "%s%c%s", folder, separator, file);
    // The length leaves out the terminating null: a 10-character path needs 11 bytes, so a length
    // equal to the size means it was cut.
    return length > 0 && static_cast<std::size_t>(length) < out.size();
}

void numbered_name(const char* base, char separator, int number, std::span<char> out) {
    if (number == 1) {
        std::snprintf(out.data(), out.size(), "%s", base);
    } else {
        std::snprintf(out.data(), out.size(), "%s%c%d", base, separator, number);
    }
}

}  // namespace quillward
