/*
 * Checks the conversions between calendar fields and serial day numbers, where the whole part
 * counts days from 30 December 1899 and the fraction is the time of day. The small value types and
 * split helpers turn the output-parameter functions into values that can be compared and printed.
 * Expectations move from fixed anchor dates, through out-of-range fields and the ends of the
 * 32-bit day range, to exhaustive round trips that compose a serial and split it again. The last
 * tests take serials from a file's modification time and from the clock, through a fake platform
 * that each test builds afresh, so no state passes between tests.
 */
#include "timevalues/date_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "support/fake_platform.h"
#include "timevalues/compose_serial.h"

namespace quillward {
namespace {

using testing::fake_platform;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

struct civil {
    std::int32_t year, month, day;
    friend bool operator==(const civil&, const civil&) = default;
};

// GoogleTest finds this operator through the argument's namespace, so a failed comparison prints
// 2013-11-17 instead of raw bytes. The tests also stream dates into their failure messages.
std::ostream& operator<<(std::ostream& out, const civil& d) {
    return out << d.year << '-' << d.month << '-' << d.day;
}

civil split_date(date_serial serial) {
    civil d{};
    split_serial_date(serial, &d.year, &d.month, &d.day);
    return d;
}

// Takes its argument by copy because normalize_date rewrites its arguments in place. That function
// expects day, month, year, the reverse of the field order in civil.
civil normalized(civil d) {
    normalize_date(d.day, d.month, d.year);
    return d;
}

struct clock_time {
    std::int32_t hour, minute, second;
    friend bool operator==(const clock_time&, const clock_time&) = default;
};

std::ostream& operator<<(std::ostream& out, const clock_time& t) {
    return out << t.hour << ':' << t.minute << ':' << t.second;
}

clock_time split_time(date_serial serial) {
    clock_time t{};
    split_serial_time(serial, &t.hour, &t.minute, &t.second);
    return t;
}

// ---- calendar ---------------------------------------------------------------

TEST(serial_from_date, gives_the_day_numbers_of_known_dates) {
    // The pair 60 and 61 pins 28 February 1900 directly against 1 March, so 1900 has no leap day
    // in this numbering. Dates before day 0 simply have negative numbers.
    const struct {
        civil date;
        std::int32_t serial;
    } anchors[] = {
        {{1899, 12, 30}, 0},    {{1899, 12, 31}, 1},     {{1900, 1, 1}, 2},
        {{1900, 2, 28}, 60},    {{1900, 3, 1}, 61},      {{1970, 1, 1}, 25569},
        {{2000, 2, 29}, 36585}, {{2013, 11, 17}, 41595}, {{1899, 1, 1}, -363},
        {{1800, 1, 1}, -36522}, {{2038, 1, 19}, 50424},  {{2400, 12, 31}, 182988},
    };
    for (const auto& [date, serial] : anchors)
        EXPECT_EQ(serial_from_date(date.year, date.month, date.day), serial) << date;
}

// Month 25 of 2013 is two years and one month on, giving January 2015. Day 400 of January 2013
// uses up the 365 days of that year and leaves day 35 of January 2014, which is 4 February. Month
// 0 is the previous December and day 0 the last day of the previous month.
TEST(normalize_date, rolls_months_then_days_into_a_real_date) {
    const struct {
        civil in, out;
    } cases[] = {
        {{2013, 14, 1}, {2014, 2, 1}},   {{2013, 0, 1}, {2012, 12, 1}},
        {{2013, -11, 1}, {2012, 1, 1}},  {{2013, -12, 1}, {2011, 12, 1}},
        {{2013, 1, 0}, {2012, 12, 31}},  {{2013, 2, 29}, {2013, 3, 1}},
        {{2013, 12, 32}, {2014, 1, 1}},  {{2013, 3, 0}, {2013, 2, 28}},
        {{2012, 3, 0}, {2012, 2, 29}},   {{2013, 3, -1}, {2013, 2, 27}},
        {{2013, 1, 400}, {2014, 2, 4}},  {{2013, 1, -365}, {2012, 1, 1}},
        {{2013, 25, 31}, {2015, 1, 31}}, {{2013, 7, 15}, {2013, 7, 15}},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalized(in), out) << in;
        // serial_from_date must accept unnormalized fields itself, giving the same number as the
        // real date they stand for.
        EXPECT_EQ(serial_from_date(in.year, in.month, in.day),
                  serial_from_date(out.year, out.month, out.day))
            << in;
    }
}

TEST(normalize_date, huge_day_counts_land_exactly_where_counting_day_by_day_would) {
    // serial(1900, 1, d) is d + 1 and serial(1899, 12, d) is d - 30 for any d,
    // so these reach the ends of the 32-bit range exactly.
    EXPECT_EQ(serial_from_date(1900, 1, int32_max - 2), int32_max - 1);
    EXPECT_EQ(serial_from_date(1899, 12, int32_min + 30), int32_min);
    // The Gregorian calendar repeats every 146097 days, which is 400 years, so three cycles after
    // 1 January 2000 is the same day in 3200.
    EXPECT_EQ(serial_from_date(2000, 1, 1 + 3 * 146097), serial_from_date(3200, 1, 1));
    // One cycle back is 1 January 1600, and the further 365 days cross 1599, which is not a leap
    // year.
    EXPECT_EQ(serial_from_date(2000, 1, 1 - 146097 - 365), serial_from_date(1599, 1, 1));
    EXPECT_EQ(normalized({2000, 1, 1 + 146097}), (civil{2400, 1, 1}));
}

TEST(normalize_date, extreme_fields_saturate_instead_of_overflowing) {
    // Each of these would overflow a 32-bit count, or walk billions of years.
    const struct {
        // Saturation applies to the final day number, not to a large input as such. 1 January 2013
        // is 41275, so day d of that month is 41274 + d: the smallest d still fits and must be
        // exact, while the largest goes past the end and is held there.
        civil in;
        std::int32_t serial;
    } cases[] = {
        {{int32_max, 1, 1}, int32_max},
        {{int32_min, 1, 1}, int32_min},
        {{int32_max, int32_max, int32_max}, int32_max},
        {{int32_min, int32_min, int32_min}, int32_min},
        {{2013, int32_min, 1}, int32_min},
        {{2013, int32_max, 1}, int32_max},
        {{2013, 1, int32_max}, int32_max},
        {{2013, 1, int32_min}, int32_min + 41274},  // still fits: exact
        {{1900 + 5'880'000, 1, 1}, int32_max},
    };
    for (const auto& [in, serial] : cases)
        EXPECT_EQ(serial_from_date(in.year, in.month, in.day), serial) << in;

    // Normalizing is limited by the year's own range. Day 32 of December would need a year after
    // the largest one, so the date stays on 31 December; month 0 of the smallest year likewise
    // stops at 1 January. When the next year exists, as in the third case, the carry is made
    // normally.
    EXPECT_EQ(normalized({int32_max, 12, 32}), (civil{int32_max, 12, 31}));
    EXPECT_EQ(normalized({int32_min, 0, 1}), (civil{int32_min, 1, 1}));
    EXPECT_EQ(normalized({int32_max - 1, 13, 1}), (civil{int32_max, 1, 1}));
}

TEST(calendar, gregorian_leap_years_and_month_lengths) {
    // Years run through 0 into the negatives under the same rule, so 0, -4 and -400 are leap years
    // and -100 is not.
    for (std::int32_t year : {2000, 2012, 1600, 2400, 0, -4, -400, 1804})
        EXPECT_EQ(is_leap_year(year), 1) << year;
    for (std::int32_t year : {1900, 2013, 2100, 1800, -1, -100, 2011})
        EXPECT_EQ(is_leap_year(year), 0) << year;

    const std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (std::int32_t month = 1; month <= 12; ++month)
        EXPECT_EQ(days_in_month(month, 2013), lengths[month - 1]) << month;
    EXPECT_EQ(days_in_month(2, 2012), 29);
    EXPECT_EQ(days_in_month(2, 1900), 28);
    // A month outside 1 to 12 has no days here; it isn't carried into another year as
    // normalize_date would do.
    EXPECT_EQ(days_in_month(0, 2013), 0);
    EXPECT_EQ(days_in_month(13, 2013), 0);
}

// ---- composing and splitting --------------------------------------------------

TEST(serial_from_time, divides_and_adds_without_normalising) {
    // Fields are only scaled and summed, so 25 hours gives more than one whole day and -6 hours
    // gives a negative fraction.
    EXPECT_DOUBLE_EQ(serial_from_time(25, 0, 0), 25.0 / 24);
    EXPECT_DOUBLE_EQ(serial_from_time(-6, 0, 0), -0.25);
    EXPECT_DOUBLE_EQ(serial_from_time(0, 90, 0), 90.0 / 1440);
    EXPECT_DOUBLE_EQ(serial_from_time(0, 0, 86400), 1.0);
    EXPECT_EQ(serial_from_time(12, 0, 0), 0.5);
}

TEST(compose_serial, known_reading_in_both_precisions) {
    const std::int32_t day = serial_from_date(2013, 11, 17);
    for (double serial : {detail::compose_serial<long double>(day, 22, 49, 30),
                          detail::compose_serial<double>(day, 22, 49, 30)}) {
        // Near 41595 neighbouring doubles are about 7.3e-12 apart, so this tolerance allows the
        // result to be one step off but not two. The time is 82170 seconds of 86400, or
        // 0.951041666... of a day.
        EXPECT_NEAR(serial, 41595.95104166667, 1e-11);
        EXPECT_EQ(split_date(serial), (civil{2013, 11, 17}));
        EXPECT_EQ(split_time(serial), (clock_time{22, 49, 30}));
    }
    // Only the long double calculation is required to reach exactly the double nearest to the true
    // value.
    EXPECT_EQ(detail::compose_serial<long double>(day, 22, 49, 30), 41595.95104166667);
}

TEST(split_serial, fields_of_chosen_serials) {
    const std::int32_t nov17 = serial_from_date(2013, 11, 17);
    const struct {
        date_serial serial;
        civil date;
        clock_time time;
    } cases[] = {
        {0.0, {1899, 12, 30}, {0, 0, 0}},
        {41595.95104166667, {2013, 11, 17}, {22, 49, 30}},
        {static_cast<double>(nov17), {2013, 11, 17}, {0, 0, 0}},
        {detail::compose_serial<long double>(nov17, 23, 59, 59), {2013, 11, 17}, {23, 59, 59}},
        {25569.0, {1970, 1, 1}, {0, 0, 0}},
        // Below 0 the time counts from the floor, on the date the floor gives.
        {-1.75, {1899, 12, 28}, {6, 0, 0}},
        {-0.25, {1899, 12, 29}, {18, 0, 0}},
        {-36522.5, {1799, 12, 31}, {12, 0, 0}},
        // Within the guard of midnight: the last second of the same day, not
        // hour 24 and not the next day.
        {41595.99999999999, {2013, 11, 17}, {23, 59, 59}},
        {-1e-17, {1899, 12, 29}, {23, 59, 59}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_date(c.serial), c.date) << c.serial;
        EXPECT_EQ(split_time(c.serial), c.time) << c.serial;
        // The single-field readers must agree with the split functions on every case, including
        // negative serials and those just short of midnight.
        EXPECT_EQ(serial_year(c.serial), c.date.year);
        EXPECT_EQ(serial_month(c.serial), c.date.month);
        EXPECT_EQ(serial_day(c.serial), c.date.day);
        EXPECT_EQ(serial_hour(c.serial), c.time.hour);
        EXPECT_EQ(serial_minute(c.serial), c.time.minute);
        EXPECT_EQ(serial_second(c.serial), c.time.second);
    }
}

TEST(split_serial, values_outside_the_day_range_stay_in_range) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has no floor to count from, so it reads as day 0 at midnight.
    EXPECT_EQ(split_date(nan), (civil{1899, 12, 30}));
    EXPECT_EQ(split_time(nan), (clock_time{0, 0, 0}));
    // The ends of the 32-bit day numbers.
    EXPECT_EQ(split_date(inf), split_date(int32_max));
    EXPECT_EQ(split_date(1e300), split_date(int32_max));
    EXPECT_EQ(split_date(-inf), split_date(int32_min));
    // Subtracting an infinite floor from an infinite serial would give NaN, yet the time must
    // still come out as valid fields.
    EXPECT_EQ(split_time(-inf), (clock_time{0, 0, 0}));
    EXPECT_EQ(split_date(int32_max), (civil{5881510, 7, 10}));
    EXPECT_EQ(split_date(int32_min), (civil{-5877711, 6, 20}));
    EXPECT_EQ(serial_from_date(5881510, 7, 10), int32_max);
    EXPECT_EQ(serial_from_date(-5877711, 6, 20), int32_min);
}

