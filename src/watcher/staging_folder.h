// The tool's staging folders, where a backup's copies are made before the
// folder takes the backup's name: their names, their removal, and the
// clean-up of those an earlier process left. Also the two small name
// builders the snapshot shares with them.
#pragma once

#include <span>

#include "platform/platform.h"

namespace quillward {

/// folder + separator + file into `out`; false when it does not fit.
bool join_path(const char* folder, char separator, const char* file, std::span<char> out);

/// `base` for the first of a numbered series of names, then `base`, the
/// separator and the number: "x", "x_2", "x_3", ...
void numbered_name(const char* base, char separator, int number, std::span<char> out);

/// This process's staging folder name, ".quillward-staging-<kind><id>": its
/// kind "w" for the Windows build, none for the POSIX one, then its process
/// id.
void staging_base_name(platform& os, std::span<char> out);

/// Removes the staging folder `name` if it holds nothing but what a snapshot
/// puts there; true when it is gone.
bool remove_staging_folder(platform& os, const char* name);

/// Removes every staging folder that no running copy of the tool owns, with
/// what a snapshot put there; anything else stays.
void remove_stale_staging_folders(platform& os);

}  // namespace quillward
