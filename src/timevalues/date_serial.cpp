#include "timevalues/date_serial.h"

namespace quillward {
// Filled in with the date arithmetic.
date_serial file_date_serial(platform&, const char*) { return 0; }
date_serial now_date_serial(platform&) { return 0; }
std::int32_t serial_year(date_serial) { return 1899; }
std::int32_t serial_month(date_serial) { return 12; }
std::int32_t serial_day(date_serial) { return 30; }
std::int32_t serial_hour(date_serial) { return 0; }
std::int32_t serial_minute(date_serial) { return 0; }
std::int32_t serial_second(date_serial) { return 0; }
}  // namespace quillward
