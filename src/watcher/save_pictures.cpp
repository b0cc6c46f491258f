#include "watcher/save_pictures.h"

#include <cstdio>

#include "watcher/staged_file.h"

namespace quillward {

namespace {

std::uint32_t little_endian_u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Paths of the pictures in the folder the save is in; room for a folder of
// a few levels under the save folder.
using path_buffer = std::array<char, 320>;

bool source_path(const char* folder, const char* file, path_buffer& out) {
    const int length = std::snprintf(out.data(), out.size(), "%s%s", folder, file);
    return length > 0 && static_cast<std::size_t>(length) < out.size();
}

// The staged copy is the tool's own file: it is what is checked, never the
// game's, which the game may be writing again.
bool staged_copy_whole(file_system& files, process_control& process, staging_folder& staging,
                       const char* name, std::uint64_t size) {
    staged_file copy(files, process, staging.open_copy(name));
    return copy.open() && copy.size() == size && bitmap_whole(copy);
}

enum class staged_picture { kept, left_out, stuck };

// One picture: its whole copy stands in the staging folder, or nothing of it
// does, or a copy found wanting could not be taken away again.
staged_picture stage_picture(file_system& files, process_control& process, staging_folder& staging,
                             const char* source, const char* name, std::int64_t not_before) {
    const file_state before = files.examine_file(source);
    if (!before.present || before.size > largest_picture_bytes) return staged_picture::left_out;
    // Written before the pair: a picture of an earlier save, which this
    // save's did not replace (a portrait of a member who left the party) or
    // has not replaced yet.
    if (before.write_time < not_before) return staged_picture::left_out;
    // A failed copy leaves nothing under its name.
    if (staging.copy_in(source, name) != file_result::done) return staged_picture::left_out;
    // Written while it was copied (the game's next save under way), or not
    // whole by its own header: the backup goes without it.
    if (files.examine_file(source) == before &&
        staged_copy_whole(files, process, staging, name, before.size))
        return staged_picture::kept;
    return staging.remove_copy(name) ? staged_picture::left_out : staged_picture::stuck;
}

}  // namespace

bool bitmap_whole(byte_source& file) {
    std::array<unsigned char, bitmap_header_size> header{};
    const std::uint64_t size = file.size();
    if (size < header.size() || !file.read_at(0, header)) return false;
    return header[0] == 'B' && header[1] == 'M' && little_endian_u32(&header[2]) == size &&
           little_endian_u32(&header[10]) < size;
}

std::uint64_t pictures_size(file_system& files, const char* folder) {
    std::uint64_t total = 0;
    for (const char* file : picture_files) {
        path_buffer source{};
        if (!source_path(folder, file, source)) continue;
        const file_state state = files.examine_file(source.data());
        if (state.present && state.size <= largest_picture_bytes) total += state.size;
    }
    return total;
}

bool slot_picture_present(file_system& files, const char* folder) {
    path_buffer source{};
    return source_path(folder, picture_files.back(), source) &&
           files.examine_file(source.data()).present;
}

bool pictures_to_come(file_system& files, const char* folder, std::int64_t pair_time,
                      bool& pictures_written) {
    path_buffer source{};
    if (!source_path(folder, picture_files.back(), source)) return false;
    const file_state picture = files.examine_file(source.data());
    if (picture.unknown) return false;
    if (!picture.present) return pictures_written;
    pictures_written = true;
    return picture.write_time < pair_time;
}

int stage_pictures(file_system& files, process_control& process, staging_folder& staging,
                   const char* folder, std::int64_t not_before) {
    int kept = 0;
    for (const char* file : picture_files) {
        if (process.process_end_requested()) break;
        path_buffer source{};
        if (!source_path(folder, file, source)) continue;
        switch (stage_picture(files, process, staging, source.data(), file, not_before)) {
            case staged_picture::kept:
                ++kept;
                break;
            case staged_picture::left_out:
                break;
            case staged_picture::stuck:
                // A cut picture would be published under the backup's name.
                return -1;
        }
    }
    return kept;
}

bool unstage_pictures(file_system& files, staging_folder& staging) {
    bool none_left = true;
    for (const char* file : picture_files) {
        if (staging.remove_copy(file)) continue;
        const handle left = staging.open_copy(file);
        if (left == handle::null) continue;
        files.close_file(left);
        none_left = false;
    }
    return none_left;
}

}  // namespace quillward
