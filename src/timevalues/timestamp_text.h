// Timestamp text: a date serial turned into text by a pattern of letters,
// such as "yyyy_mm_dd_hh_mm_ss" for a backup folder's name.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "timevalues/date_serial.h"

namespace quillward {

/// The text of `serial` laid out by `pattern`; the empty text when the
/// pattern is malformed or the text cannot be allocated. Never throws.
std::string format_serial(platform& os, date_serial serial, std::string_view pattern);

}  // namespace quillward