TEST(split_serial, places_may_be_left_out) {
    std::int32_t year = 0, hour = 0;
    split_serial_date(41595.95104166667, &year, nullptr, nullptr);
    split_serial_time(41595.95104166667, &hour, nullptr, nullptr);
    EXPECT_EQ(year, 2013);
    EXPECT_EQ(hour, 22);
    // With every place null, these calls only have to return without writing anything.
    split_serial_date(41595.9, nullptr, nullptr, nullptr);
    split_serial_time(41595.9, nullptr, nullptr, nullptr);
}

// Weekdays run from 1 for Sunday to 7 for Saturday. The number follows the floor of the serial:
// -0.5 belongs to day -1, a Friday, hence 6.
TEST(serial_weekday, counts_from_saturday_30_december_1899) {
    EXPECT_EQ(serial_weekday(0), 7);
    EXPECT_EQ(serial_weekday(1), 1);
    EXPECT_EQ(serial_weekday(41595.95), 1);                      // Sunday 17 November 2013
    EXPECT_EQ(serial_weekday(serial_from_date(1800, 1, 1)), 4);  // a Wednesday
    EXPECT_EQ(serial_weekday(-0.5), 6);
}

// This differs from the floor used for splitting: -2.75 gives -2 here, while its date would be
// that of day -3. Negative zero compares equal to 0.0, so either sign passes for -0.5.
TEST(whole_part, truncates_toward_zero) {
    EXPECT_EQ(whole_part(2.75), 2.0);
    EXPECT_EQ(whole_part(-2.75), -2.0);
    EXPECT_EQ(whole_part(-0.5), 0.0);
    EXPECT_EQ(whole_part(0.0), 0.0);
    EXPECT_EQ(whole_part(41595.0), 41595.0);
}

