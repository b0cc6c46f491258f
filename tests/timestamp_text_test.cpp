/*
 * Checks the text that format_serial and format_value produce from a date serial or a number and a
 * pattern, mostly as tables of pattern and expected text. The date tests build their serials with
 * the at helper, or give a literal, and set locale answers on a fake platform, which the test
 * makes for itself so that no locale carries over to the next test. Below those two entry points,
 * the format_pass tests drive the two steps directly: a call with no output measures and fills a
 * plan, then a call with an output writes by that same plan, so the order matters. The memory
 * tests count allocations and therefore depend on the allocation hook being active.
 */
#include "timevalues/timestamp_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/allocation_hook.h"
#include "support/fake_platform.h"
#include "timevalues/compose_serial.h"

namespace quillward {
namespace {

using testing::fake_platform;

// Composes in detail::composition_type, the same type the sweep test uses for its extended run, so
// the rounding of the time fraction matches it. The arguments are a calendar date and a 24-hour
// time; at(2013, 11, 17, 22, 49, 30) is about 41595.951041667.
date_serial at(int year, int month, int day, int hour, int minute, int second) {
    return detail::compose_serial<detail::composition_type>(serial_from_date(year, month, day),
                                                            hour, minute, second);
}

// The two mm runs mean different things: the first follows yyyy and is the month, the second
// follows hh and is the minute.
constexpr std::string_view folder_pattern = "yyyy_mm_dd_hh_mm_ss";

// ---- the folder names -------------------------------------------------------

TEST(format_serial, folder_names) {
    fake_platform os;
    // The second row is the first one's moment as a decimal literal: 0.95104166667 of 86400
    // seconds is 82170, or 22:49:30, so a last-digit difference in the serial must not move the
    // second. Serial 0 is 30 December 1899. Years are padded to four digits but not cut to four,
    // so 12 gives 0012 and 12345 keeps five.
    const struct {
        date_serial serial;
        const char* text;
    } cases[] = {
        {at(2013, 11, 17, 22, 49, 30), "2013_11_17_22_49_30"},
        {41595.95104166667, "2013_11_17_22_49_30"},
        {at(2014, 1, 5, 7, 3, 9), "2014_01_05_07_03_09"},
        {at(2012, 2, 29, 0, 0, 0), "2012_02_29_00_00_00"},
        {at(1999, 12, 31, 23, 59, 59), "1999_12_31_23_59_59"},
        {0.0, "1899_12_30_00_00_00"},
        {at(2038, 1, 19, 3, 14, 8), "2038_01_19_03_14_08"},
        {at(12, 3, 4, 5, 6, 7), "0012_03_04_05_06_07"},
        {at(12345, 6, 7, 8, 9, 10), "12345_06_07_08_09_10"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_serial(os, c.serial, folder_pattern), c.text);
}

// The underscores are plain text and the numbers come without grouping, so odd separators in the
// user's locale must leave folder names as they are.
TEST(format_serial, folder_names_do_not_depend_on_the_locale) {
    fake_platform os;
    os.locale_texts[{locale_item::date_separator, 0}] = "-";
    os.locale_texts[{locale_item::time_separator, 0}] = ".";
    os.locale_texts[{locale_item::decimal_point, 0}] = ",";
    os.locale_texts[{locale_item::thousands_separator, 0}] = " ";
    EXPECT_EQ(format_serial(os, at(2013, 11, 17, 22, 49, 30), folder_pattern),
              "2013_11_17_22_49_30");
}

// ---- the pattern walk ---------------------------------------------------------

struct walk_case {
    // Ends at its first null character; a pattern with a null inside has to go through
    // format_value with an explicit length.
    const char* pattern;
    const char* text;
};

// Formats one serial with each pattern of the list and names the failing pattern. Without a locale
// it uses a fresh fake platform with default answers; a given one is borrowed, so the caller can
// change its texts between calls.
void expect_walks(date_serial serial, std::initializer_list<walk_case> cases,
                  fake_platform* locale = nullptr) {
    fake_platform plain;
    fake_platform& os = locale ? *locale : plain;
    for (const auto& c : cases)
        EXPECT_EQ(format_serial(os, serial, c.pattern), c.text) << c.pattern;
}

// Lower-case m or mm is the minute when the last token before it was an hour; quoted, escaped and
// separator text in between does not break that link. The minute uses the hour up, so hh_mm_mm
// gives 22_49_11 with the month last. A day in between also breaks it, mmm is a month name even
// after an hour, and upper-case MM stays the month.
TEST(pattern_walk, a_short_m_is_the_minute_only_right_after_an_hour) {
    expect_walks(at(2013, 11, 17, 22, 49, 30), {
                                                   {"hh_mm", "22_49"},
                                                   {"hh mm", "22 49"},
                                                   {"hh\"x\"mm", "22x49"},
                                                   {"hh\\:mm", "22:49"},
                                                   {"HH:mm", "22:49"},
                                                   {"h:m", "22:49"},
                                                   {"mm", "11"},
                                                   {"dd_mm", "17_11"},
                                                   {"ss_mm", "30_11"},
                                                   {"yyyy_mm", "2013_11"},
                                                   {"hh_dd_mm", "22_17_11"},
                                                   {"hh_mmm", "22_Nov"},
                                                   {"hh_mm_mm", "22_49_11"},
                                                   {"hhh_mm", "h22_49"},
                                                   {"nn_MM", "49_11"},
                                                   {"hh_MM", "22_11"},
                                               });
}

// A run longer than its letter's longest form, or of a length with no form, gives up letters from
// the front as plain text until the rest is a form. So yyy is a plain y and then yy, giving y13,
// and MMMMM is a plain M and then MMMM, giving MJanuary.
TEST(pattern_walk, token_forms_and_letters_without_a_form) {
    expect_walks(at(2013, 1, 5, 7, 3, 9), {
                                              {"yyyy", "2013"},
                                              {"yy", "13"},
                                              {"y", "13"},
                                              {"yyy", "y13"},
                                              {"yyyyy", "y2013"},
                                              {"M/d/yy", "1/5/13"},
                                              {"MM-dd", "01-05"},
                                              {"h:n:s", "7:3:9"},
                                              {"HH:nn:ss", "07:03:09"},
                                              {"sss", "s09"},
                                              {"nnn", "n03"},
                                              {"MMMMM", "MJanuary"},
                                              {"HHH", "H07"},
                                          });
}

// Upper-case Y, D, S, N and T are not tokens, unlike H and M. An unclosed quote runs to the end of
// the pattern, and a backslash with nothing after it disappears. Once yyyy has made this a date
// pattern, number characters such as # and 0 are copied as they stand.
TEST(pattern_walk, text_that_is_no_token_stays_in_place) {
    expect_walks(at(2013, 11, 17, 22, 49, 30), {
                                                   {"YYYY DD SS NN TT", "YYYY DD SS NN TT"},
                                                   {"x yyyy x", "x 2013 x"},
                                                   {"\\y\\y yyyy", "yy 2013"},
                                                   {"\"yyyy mm\" yyyy", "yyyy mm 2013"},
                                                   {"yyyy \"mm", "2013 mm"},
                                                   {"yyyy\\", "2013"},
                                                   {"Y yyyy", "Y 2013"},
                                                   {"yyyy#0.,%+-Ee", "2013#0.,%+-Ee"},
                                                   {"\"\"", ""},
                                               });
}

// A marker such as AM/PM or a/p turns lower-case hours before it to the twelve-hour clock, while t
// or tt does so wherever it stands: AM/PM hh gives PM 13, but tt h gives PM 1. HH stays on 24
// hours in either case. The marker's own letters are copied with their case, so Am/pM prints pM in
// the afternoon.
TEST(pattern_walk, twelve_hour_clock_only_with_a_marker_or_t) {
    expect_walks(at(2013, 11, 17, 13, 5, 0), {
                                                 {"hh", "13"},
                                                 {"hh AM/PM", "01 PM"},
                                                 {"HH AM/PM", "13 PM"},
                                                 {"hh:nn am/pm", "01:05 pm"},
                                                 {"h a/p", "1 p"},
                                                 {"h A/p", "1 p"},
                                                 {"h t", "1 P"},
                                                 {"h tt", "1 PM"},
                                                 {"tt h", "PM 1"},
                                                 {"hh Am/pM", "01 pM"},
                                                 {"AM/PM hh", "PM 13"},
                                             });
    // Hour 0 and hour 12 both print as 12 on the twelve-hour clock; the marker tells them apart,
    // AM for midnight and PM for noon. HH at noon is 12 as well.
    expect_walks(at(2013, 11, 17, 0, 30, 0), {{"h:nn tt", "12:30 AM"}, {"hh A/P", "12 A"}});
    expect_walks(at(2013, 11, 17, 12, 0, 0), {{"h:nn tt", "12:00 PM"}, {"HH a/p", "12 p"}});
    expect_walks(at(2013, 11, 17, 9, 0, 0), {{"hh AM/PM", "09 AM"}, {"hh A/p", "09 A"}});
}

// In a date pattern / and : are placeholders for the locale's separators. One character of the
// answer is used, so ".-" gives a dot. The separator is inserted as text and not read again as a
// token, which is why an h as time separator gives 22h49.
TEST(pattern_walk, separators_come_from_the_locale) {
    fake_platform os;
    expect_walks(at(2013, 11, 17, 22, 49, 30), {{"dd/MM/yyyy hh:nn", "17/11/2013 22:49"}}, &os);
    os.locale_texts[{locale_item::date_separator, 0}] = ".-";
    os.locale_texts[{locale_item::time_separator, 0}] = "h";
    expect_walks(at(2013, 11, 17, 22, 49, 30), {{"dd/MM/yyyy hh:nn", "17.11.2013 22h49"}}, &os);
}

TEST(pattern_walk, month_and_weekday_names) {
    fake_platform os;
    // Sunday has to be day_name 1 and November month_name 11: both tables count from 1, and an
    // index off by one would leave the default English name in the output.
    const date_serial serial = at(2013, 11, 17, 22, 49, 30);  // a Sunday
    expect_walks(serial,
                 {{"dddd, d MMMM yyyy", "Sunday, 17 November 2013"},
                  {"ddd MMM", "Sun Nov"},
                  {"mmmm", "November"}},
                 &os);
    os.locale_texts[{locale_item::month_name, 11}] = "novembre";
    os.locale_texts[{locale_item::abbreviated_month_name, 11}] = "nov.";
    os.locale_texts[{locale_item::day_name, 1}] = "dimanche";
    os.locale_texts[{locale_item::abbreviated_day_name, 1}] = "dim.";
    expect_walks(serial, {{"dddd d MMMM", "dimanche 17 novembre"}, {"ddd MMM", "dim. nov."}}, &os);
}

// Five d or five t expand to the locale's short date and time formats, and a sixth d in front is
// plain text. The expanded format still takes its separator from the locale, so changing only
// date_separator turns 11/07/2013 into 11-07-2013.
TEST(pattern_walk, locale_date_and_time_formats) {
    fake_platform os;
    const date_serial serial = at(2013, 11, 7, 22, 49, 5);
    expect_walks(serial, {{"ddddd ttttt", "11/07/2013 22:49:05"}, {"dddddd", "d11/07/2013"}}, &os);
    os.locale_texts[{locale_item::date_separator, 0}] = "-";
    expect_walks(serial, {{"ddddd", "11-07-2013"}}, &os);

    // The locale's own formats are read by other rules than the caller's pattern. Single quotes
    // enclose text and a doubled one inside them is a quote mark, while double quotes are ordinary
    // characters, so "h" prints "22" with its quotes. Here mm is the minute even without an hour
    // before it, gg adds nothing and yyyyy gives the plain year.
    const struct {
        const char* short_date;
        const char* time;
        const char* text;
    } pictures[] = {
        {"dd.MM.yyyy", "HH:mm:ss", "07.11.2013 22:49:05"},
        {"d/M/yy", "h:mm:ss tt", "7/11/13 10:49:05 PM"},
        {"d 'de' MMMM 'de' yyyy", "HH'h'mm", "7 de November de 2013 22h49"},
        {"yyyy-MM-dd", "mm:ss", "2013-11-07 49:05"},
        {"gg yyyyy", "H:mm", " 2013 22:49"},
        {"'It''s' d", "\"h\"", "It's 7 \"22\""},
    };
    for (const auto& p : pictures) {
        // A new platform per row keeps one row's formats from reaching the next.
        fake_platform local;
        local.locale_texts[{locale_item::short_date_format, 0}] = p.short_date;
        local.locale_texts[{locale_item::time_format, 0}] = p.time;
        EXPECT_EQ(format_serial(local, serial, "ddddd ttttt"), p.text) << p.short_date;
    }
}

// ---- number patterns -------------------------------------------------------

TEST(number_patterns, common_layouts) {
    fake_platform os;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sign goes when rounding leaves zero, so -0.2 under 0 is 0. Rounding comes before
    // grouping: 999.5 becomes 1000 and then 1,000. A percent sign multiplies by 100 first, 0.256
    // to 25.6 to 26%. Two digits before the point make the exponent fit them, so -12345 is
    // -12.3E+03. E+ shows the exponent's sign for positive values too, E- just for negative ones.
    const struct {
        double value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {2.6, "0", "3"},
        {-3.2, "0", "-3"},
        {-0.2, "0", "0"},
        {3.14159, "0.00", "3.14"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {999.5, "#,##0", "1,000"},
        {0.5, "#.##", ".5"},
        {2, "0.0#", "2.0"},
        {2.25, "0.0#", "2.25"},
        {7, "000", "007"},
        {0, "#", ""},
        {0.256, "0%", "26%"},
        {0.256, "0.0 %", "25.6 %"},
        {12345, "0.00E+00", "1.23E+04"},
        {0.00012, "0.0e-0", "1.2e-4"},
        {12345, "0.0E-0", "1.2E4"},
        {0, "0E+0", "0E+0"},
        {-12345, "00.0E+00", "-12.3E+03"},
        // Token letters are plain text once the pattern is a number pattern.
        {1234.5, "\"Total:\" 0.0 units", "Total: 1234.5 units"},
        {42, "\"#\"0", "#42"},
        {42, "+0", "+42"},
        {1e20, "0", "100000000000000000000"},
        {nan, "0.00", "nan"},
        {-inf, "0.00", "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_value(os, c.value, c.pattern, std::strlen(c.pattern)), c.text)
            << c.pattern << " on " << c.value;
}

// An e or E without + or - after it, or a second exponent, makes the whole pattern unusable: the
// result is empty, with no partial number and no plain text.
TEST(number_patterns, an_exponent_letter_needs_a_sign) {
    fake_platform os;
    for (const char* pattern : {"0E", "0.0e0", "e", "E0", "0E+0E+0", "#,##0.00E"})
        EXPECT_EQ(format_value(os, 12.5, pattern, std::strlen(pattern)), "") << pattern;
}

// A null pattern and one of length zero both give the plain number, which still takes the locale's
// decimal point. Inside a pattern the comma and dot are fixed symbols; just the output is
// localized, so "#,##0.00" can print 1.234.567,89.
TEST(number_patterns, locale_separators_and_the_plain_number) {
    fake_platform os;
    EXPECT_EQ(format_value(os, 41595.95104166667, nullptr, 0), "41595.95104166667");
    EXPECT_EQ(format_value(os, 0, "", 0), "0");
    EXPECT_EQ(format_value(os, -1.5, nullptr, 0), "-1.5");
    os.locale_texts[{locale_item::decimal_point, 0}] = ",";
    os.locale_texts[{locale_item::thousands_separator, 0}] = ".";
    EXPECT_EQ(format_value(os, 1234567.891, "#,##0.00", 8), "1.234.567,89");
    EXPECT_EQ(format_value(os, 1.5, nullptr, 0), "1,5");
    // An empty answer is no separator: the defaults hold.
    os.locale_texts[{locale_item::decimal_point, 0}] = "";
    EXPECT_EQ(format_value(os, 1.5, "0.0", 3), "1.5");
}

// The plain number is the shortest text that reads back as the same value.
// These sit where a converter that rounds once too often, or trusts a
// misrounding reader, goes wrong: powers of two, the range's ends, ties.
TEST(number_patterns, the_plain_number_is_the_shortest_exact_text) {
    fake_platform os;
    // Exponents have at least two digits, as in 1.5e-07. Negative zero keeps its sign here, while
    // a number pattern drops it. Doubles lie half as far apart below a power of two as above it,
    // so the two values around 2^-792 test an uneven rounding interval: one needs 17 digits and
    // its neighbour 16.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1152921504606846976.0, "1152921504606846976"},  // 2^60: every digit, no exponent
        {1e22, "1e+22"},
        {5e-324, "5e-324"},                                  // the smallest subnormal
        {std::ldexp(1.0, -792), "3.8392238435728152e-239"},  // needs all 17 digits
        {std::nextafter(std::ldexp(1.0, -792), 0.0), "3.839223843572815e-239"},  // just below
        {1.5e-7, "1.5e-07"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_value(os, c.value, nullptr, 0), c.text) << c.text;
}

TEST(format_value, the_pattern_is_taken_by_its_length) {
    fake_platform os;
    // The null after yyyy is copied like other plain text: 2013, the null, x and 11 make eight
    // characters. The expected string is built with a length too, as it would otherwise end at the
    // null.
    const char pattern[] = {'y', 'y', 'y', 'y', '\0', 'x', 'M', 'M'};
    EXPECT_EQ(format_value(os, at(2013, 11, 17, 0, 0, 0), pattern, sizeof pattern),
              std::string("2013\0x11", 8));
    EXPECT_EQ(format_value(os, at(2013, 11, 17, 0, 0, 0), pattern, 2), "13");
}

// ---- the measuring pass -----------------------------------------------------

TEST(format_pass, measuring_decides_the_kind_and_the_twelve_hour_clock) {
    // Mode 2 is a date pattern, 1 a number pattern and 0 plain text. Leading plain text leaves the
    // kind open, so "x 0.0" is still a number, and quoted or escaped characters do not decide it.
    // Five t are the locale's time format and no marker, so they leave the hour before them on 24
    // hours.
    const struct {
        const char* pattern;
        int mode;
        bool twelve_hour;
    } cases[] = {
        {"yyyy_mm_dd_hh_mm_ss", 2, false},
        {"hh AM/PM", 2, true},
        {"tt hh", 2, true},
        {"hh ttttt", 2, false},
        {"AM/PM", 2, false},  // the marker begins before the kind is known
        {"#,##0", 1, false},
        {"x 0.0", 1, false},
        {"YYYY DD", 0, false},
        {"\"0\" \\h", 0, false},
    };
    for (const auto& c : cases) {
        // There is no platform behind these texts; the separators are passed to format_pass as
        // arguments.
        format_texts texts(nullptr);
        format_plan plan{};
        ASSERT_TRUE(format_pass(nullptr, c.pattern, std::strlen(c.pattern), 41595.5, plan, ',', '.',
                                '/', ':', texts));
        EXPECT_EQ(plan.mode, c.mode) << c.pattern;
        EXPECT_EQ(plan.twelve_hour, c.twelve_hour) << c.pattern;
    }
}

TEST(format_pass, the_folder_pattern_measures_what_it_writes) {
    format_texts texts(nullptr);
    format_plan plan{};
    const date_serial serial = at(2013, 11, 17, 22, 49, 30);
    ASSERT_TRUE(format_pass(nullptr, folder_pattern.data(), folder_pattern.size(), serial, plan,
                            ',', '.', '/', ':', texts));
    // The measured length is an upper bound and may exceed the 19 characters written, so the text
    // ends at output.length and not at the buffer's end.
    EXPECT_GE(plan.length, 19u);
    std::string buffer(plan.length, '?');
    // The same plan goes into the writing pass, which takes the pattern's kind and hour clock from
    // it.
    format_output output{buffer.data(), buffer.size()};
    ASSERT_TRUE(format_pass(&output, folder_pattern.data(), folder_pattern.size(), serial, plan,
                            ',', '.', '/', ':', texts));
    EXPECT_FALSE(output.overflowed);
    EXPECT_EQ(buffer.substr(0, output.length), "2013_11_17_22_49_30");
}

// The writing pass knows the kind from the first character, so it reads an
// AM/PM marker that the measuring pass met before the kind was decided, and
// the month run after it is one letter shorter there: a longer abbreviated
// name than full name must still fit.
TEST(format_pass, a_marker_before_the_kind_is_decided_still_fits_the_bound) {
    fake_platform os;
    // Measuring sees MMMM after the P and would count the full name, one character here. Writing
    // takes AM/PM as a marker, leaving MMM, whose abbreviation has 19 characters. A bound from the
    // full name alone would be far too small.
    os.locale_texts[{locale_item::month_name, 11}] = "N";
    os.locale_texts[{locale_item::abbreviated_month_name, 11}] = "a-long-abbreviation";
    const std::string_view pattern = "AM/PMMMM";
    const date_serial serial = at(2013, 11, 17, 22, 49, 30);
    format_texts texts(&os);
    format_plan plan{};
    ASSERT_TRUE(format_pass(nullptr, pattern.data(), pattern.size(), serial, plan, ',', '.', '/',
                            ':', texts));
    std::string buffer(plan.length, '?');
    format_output output{buffer.data(), buffer.size()};
    format_pass(&output, pattern.data(), pattern.size(), serial, plan, ',', '.', '/', ':', texts);
    EXPECT_FALSE(output.overflowed);
    EXPECT_EQ(buffer.substr(0, output.length), "PMa-long-abbreviation");
    // The same pattern through the public call, which does its own measuring and allocating.
    EXPECT_EQ(format_serial(os, serial, pattern), "PMa-long-abbreviation");
}

TEST(format_pass, a_writing_pass_never_passes_its_capacity) {
    format_texts texts(nullptr);
    format_plan plan{};
    // Setting the kind by hand replaces the measuring pass, so nothing has sized the buffer for
    // this pattern.
    plan.mode = 2;
    char buffer[8] = {};
    // The capacity is three less than the array, so a write past it would land in the zero bytes
    // checked below and not outside the array. Serial 0 would need 19 characters; 1899_ is what
    // fits in five.
    format_output output{buffer, 5};
    format_pass(&output, folder_pattern.data(), folder_pattern.size(), 0.0, plan, ',', '.', '/',
                ':', texts);
    EXPECT_TRUE(output.overflowed);
    EXPECT_EQ(output.length, 5u);
    EXPECT_EQ(std::string(buffer, 8), std::string("1899_\0\0\0", 8));
}

// ---- memory -----------------------------------------------------------------

class format_memory : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running; without the hook the counters would
    // say nothing about the code under test.
    void SetUp() override {
        if (!testing::allocation_hook_active())
            GTEST_SKIP() << "operator new belongs to the sanitizer";
    }
    fake_platform os;
};

TEST_F(format_memory, the_text_is_allocated_once) {
    const date_serial serial = at(2013, 11, 17, 22, 49, 30);
    // The count is read right before the call and compared right after it, before other checks can
    // allocate on their own.
    const auto before = testing::allocation_count();
    const std::string text = format_serial(os, serial, folder_pattern);
    EXPECT_EQ(testing::allocation_count() - before, 1u);
    EXPECT_EQ(text, "2013_11_17_22_49_30");

    const auto again = testing::allocation_count();
    // Names and locale formats must not cost further allocations: the measured length lets the
    // result be allocated once, before the writing.
    const std::string long_text = format_serial(os, serial, "dddd, d MMMM yyyy ttttt");
    EXPECT_EQ(testing::allocation_count() - again, 1u);
    EXPECT_EQ(long_text, "Sunday, 17 November 2013 22:49:30");
}

TEST_F(format_memory, a_failed_allocation_gives_the_empty_text) {
    const date_serial serial = at(2013, 11, 17, 22, 49, 30);
    std::string text = "untouched";
    std::uint64_t failures = 0;
    {
        // Zero makes the very first allocation fail. The guard's scope holds just the call and the
        // reading of its counter, because the checks may need memory themselves.
        testing::allocation_failure_guard guard(0);
        text = format_serial(os, serial, folder_pattern);
        failures = guard.failures();
    }
    EXPECT_EQ(text, "");
    EXPECT_EQ(failures, 1u);
    // Formatting works again once the guard is gone, so the failure leaves no lasting state.
    EXPECT_EQ(format_serial(os, serial, folder_pattern), "2013_11_17_22_49_30");
}

}  // namespace
}  // namespace quillward
