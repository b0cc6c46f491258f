// The one owner of the tool's staging folders, where a backup's copies (and
// the start-up's copies of the saves standing in the rotation) are made
// before anything is published. A try holds the save folder by handle from
// its first step to its last: a save folder removed or moved aside and made
// anew meanwhile, and the tool gone on in the new one, leave the try where
// it began, so that its clean-up and its rename reach the folder that holds
// its copies and nothing is left behind. The room check every copy passes
// is here too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/game_system.h"
#include "platform/process_control.h"
#include "platform/save_folder.h"

namespace quillward {

/// A backup folder's name: a clock second's, perhaps with a suffix.
using folder_name = std::array<char, 40>;

/// Where a known save's files stand, to be read again: a folder of copies
/// the staging folder's owner keeps for the run, or a backup's folder.
struct kept_files {
    bool backup = false;            ///< a backup's folder in the working directory; else kept
    int kept = 0;                   ///< of the kept folders, which (from 0)
    std::array<char, 64> folder{};  ///< the folder's name
};

/// What a publishing rename came to: `done` with the name the folder took,
/// or why not (the folder is still the staging folder then).
struct publish_result {
    file_result result = file_result::failed;
    folder_name folder{};
};

class staging_folder {
public:
    staging_folder(file_system& files, process_control& process);
    /// Removes whatever a try left staged, and the kept copies.
    ~staging_folder();
    staging_folder(const staging_folder&) = delete;
    staging_folder& operator=(const staging_folder&) = delete;

    /// True when the volume has room for copies of `bytes()` bytes, and for
    /// the game's next save of as many bytes again (written beside the
    /// current one before it replaces it) with a margin, or cannot tell
    /// (then `bytes` is not asked).
    template <class Bytes>
    bool room_for(Bytes&& bytes) {
        const std::optional<std::uint64_t> free = files_.free_disk_space(".");
        return !free || *free >= bytes() * 2 + room_margin_bytes;
    }

    /// Begins a try: holds the save folder as the tool works in it now, and
    /// makes this process's staging folder there, hidden: its own name, or,
    /// should something the tool cannot clear away have that name (a foreign
    /// file in a folder left by an earlier process of the same id, a link),
    /// the next of a few more. `done`, or why not (then nothing is held).
    file_result begin();

    /// True between a `begin` that made the folder and its end.
    bool in_use() const { return folder_ != handle::null; }

    /// The staging folder's name, in the folder it was made in.
    const char* name() const { return name_.data(); }

    /// Copies `source` (a path from the working directory) into the staging
    /// folder under `name`, as `file_system::copy_new_file` does.
    file_result copy_in(const char* source, const char* name);

    /// Opens the staged copy `name` for reading; the null handle when it
    /// cannot. Closed with `file_system::close_file`.
    handle open_copy(const char* name);

    /// Removes the staged copy `name`; true when it is gone.
    bool remove_copy(const char* name);

    /// Shows the staging folder again (a backup is no hidden folder; the
    /// mark would survive the rename) and renames it to `name`, or to the
    /// first free name after it (`_2` to `_99`), in the folder it was made
    /// in, in one step that never replaces anything. A mark that will not
    /// go, after a second try, publishes nothing (`failed`). Ends the try
    /// once it is published.
    publish_result publish(std::string_view name);

    /// Ends the try: removes the staging folder with what a try puts there
    /// (anything else keeps it), and lets the save folder go. True when
    /// nothing of it is left.
    bool discard();

    /// Ends the try by keeping its copies for the rest of the run, hidden, in
    /// the folder the try began in, under a name of their own
    /// (".quillward-staging-<kind><id>-k<n>"), into `kept`; false, ending
    /// nothing, when the copies cannot be kept (all such names taken). The
    /// kept copies go with `release_kept`, at the latest when the owner does.
    bool keep(kept_files& kept);

    /// Opens the kept file `name` of `kept` for reading (a backup's by its
    /// folder's name in the working directory); the null handle when it
    /// cannot.
    handle open_kept(const kept_files& kept, const char* name);

    /// Removes every folder of copies `keep` kept.
    void release_kept();

    /// The character that joins a folder and a file name.
    char separator() const { return files_.path_separator(); }

private:
    // Room left for the game beyond its next save: what it writes beside the
    // save (its settings, the temporary area files it saves from) and the
    // file system's own needs. Small against any disk a game is played from.
    static constexpr std::uint64_t room_margin_bytes = 64ull << 20;

    file_system& files_;
    process_control& process_;
    handle folder_ = handle::null;  ///< the save folder the try began in
    std::array<char, 40> base_{};   ///< ".quillward-staging-<kind><process id>"
    std::array<char, 48> name_{};   ///< the staging folder of the try in progress
    /// The folder each kept folder "-k1", "-k2", ... stands in, held.
    std::array<handle, 9> kept_in_{};
    int kept_count_ = 0;
};

/// Removes every staging folder in the working directory that no running
/// copy of the tool owns, with what a try put there; anything else stays.
void remove_stale_staging_folders(file_system& files, save_folder& folder, process_control& process,
                                  game_system& game);

}  // namespace quillward