// Every day from 1800 to 2400: consecutive day numbers, and each splits back
// to its date at midnight and at its last second, in both precisions.
TEST(round_trip, every_day_from_1800_to_2400) {
    // Only the starting number comes from the function under test. After that the count is kept
    // independently, rising by one per day across month and year ends, so a skipped or repeated
    // number shows at once.
    std::int32_t expected = serial_from_date(1800, 1, 1);
    for (std::int32_t year = 1800; year <= 2400; ++year) {
        for (std::int32_t month = 1; month <= 12; ++month) {
            for (std::int32_t day = 1; day <= days_in_month(month, year); ++day, ++expected) {
                const civil date{year, month, day};
                const std::int32_t serial = serial_from_date(year, month, day);
                ASSERT_EQ(serial, expected) << date;
                ASSERT_EQ(split_date(serial), date);
                // 23:59:59 is the whole second closest to the next day, where rounding is
                // likeliest to spill over into the wrong date.
                const double late_long = detail::compose_serial<long double>(serial, 23, 59, 59);
                const double late = detail::compose_serial<double>(serial, 23, 59, 59);
                ASSERT_EQ(split_date(late_long), date);
                ASSERT_EQ(split_date(late), date);
                ASSERT_EQ(split_time(late_long), (clock_time{23, 59, 59})) << date;
                ASSERT_EQ(split_time(late), (clock_time{23, 59, 59})) << date;
            }
        }
    }
}

