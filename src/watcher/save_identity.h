// What a save holds, told cheaply: each file's size and CRC-32, read from
// the tool's own copies (never the game's files, which are read only to be
// copied). A save of a known digest is one of the known saves only once its
// copies match that save's kept bytes byte for byte: CRC-32 collides by
// chance and by design. Then the game moving or copying a save from one
// slot to another makes no new backup.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/process_control.h"
#include "watcher/save_reading.h"
#include "watcher/staging_folder.h"

namespace quillward {

/// One file's size and CRC-32; not present when the save lacks that file.
struct file_digest {
    bool present = false;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const file_digest&, const file_digest&) = default;
};

/// Both files' digests, the game file first.
struct save_digest {
    file_digest game;
    file_digest save;
    friend bool operator==(const save_digest&, const save_digest&) = default;
};

/// The saves known in this run: those that stood in a slot at the start
/// (their bytes kept by the staging folder's owner) and those backed up
/// since (their bytes in the backup's folder).
class known_saves {
public:
    /// Where the known save of `digest` keeps its files, if one has it.
    const kept_files* find(const save_digest& digest) const;

    /// Knows the save of `digest`, whose files `files` keeps.
    void add(const save_digest& digest, const kept_files& files);

private:
    struct known {
        save_digest digest;
        kept_files files;
    };
    std::vector<known> saves_;
};

/// True when the copies staged now of the files `reading` found present
/// are, byte for byte, the files `kept` holds of the same names.
bool same_bytes(file_system& files, process_control& process, staging_folder& staging,
                const kept_files& kept, const save_reading& reading);

/// The digest of the copies in the staging folder of the try `staging`
/// holds of the files `reading` found present (by their bare names);
/// nothing when a copy cannot be read whole at the reading's size.
std::optional<save_digest> digest_copies(file_system& files, process_control& process,
                                         staging_folder& staging, const save_reading& reading);

/// The digest of the save that stands in the slot `paths` reach, as
/// `reading` found it: each file copied (as a backup copies it, after the
/// same room check) into a staging folder of the tool's own and read there;
/// the copies are kept for the run (see `staging_folder::keep`) into
/// `kept`. Nothing, and nothing kept, when there is no room, a copy, its
/// reading or its keeping fails, or an end of the process is under way.
std::optional<save_digest> digest_standing(file_system& files, process_control& process,
                                           staging_folder& staging, const save_paths& paths,
                                           const save_reading& reading, kept_files& kept);

}  // namespace quillward
