// The name of a backup folder: the local time of a moment, as
// "yyyy_mm_dd_hh_mm_ss" lays it out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quillward {

/// The name a clock that cannot be read gives when no backup is there yet:
/// no date, and before every name a clock gives.
inline constexpr const char* no_clock_folder_name = "0000_00_00_00_00_00";

/// The backup folder name for the local time of `seconds` since 1970, such
/// as 2013_11_17_22_49_30; the empty text when it cannot be allocated.
/// Where the time cannot be converted (or `seconds` is the -1 of a failed
/// `time`), the greatest backup name in the working directory (without its
/// `_N`), which the publishing's suffix then puts after every backup made
/// before; `no_clock_folder_name` when there is none. Never throws.
std::string folder_name_for(platform& os, std::int64_t seconds);

/// True when `name` is a backup folder's: "dddd_dd_dd_dd_dd_dd", optionally
/// followed by "_" and digits.
bool is_backup_folder_name(const char* name);

}  // namespace quillward