// Every second of a few days, near and far from day 0 and on both sides of it.
TEST(round_trip, every_second_of_a_day_in_both_precisions) {
    for (const civil date : {civil{2013, 11, 17}, civil{1970, 1, 1}, civil{2038, 1, 19},
                             civil{1800, 1, 1}, civil{2400, 12, 31}, civil{1899, 12, 29}}) {
        const std::int32_t day = serial_from_date(date.year, date.month, date.day);
        for (std::int32_t second_of_day = 0; second_of_day < 86400; ++second_of_day) {
            const clock_time time{second_of_day / 3600, second_of_day / 60 % 60,
                                  second_of_day % 60};
            for (const double serial :
                 {detail::compose_serial<long double>(day, time.hour, time.minute, time.second),
                  detail::compose_serial<double>(day, time.hour, time.minute, time.second)}) {
                ASSERT_EQ(split_time(serial), time) << date << ' ' << time;
                // No time of day may round up into the next day. This also holds below zero: 18:00
                // on day -1 is -0.25, whose floor is -1 again.
                ASSERT_EQ(std::floor(serial), day) << date << ' ' << time;
            }
        }
    }
}

// ---- readings -------------------------------------------------------------

std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    // A separate platform does the conversion, so the clock and UTC offset of the test's own
    // platform are left alone.
    fake_platform clock_only;
    clock_only.set_local_time(year, month, day, hour, minute, second);
    return clock_only.clock.now_ms() / 1000;
}

