// The name of a backup folder: the local time of a moment, as
// "yyyy_mm_dd_hh_mm_ss" lays it out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quillward {

/// The backup folder name for the local time of `seconds` since 1970, such
/// as 2013_11_17_22_49_30; the empty text when it cannot be allocated.
/// Never throws.
std::string folder_name_for(platform& os, std::int64_t seconds);

}  // namespace quillward
