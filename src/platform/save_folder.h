// The folder the tool works in (the save folder it was started in) and the folders beside it.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// The folder the tool works in (the save folder it was started in) and the folders beside it. No
/// member throws.
class save_folder {
public:
    virtual ~save_folder() = default;

    /// Goes back to the folder the process was started in, by its path: true
    /// when the working directory was replaced by a new folder of the same
    /// path (the folder removed, or moved aside, and made anew under its
    /// name), told by the folders' identities, and the process now works in
    /// the new one; so too where the system resolves every relative name by
    /// the path (Wine), and the tool reached the new folder's files before
    /// it was told. False while the path names the working directory, or
    /// while nothing is there. Allocates nothing.
    virtual bool follow_save_folder() = 0;

    /// Calls `entry` with the name of every entry of the working directory
    /// whose name begins with `prefix`.
    virtual void list_entries(const char* prefix,
                              const std::function<void(const char*)>& entry) = 0;

    /// The name of the folder the process was started in, as the system
    /// keeps it for that folder (whatever letter case or short form the
    /// working directory was entered by), into `out` with its NUL; false when
    /// it cannot be told or does not fit.
    virtual bool start_folder_name(std::span<char> out) = 0;

    /// Calls `entry` with the name of every folder beside the working
    /// directory (in its parent) whose name begins with `prefix`: folders
    /// themselves, no files, links or junctions, and only names the tool can
    /// reach again by that name (on Windows, every name that is text: the
    /// system's UTF-16 names come as UTF-8, in whatever language, and only a
    /// name holding half of a UTF-16 pair, which no program that names its
    /// folders in text makes, is left out). Opens nothing inside them.
    virtual void list_parent_folders(const char* prefix,
                                     const std::function<void(const char*)>& entry) = 0;

    /// The last-write time of the folder beside which `list_parent_folders`
    /// looks (the working directory's parent), in nanoseconds since 1970 as
    /// `file_state::write_time`; nothing when it cannot be told. It moves
    /// whenever an entry is added to that folder or taken from it, as a slot
    /// folder the game makes is. Opens nothing; cheap enough for every cycle.
    virtual std::optional<std::int64_t> parent_folder_write_time() = 0;

    /// Makes this process the one copy of the tool that watches the saves
    /// `name` stands for beside the working directory (a rotation's name, or
    /// a slot folder's own), as long as it runs: true when no other process
    /// holds that claim now, false when one does. The system drops the claim
    /// with the process, however it ends (a kill included), so that no claim
    /// outlives its copy. Nothing of it stands where the game or a backup
    /// would meet it: on POSIX a lock (`flock`) on a file under
    /// `$XDG_RUNTIME_DIR` (else a private folder of the user's in `/tmp`),
    /// named after the parent folder's identity and `name`; on Windows a
    /// named mutex, named after the same. True, claiming nothing, where the
    /// system cannot make the claim: a copy too many costs only a second
    /// backup of each save.
    virtual bool claim_saves(const char* name) = 0;
};

}  // namespace quillward
