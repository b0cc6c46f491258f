#include "timevalues/folder_name.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "timevalues/date_serial.h"
#include "timevalues/timestamp_text.h"

namespace quillward {

namespace {
constexpr std::string_view folder_pattern = "yyyy_mm_dd_hh_mm_ss";
static_assert(folder_pattern.size() == 19);
constexpr std::size_t base_length = folder_pattern.size();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Without a clock, a name that sorts after every backup already made: the
// greatest of their names (the suffix goes after it at publishing).
std::string name_after_the_last_backup(platform& os) {
    char greatest[base_length + 1] = {};
    os.list_entries("", [&greatest](const char* name) {
        if (is_backup_folder_name(name) && std::strncmp(name, greatest, base_length) > 0)
            std::memcpy(greatest, name, base_length);
    });
    return greatest[0] != '\0' ? std::string(greatest) : std::string(no_clock_folder_name);
}

}  // namespace

bool is_backup_folder_name(const char* name) {
    for (std::size_t i = 0; i < base_length; ++i) {
        const bool separator = folder_pattern[i] == '_';
        if (name[i] == '\0' || (separator ? name[i] != '_' : !is_digit(name[i]))) return false;
    }
    const char* rest = name + base_length;
    if (*rest == '\0') return true;
    if (*rest != '_' || !is_digit(rest[1])) return false;
    for (++rest; *rest != '\0'; ++rest)
        if (!is_digit(*rest)) return false;
    return true;
}

std::string folder_name_for(platform& os, std::int64_t seconds) {
    // A real reading is never 0 (the clock starts in 1970), and -1 is
    // `time` failing: neither names a moment after the earlier backups.
    const date_serial serial = seconds == -1 ? 0 : clock_date_serial(os, seconds);
    try {
        if (serial == 0) return name_after_the_last_backup(os);
    } catch (const std::exception&) {
        return {};
    }
    return format_serial(os, serial, folder_pattern);
}

}  // namespace quillward
