// The pictures a slot of the game holds beside its save: BALDUR.bmp, the
// picture the load screen shows beside the save, and the party's portraits
// PORTRT0.bmp .. PORTRT5.bmp. A backup takes them along where they are whole
// and its own save's (the game writes them after the pair: one older than
// the pair is an earlier save's), so that it can be told apart and loaded as
// a slot of its own; they never hold back or fail the backup of the save
// itself, and delay it at most a moment while this save's are still to come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/process_control.h"
#include "watcher/game_files.h"
#include "watcher/save_format.h"
#include "watcher/staging_folder.h"

namespace quillward {

/// A picture larger than this is no picture the game writes: it is left out.
inline constexpr std::uint64_t largest_picture_bytes = 4ull << 20;

/// The bitmap file header's length: "BM", the file's size, two reserved
/// words, the pixel data's offset.
inline constexpr std::size_t bitmap_header_size = 14;

/// True when `file` is a whole Windows bitmap by its file header: it begins
/// with "BM", the size at bytes 2-5 (little-endian) equals the file's size,
/// and the pixel data's offset at bytes 10-13 lies inside the file. A file
/// shorter than the header, or one that cannot be read, is not whole.
/// Allocates nothing.
bool bitmap_whole(byte_source& file);

/// The bytes the pictures present in `folder` (a path prefix ending in the
/// system's separator, or "" for the working directory) take, those larger
/// than `largest_picture_bytes` left out as their copy would be. Examines
/// each once; allocates nothing.
std::uint64_t pictures_size(file_system& files, const char* folder);

/// True when the slot `folder` (as for `pictures_size`) holds its picture,
/// BALDUR.bmp, now. One examination; allocates nothing.
bool slot_picture_present(file_system& files, const char* folder);

/// True when the pictures of the save whose pair's earlier write time is
/// `pair_time` are still to come in `folder` (as for `pictures_size`): the
/// game writes them after the pair, BALDUR.bmp last, so they are all there
/// once BALDUR.bmp is no older than the pair. Still to come while BALDUR.bmp
/// is older (an earlier save's, in a slot written again in place), or, where
/// `pictures_written` says the game writes pictures, while it is not there
/// (a slot cleared before its save). A picture that cannot be examined is
/// none to wait for. Sets `pictures_written` when BALDUR.bmp is there. One
/// examination; allocates nothing.
bool pictures_to_come(file_system& files, const char* folder, std::int64_t pair_time,
                      bool& pictures_written);

/// Copies each picture present in `folder` (as for `pictures_size`) into
/// the staging folder of the try `staging` holds, so that it keeps its time and
/// the game's sharing as the save's copies do. A picture is left out (its
/// staged copy, if any, removed) when it is missing, cannot be examined, was
/// written before `not_before` (an earlier save's: the game writes them after
/// the pair), is larger than `largest_picture_bytes`, reads otherwise after
/// its copy than before it, is not a whole bitmap by `bitmap_whole`, or its
/// copy fails. Stops at once when the process is being ended. Returns how
/// many pictures the staging folder holds; -1 when a copy found wanting could
/// not be removed again, so that the staging folder holds a picture that
/// must not be published. Allocates nothing.
int stage_pictures(file_system& files, process_control& process, staging_folder& staging,
                   const char* folder, std::int64_t not_before);

/// Removes every picture's copy from the staging folder of the try
/// `staging` holds; true when none is left there.
bool unstage_pictures(file_system& files, staging_folder& staging);

}  // namespace quillward
