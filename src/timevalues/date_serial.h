// Date serials: a local date and time as one 64-bit float. The whole part
// counts days from 30 December 1899 (day 0); the fraction is the time of day.
// The value 0 stands for "no time": both clock readings return it on failure.
#pragma once

#include <cstdint>

#include "platform/clock_and_locale.h"
#include "platform/file_system.h"

namespace quillward {

using date_serial = double;

/// The file's last modification time as a local date serial; 0 when the file
/// cannot be examined or its time cannot be converted to local time.
date_serial file_date_serial(file_system& files, clock_and_locale& clock, const char* path);

/// The current local time as a date serial; 0 when it cannot be converted.
date_serial now_date_serial(clock_and_locale& os);

/// A clock reading (seconds since 1970, UTC) as a local date serial; 0 when
/// it cannot be converted.
date_serial clock_date_serial(clock_and_locale& os, std::int64_t seconds);

/// The day number of a date, after normalising out-of-range months and days
/// (month 14 is February of the next year, day 0 the last day of the month
/// before). A date whose day number does not fit in 32 bits gives the
/// nearest end of the 32-bit range.
std::int32_t serial_from_date(std::int32_t year, std::int32_t month, std::int32_t day);

/// hour/24 + minute/1440 + second/86400, not limited to the usual ranges.
date_serial serial_from_time(std::int32_t hour, std::int32_t minute, std::int32_t second);

/// Rolls out-of-range months, then days, into a real date (in place). A date
/// that lands beyond the 32-bit years comes back as 31 December of the
/// largest year or 1 January of the smallest.
void normalize_date(std::int32_t& day, std::int32_t& month, std::int32_t& year);

/// 1 for a Gregorian leap year, 0 otherwise.
std::int32_t is_leap_year(std::int32_t year);

/// Days of month 1 to 12 in that year; 0 for any other month.
std::int32_t days_in_month(std::int32_t month, std::int32_t year);

/// Splits the serial's date (the day of its floor) into the places given (any
/// may be null). A NaN splits as day 0; serials beyond the 32-bit day numbers
/// split as the nearest end of that range.
void split_serial_date(date_serial serial, std::int32_t* year, std::int32_t* month,
                       std::int32_t* day);

/// Splits the serial's time of day, truncated to whole seconds, into the places
/// given (any may be null): hour 0 to 23, minute and second 0 to 59. A serial
/// composed from whole seconds splits back to exactly those seconds. Below 0
/// the time counts from the floor, so it belongs to the date that
/// `split_serial_date` gives; a serial that is not finite splits as 00:00:00.
void split_serial_time(date_serial serial, std::int32_t* hour, std::int32_t* minute,
                       std::int32_t* second);

/// One field of `split_serial_date` or `split_serial_time`.
std::int32_t serial_year(date_serial serial);
std::int32_t serial_month(date_serial serial);
std::int32_t serial_day(date_serial serial);
std::int32_t serial_hour(date_serial serial);
std::int32_t serial_minute(date_serial serial);
std::int32_t serial_second(date_serial serial);

/// The weekday of the date `split_serial_date` gives: 1 Sunday to 7 Saturday.
std::int32_t serial_weekday(date_serial serial);

/// x truncated toward zero, as a 64-bit float.
double whole_part(double x);

}  // namespace quillward
