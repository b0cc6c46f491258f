#include "watcher/save_identity.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "watcher/game_files.h"
#include "watcher/staged_file.h"
#include "watcher/staging_folder.h"

namespace quillward {

namespace {

constexpr std::size_t read_chunk = 64 * 1024;

std::optional<file_digest> digest_file(platform& os, const char* path, std::uint64_t size) {
    staged_file copy(os, path);
    if (!copy.open() || copy.size() != size) return std::nullopt;
    std::array<unsigned char, read_chunk> buffer;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk, size - offset));
        const std::span<unsigned char> into(buffer.data(), want);
        if (!copy.read_at(offset, into)) return std::nullopt;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(want));
        offset += want;
    }
    return file_digest{true, size, static_cast<std::uint32_t>(crc)};
}

}  // namespace

bool known_saves::contains(const save_digest& digest) const {
    return std::find(saves_.begin(), saves_.end(), digest) != saves_.end();
}

bool known_saves::may_hold(const save_reading& reading) const {
    const auto same_size = [](const file_digest& digest, const file_state& state) {
        return digest.present == state.present && (!state.present || digest.size == state.size);
    };
    return std::any_of(saves_.begin(), saves_.end(), [&](const save_digest& known) {
        return same_size(known.game, reading.game) && same_size(known.save, reading.save);
    });
}

void known_saves::add(const save_digest& digest) {
    if (!contains(digest)) saves_.push_back(digest);
}

std::optional<save_digest> digest_copies(platform& os, const char* folder,
                                         const save_reading& reading) {
    save_digest digest;
    const std::pair<const char*, const file_state*> files[] = {{game_file, &reading.game},
                                                               {save_file, &reading.save}};
    file_digest* into[] = {&digest.game, &digest.save};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!files[i].second->present) continue;
        std::array<char, 96> path{};
        if (!join_path(folder, os.path_separator(), files[i].first, path)) return std::nullopt;
        const std::optional<file_digest> file = digest_file(os, path.data(), files[i].second->size);
        if (!file) return std::nullopt;
        *into[i] = *file;
    }
    return digest;
}

std::optional<save_digest> digest_standing(platform& os, const save_paths& paths,
                                           const save_reading& reading) {
    if (!reading.game.present && !reading.save.present) return std::nullopt;
    if (!os.hold_process_end()) return std::nullopt;
    std::array<char, 40> base{};
    staging_base_name(os, base);
    // The first of the snapshot's names: no snapshot runs beside this one.
    if (os.make_directory(base.data()) == file_result::exists &&
        remove_staging_folder(os, base.data()))
        os.make_directory(base.data());
    std::optional<save_digest> digest;
    if (os.is_directory(base.data())) {
        os.set_hidden(base.data(), true);
        bool copied = true;
        const std::pair<const char*, const file_state*> files[] = {{paths.game, &reading.game},
                                                                   {paths.save, &reading.save}};
        const char* names[] = {game_file, save_file};
        for (std::size_t i = 0; i < 2 && copied; ++i) {
            if (!files[i].second->present) continue;
            std::array<char, 96> destination{};
            copied = join_path(base.data(), os.path_separator(), names[i], destination) &&
                     os.copy_new_file(files[i].first, destination.data()) == file_result::done;
        }
        if (copied && !os.process_end_requested()) digest = digest_copies(os, base.data(), reading);
        remove_staging_folder(os, base.data());
    }
    os.release_process_end();
    return digest;
}

}  // namespace quillward
