/*
 * Computes a save's digest from staged copies, compares those copies with kept ones byte for byte,
 * and holds the list that links a digest to the files kept for it. digest_standing stages a slot's
 * files, has digest_copies read them back, and then keeps them for later comparison. known_saves
 * is searched by digest alone, so a hit is only a candidate until same_bytes has read both sets of
 * files. Each reading step takes the sizes in save_reading as the truth and gives up on a
 * mismatch.
 */
#include "watcher/save_identity.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "watcher/game_files.h"
#include "watcher/staged_file.h"

namespace quillward {

namespace {

// The buffers of this size stand on the stack, two at once in same_file_bytes, so raising it costs
// double there.
constexpr std::size_t read_chunk = 64 * 1024;

// Reads the copy in pieces and carries the CRC from one to the next: 150,000 bytes go as 65,536,
// 65,536 and 18,928. An empty file skips the loop and yields size 0 and CRC 0 with `present` true,
// which still differs from the digest of an absent file.
std::optional<file_digest> digest_file(staged_file& copy, std::uint64_t size) {
    if (!copy.open() || copy.size() != size) return std::nullopt;
    std::array<unsigned char, read_chunk> buffer;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t offset = 0; offset < size;) {
        // The minimum is taken in 64 bits before narrowing, so the cast loses nothing even where
        // size_t has 32 bits.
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

// The pointer reaches into `saves_`, so a later add() that grows the vector leaves it dangling;
// use it before adding.
const kept_files* known_saves::find(const save_digest& digest) const {
    const auto it = std::find_if(saves_.begin(), saves_.end(),
                                 [&](const known& one) { return one.digest == digest; });
    return it != saves_.end() ? &it->files : nullptr;
}

void known_saves::add(const save_digest& digest, const kept_files& files) {
    // A save known already keeps the files it was first known by: they are
    // the same bytes.
    if (find(digest) == nullptr) saves_.push_back({digest, files});
}

namespace {

// True when the two open files hold the same `size` bytes.
bool same_file_bytes(staged_file& one, staged_file& other, std::uint64_t size) {
    if (!one.open() || !other.open() || one.size() != size || other.size() != size) return false;
    std::array<unsigned char, read_chunk> a;
    std::array<unsigned char, read_chunk> b;
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk, size - offset));
        // Only the first `want` bytes are compared: after a short last piece, the rest of each
        // buffer is left from earlier reads or was never set.
        if (!one.read_at(offset, std::span(a.data(), want)) ||
            !other.read_at(offset, std::span(b.data(), want)) ||
            !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(want), b.begin()))
            return false;
        offset += want;
    }
    return true;
}

}  // namespace

bool same_bytes(file_system& files, process_control& process, staging_folder& staging,
                const kept_files& kept, const save_reading& reading) {
    const std::pair<const char*, const file_state*> pair[] = {{game_file, &reading.game},
                                                              {save_file, &reading.save}};
    for (const auto& [name, state] : pair) {
        // A file the reading lacks is skipped, even if `kept` holds one. That difference shows in
        // the digests' `present` flags, so compare the digests first.
        if (!state->present) continue;
        staged_file copy(files, process, staging.open_copy(name));
        staged_file known(files, process, staging.open_kept(kept, name));
        if (!same_file_bytes(copy, known, state->size)) return false;
    }
    return true;
}

std::optional<save_digest> digest_copies(file_system& files, process_control& process,
                                         staging_folder& staging, const save_reading& reading) {
    save_digest digest;
    const std::pair<const char*, const file_state*> copies[] = {{game_file, &reading.game},
                                                                {save_file, &reading.save}};
    file_digest* into[] = {&digest.game, &digest.save};
    for (std::size_t i = 0; i < 2; ++i) {
        // An absent file leaves its default digest, `present` false, so a save with one file never
        // equals a save with both.
        if (!copies[i].second->present) continue;
        staged_file copy(files, process, staging.open_copy(copies[i].first));
        const std::optional<file_digest> file = digest_file(copy, copies[i].second->size);
        if (!file) return std::nullopt;
        *into[i] = *file;
    }
    return digest;
}

std::optional<save_digest> digest_standing(file_system& files, process_control& process,
                                           staging_folder& staging, const save_paths& paths,
                                           const save_reading& reading, kept_files& kept) {
    if (reading.empty()) return std::nullopt;
    // The copies take room as a backup's do: never the room the game needs.
    if (!staging.room_for([&reading] { return reading.game.size + reading.save.size; }))
        return std::nullopt;
    // From here on each path must reach release_process_end below, so the earlier refusals return
    // before the hold is taken.
    if (!process.hold_process_end()) return std::nullopt;
    std::optional<save_digest> digest;
    if (staging.begin() == file_result::done) {
        bool copied = true;
        const std::pair<const char*, const file_state*> sources[] = {{paths.game, &reading.game},
                                                                     {paths.save, &reading.save}};
        const char* names[] = {game_file, save_file};
        // `copied` in the condition stops the loop at the first failed copy; an absent file counts
        // as copied.
        for (std::size_t i = 0; i < 2 && copied; ++i)
            copied = !sources[i].second->present ||
                     staging.copy_in(sources[i].first, names[i]) == file_result::done;
        if (copied && !process.process_end_requested())
            digest = digest_copies(files, process, staging, reading);
        // Kept for the run, so that a save of the same digest can be told
        // from it byte for byte.
        if (!digest || !staging.keep(kept)) {
            // A digest without kept bytes could never be confirmed by same_bytes, so both are
            // dropped together.
            digest.reset();
            staging.discard();
        }
    }
    if (process.process_end_requested()) staging.release_kept();
    process.release_process_end();
    return digest;
}

}  // namespace quillward
