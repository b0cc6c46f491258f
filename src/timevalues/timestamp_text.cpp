#include "timevalues/timestamp_text.h"

namespace quillward {
std::string format_serial(platform&, date_serial, std::string_view) { return {}; }
}  // namespace quillward
