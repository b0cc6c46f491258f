// Date serials: a local date and time as one 64-bit float. The whole part
// counts days from 30 December 1899 (day 0); the fraction is the time of day.
// The value 0 stands for "no time": both clock readings return it on failure.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillward {

using date_serial = double;

/// The file's last modification time as a local date serial; 0 when the file
/// cannot be examined or its time cannot be converted to local time.
date_serial file_date_serial(platform& os, const char* path);

/// The current local time as a date serial; 0 when it cannot be converted.
date_serial now_date_serial(platform& os);

/// The day number of a date, after normalising out-of-range months and days.
std::int32_t serial_from_date(std::int32_t year, std::int32_t month, std::int32_t day);

/// hour/24 + minute/1440 + second/86400, not limited to the usual ranges.
date_serial serial_from_time(std::int32_t hour, std::int32_t minute, std::int32_t second);

/// Rolls out-of-range months, then days, into a real date (in place).
void normalize_date(std::int32_t& day, std::int32_t& month, std::int32_t& year);

/// 1 for a Gregorian leap year, 0 otherwise.
std::int32_t is_leap_year(std::int32_t year);

/// Days of month 1 to 12 in that year.
std::int32_t days_in_month(std::int32_t month, std::int32_t year);

/// Splits the serial's date into the places given (any may be null).
void split_serial_date(date_serial serial, std::int32_t* year, std::int32_t* month,
                       std::int32_t* day);

/// Splits the serial's time of day into the places given (any may be null).
void split_serial_time(date_serial serial, std::int32_t* hour, std::int32_t* minute,
                       std::int32_t* second);

std::int32_t serial_year(date_serial serial);
std::int32_t serial_month(date_serial serial);
std::int32_t serial_day(date_serial serial);
std::int32_t serial_hour(date_serial serial);
std::int32_t serial_minute(date_serial serial);
std::int32_t serial_second(date_serial serial);

/// x truncated toward zero, as a 64-bit float.
double whole_part(double x);

}  // namespace quillward
