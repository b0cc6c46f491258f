/*
 * Turns a clock reading into a local serial and formats it with one fixed pattern.
 */
#include "timevalues/folder_name.h"

#include <string_view>

#include "timevalues/date_serial.h"
#include "timevalues/timestamp_text.h"

namespace quillward {

namespace {
constexpr std::string_view folder_pattern = "yyyy_mm_dd_hh_mm_ss";
static_assert(folder_pattern.size() == 19);
}  // namespace

std::string folder_name_for(platform& os, std::int64_t seconds) {
    // A failed conversion gives serial 0, which is still formatted, as day 0.
    return format_serial(os, clock_date_serial(os, seconds), folder_pattern);
}

}  // namespace quillward