TEST(file_date_serial, reads_the_modification_time_as_local_time) {
    fake_platform os;
    os.utc_offset_seconds = 3600;
    // The file is stamped 21:49:30 UTC, and the one-hour offset set above makes the expected local
    // reading 22:49:30.
    os.write_file_now("BALDUR.SAV", "save", utc_seconds(2013, 11, 17, 21, 49, 30));
    EXPECT_EQ(file_date_serial(os, os, "BALDUR.SAV"), 41595.95104166667);
    EXPECT_EQ(os.calls_starting("_stat").size(), 1u);
}

// Three separate failures give the same answer. Since 0.0 is also midnight on 30 December 1899, a
// caller can't tell that moment from a failed reading.
TEST(file_date_serial, gives_zero_when_the_time_cannot_be_read) {
    fake_platform os;
    EXPECT_EQ(file_date_serial(os, os, "BALDUR.SAV"), 0.0);  // missing

    os.write_file_now("BALDUR.SAV", "save");
    os.unstatable.insert("BALDUR.SAV");
    EXPECT_EQ(file_date_serial(os, os, "BALDUR.SAV"), 0.0);

    // The earlier failure is lifted first, so that the local time conversion alone accounts for
    // this zero.
    os.unstatable.clear();
    os.fail_local_time = true;
    EXPECT_EQ(file_date_serial(os, os, "BALDUR.SAV"), 0.0);
}

TEST(file_date_serial, a_change_within_the_same_second_reads_the_same) {
    fake_platform os;
    const std::int64_t second = utc_seconds(2013, 11, 17, 22, 49, 30);
    os.write_file_now("BALDUR.SAV", "one", second);
    // Sets access and modification times of the real file to the same second with a chosen
    // nanosecond part. The ASSERT inside leaves only the lambda when it fails, not the test.
    const auto set_ns = [&](long nanoseconds) {
        const struct timespec times[2] = {{second, nanoseconds}, {second, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, os.path_of("BALDUR.SAV").c_str(), times, 0), 0);
    };
    set_ns(100'000'000);
    const date_serial early = file_date_serial(os, os, "BALDUR.SAV");
    set_ns(900'000'000);
    EXPECT_EQ(file_date_serial(os, os, "BALDUR.SAV"), early);
    // One second is about 1.16e-5 of a day, far above the spacing of doubles at this size, so the
    // later reading must be strictly greater.
    os.set_modification_time("BALDUR.SAV", second + 1);
    EXPECT_GT(file_date_serial(os, os, "BALDUR.SAV"), early);
}

TEST(now_date_serial, reads_the_clock_as_local_time) {
    fake_platform os;
    os.set_local_time(2013, 11, 17, 22, 49, 30);
    EXPECT_EQ(now_date_serial(os), 41595.95104166667);
    const auto calls = os.calls_starting("");
    // Must come before the indexing below: size() is unsigned, so subtracting 2 from a smaller
    // count would wrap to a huge index.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].what, "time");
    EXPECT_EQ(calls.back().what, "localtime");

    os.fail_local_time = true;
    EXPECT_EQ(now_date_serial(os), 0.0);
}

TEST(now_date_serial, runs_past_2038) {
    fake_platform os;
    os.set_local_time(2038, 1, 19, 3, 14, 8);  // one second past 32-bit time
    const date_serial serial = now_date_serial(os);
    EXPECT_EQ(split_date(serial), (civil{2038, 1, 19}));
    EXPECT_EQ(split_time(serial), (clock_time{3, 14, 8}));
    // This is 2^32 seconds after the start of 1970, the first second that an unsigned 32-bit count
    // can't hold either.
    os.set_local_time(2106, 2, 7, 6, 28, 16);
    EXPECT_EQ(split_date(now_date_serial(os)), (civil{2106, 2, 7}));
}

}  // namespace
}  // namespace quillward
