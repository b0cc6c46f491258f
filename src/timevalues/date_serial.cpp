#include "timevalues/date_serial.h"

#include <cmath>
#include <limits>

#include "timevalues/compose_serial.h"

namespace quillward {
namespace {

static_assert(sizeof(std::int32_t) == 4 && sizeof(std::int64_t) == 8);
static_assert(std::numeric_limits<double>::is_iec559, "a serial is an IEEE 64-bit float");

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// The Gregorian calendar repeats exactly every 400 years, which hold 146097
// days; moving a date by whole cycles changes its year by 400 and nothing else.
constexpr std::int64_t days_per_cycle = 146097;

// Beyond this many years from 1900 no day number fits in 32 bits
// (5.9e6 * 365.2425 > 2^31), so the year walk is never longer than this.
constexpr std::int64_t farthest_year_offset = 5'900'000;

constexpr std::int32_t month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The calendar rules on 64-bit years, which normalising may carry past the
// 32-bit range before it is clamped.
bool leap(std::int64_t year) {
    if (year % 400 == 0) return true;
    if (year % 100 == 0) return false;
    return (year & 3) == 0;
}
std::int64_t year_length(std::int64_t year) { return 365 + (leap(year) ? 1 : 0); }
std::int64_t month_length(std::int64_t month, std::int64_t year) {
    return month == 2 ? (leap(year) ? 29 : 28) : month_lengths[month - 1];
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct wide_date {
    std::int64_t year;
    std::int64_t month;  // any value in; 1 to 12 out
    std::int64_t day;    // any value in; 1 to the month's length out
};

// Month first, then day; |year| stays below 2^31 + 2^28 + 6e6, far inside
// 64 bits, whatever 32-bit fields come in.
void normalize(wide_date& d) {
    if (d.month >= 1) {
        d.year += (d.month - 1) / 12;
        d.month = (d.month - 1) % 12 + 1;
    } else {
        const std::int64_t k = (12 - d.month) / 12;
        d.year -= k;
        d.month += 12 * k;
    }

    // Whole cycles first, so a day count in the billions costs a few thousand
    // month steps instead of tens of millions; the date that results is the
    // same as stepping month by month all the way.
    if (d.day > days_per_cycle) {
        const std::int64_t cycles = (d.day - 1) / days_per_cycle;
        d.day -= cycles * days_per_cycle;  // 1 to 146097
        d.year += 400 * cycles;
    } else if (d.day < -days_per_cycle) {
        const std::int64_t cycles = -d.day / days_per_cycle;
        d.day += cycles * days_per_cycle;  // -146096 to 0
        d.year -= 400 * cycles;
    }

    if (d.day >= 1) {
        while (d.day > month_length(d.month, d.year)) {
            d.day -= month_length(d.month, d.year);
            if (++d.month > 12) {
                d.month = 1;
                ++d.year;
            }
        }
        return;
    }
    std::int64_t need = 1 - d.day;  // 1 to 146097
    for (;;) {
        if (--d.month < 1) {
            d.month = 12;
            --d.year;
        }
        const std::int64_t length = month_length(d.month, d.year);
        if (length >= need) {
            d.day = length - need + 1;
            return;
        }
        need -= length;
    }
}

std::int32_t clamp_to_int32(std::int64_t value) {
    if (value > int32_max) return int32_max;
    if (value < int32_min) return int32_min;
    return static_cast<std::int32_t>(value);
}

// The whole part of a serial as a day number; a NaN counts as day 0 and a
// serial beyond the 32-bit day range as its nearest end.
std::int64_t day_number_of(date_serial serial) {
    if (std::isnan(serial)) return 0;
    const double day = std::floor(serial);
    if (day >= static_cast<double>(int32_max)) return int32_max;
    if (day <= static_cast<double>(int32_min)) return int32_min;
    return static_cast<std::int64_t>(day);
}

date_serial compose_reading(const local_time& fields) {
    // A year that has no 32-bit calendar field cannot become a serial.
    if (fields.tm_year > int32_max - 1900) return 0;
    const std::int32_t day =
        serial_from_date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    return detail::compose_serial<detail::composition_type>(day, fields.tm_hour, fields.tm_min,
                                                            fields.tm_sec);
}

}  // namespace

date_serial file_date_serial(file_system& files, clock_and_locale& clock, const char* path) {
    std::int64_t seconds = 0;
    if (!files.file_modification_time(path, seconds)) return 0;
    const std::optional<local_time> fields = clock.to_local_time(seconds);
    return fields ? compose_reading(*fields) : 0;
}

date_serial now_date_serial(clock_and_locale& os) {
    // A failed clock shows as a failed conversion; the count itself is not tested.
    return clock_date_serial(os, os.current_time());
}

date_serial clock_date_serial(clock_and_locale& os, std::int64_t seconds) {
    const std::optional<local_time> fields = os.to_local_time(seconds);
    return fields ? compose_reading(*fields) : 0;
}

std::int32_t serial_from_date(std::int32_t year, std::int32_t month, std::int32_t day) {
    wide_date d{year, month, day};
    normalize(d);
    if (d.year - 1900 > farthest_year_offset) return int32_max;
    if (1900 - d.year > farthest_year_offset) return int32_min;

    std::int64_t count = 2;  // 1 January 1900
    if (d.year > 1900) {
        for (std::int64_t y = 1900; y < d.year; ++y) count += year_length(y);
    } else {
        for (std::int64_t y = 1899; y >= d.year; --y) count -= year_length(y);
    }
    for (std::int64_t m = 1; m < d.month; ++m) count += month_length(m, d.year);
    count += d.day - 1;
    return clamp_to_int32(count);
}

date_serial serial_from_time(std::int32_t hour, std::int32_t minute, std::int32_t second) {
    return detail::compose_serial<detail::composition_type>(0, hour, minute, second);
}

void normalize_date(std::int32_t& day, std::int32_t& month, std::int32_t& year) {
    wide_date d{year, month, day};
    normalize(d);
    if (d.year > int32_max) {
        year = int32_max, month = 12, day = 31;
    } else if (d.year < int32_min) {
        year = int32_min, month = 1, day = 1;
    } else {
        year = static_cast<std::int32_t>(d.year);
        month = static_cast<std::int32_t>(d.month);
        day = static_cast<std::int32_t>(d.day);
    }
}

std::int32_t is_leap_year(std::int32_t year) { return leap(year) ? 1 : 0; }

std::int32_t days_in_month(std::int32_t month, std::int32_t year) {
    if (month < 1 || month > 12) return 0;
    return static_cast<std::int32_t>(month_length(month, year));
}

void split_serial_date(date_serial serial, std::int32_t* year, std::int32_t* month,
                       std::int32_t* day) {
    std::int64_t v = day_number_of(serial) - 2;  // days from 1 January 1900
    std::int64_t y = 1900;
    if (v < 0 || v >= days_per_cycle) {
        const std::int64_t cycles = floor_div(v, days_per_cycle);
        v -= cycles * days_per_cycle;  // 0 to 146096
        y += 400 * cycles;
    }
    while (v >= year_length(y)) {
        v -= year_length(y);
        ++y;
    }
    std::int64_t m = 1;
    if (month != nullptr || day != nullptr) {
        while (v >= month_length(m, y)) {
            v -= month_length(m, y);
            ++m;
        }
    }
    // y lies within 1900 +- 5.9 million for any 32-bit day number.
    if (year != nullptr) *year = static_cast<std::int32_t>(y);
    if (month != nullptr) *month = static_cast<std::int32_t>(m);
    if (day != nullptr) *day = static_cast<std::int32_t>(v + 1);
}

void split_serial_time(date_serial serial, std::int32_t* hour, std::int32_t* minute,
                       std::int32_t* second) {
    const double s = std::isfinite(serial) ? serial : 0.0;
    double fraction = s - whole_part(s);
    // Below zero the time counts from the floor, as the date split does.
    if (fraction < 0) fraction += 1.0;
    // A billionth of a day keeps a time a rounding error short of a whole
    // second from truncating to the second before.
    const double t = fraction + 1e-9;
    const double h = t * 24;
    std::int32_t hh = static_cast<std::int32_t>(h);
    const double m = (h - hh) * 60;
    std::int32_t mm = static_cast<std::int32_t>(m);
    const double sec = (m - mm) * 60;
    std::int32_t ss = static_cast<std::int32_t>(sec);
    // Within the guard of the next midnight the steps above give hour 24;
    // the time truncated to whole seconds is the last second of this day.
    if (hh > 23) hh = 23, mm = 59, ss = 59;
    if (mm > 59) mm = 59;
    if (ss > 59) ss = 59;
    if (hour != nullptr) *hour = hh;
    if (minute != nullptr) *minute = mm;
    if (second != nullptr) *second = ss;
}

std::int32_t serial_year(date_serial serial) {
    std::int32_t year = 0;
    split_serial_date(serial, &year, nullptr, nullptr);
    return year;
}

std::int32_t serial_month(date_serial serial) {
    std::int32_t month = 0;
    split_serial_date(serial, nullptr, &month, nullptr);
    return month;
}

std::int32_t serial_day(date_serial serial) {
    std::int32_t day = 0;
    split_serial_date(serial, nullptr, nullptr, &day);
    return day;
}

std::int32_t serial_hour(date_serial serial) {
    std::int32_t hour = 0;
    split_serial_time(serial, &hour, nullptr, nullptr);
    return hour;
}

std::int32_t serial_minute(date_serial serial) {
    std::int32_t minute = 0;
    split_serial_time(serial, nullptr, &minute, nullptr);
    return minute;
}

std::int32_t serial_second(date_serial serial) {
    std::int32_t second = 0;
    split_serial_time(serial, nullptr, nullptr, &second);
    return second;
}

std::int32_t serial_weekday(date_serial serial) {
    // Day 0, 30 December 1899, was a Saturday.
    const std::int64_t day = day_number_of(serial);
    return static_cast<std::int32_t>(((day + 6) % 7 + 7) % 7 + 1);
}

double whole_part(double x) { return std::trunc(x); }

}  // namespace quillward
