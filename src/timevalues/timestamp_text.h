// Timestamp text: a date serial turned into text by a pattern of letters,
// such as "yyyy_mm_dd_hh_mm_ss" for a backup folder's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/clock_and_locale.h"
#include "timevalues/date_serial.h"

namespace quillward {

/// The text of `serial` laid out by `pattern`; the empty text when the
/// pattern is malformed or the text cannot be allocated. Never throws.
std::string format_serial(clock_and_locale& os, date_serial serial, std::string_view pattern);

/// `value` laid out by the `length` characters at `pattern`: a date/time or a
/// number pattern, decided by its first layout character. A null or empty
/// pattern gives the plain number. Looks the separators up once, measures,
/// allocates the result once and writes it. The empty text when the pattern
/// is malformed or the allocation fails. Never throws.
std::string format_value(clock_and_locale& os, double value, const char* pattern,
                         std::size_t length);

/// What the measuring pass learns about a pattern and the writing pass uses.
struct format_plan {
    int mode = 0;              ///< 0 undecided (plain text), 1 number, 2 date/time
    bool twelve_hour = false;  ///< a `t`/`tt` token or an AM/PM marker was met
    std::size_t length = 0;    ///< the most characters the writing pass can produce

    // Number layout, filled only for number patterns.
    int integer_zeros = 0;    ///< `0` places before the decimal point
    int integer_places = 0;   ///< `0` and `#` places before the decimal point
    int fraction_zeros = 0;   ///< `0` places after the decimal point
    int fraction_places = 0;  ///< `0` and `#` places after the decimal point
    bool decimal_point = false;
    bool grouping = false;       ///< a `,` among the integer places
    int percent = 0;             ///< `%` signs: each multiplies by 100
    bool exponent = false;       ///< an `E+`, `E-`, `e+` or `e-`
    bool exponent_plus = false;  ///< `+`: the exponent's sign is always shown
    char exponent_letter = 'E';
    int exponent_zeros = 0;  ///< `0` places of the exponent
};

/// The locale texts of one call, looked up on first use and then kept, so
/// both passes see the same texts. A null platform gives the English names
/// and the default date and time patterns.
class format_texts {
public:
    explicit format_texts(clock_and_locale* os) : os_(os) {}

    /// The month's name (1 to 12), full or abbreviated.
    std::string_view month_name(int month, bool abbreviated);
    /// The weekday's name (1 Sunday to 7 Saturday), full or abbreviated.
    std::string_view day_name(int weekday, bool abbreviated);
    /// The locale's short date format as a pattern of this formatter, or
    /// "MM/dd/yyyy".
    std::string_view short_date_pattern();
    /// The locale's time format as a pattern of this formatter, or "HH:mm:ss".
    std::string_view time_pattern();

    static constexpr std::size_t name_capacity = 80;  ///< with the NUL
    static constexpr std::size_t pattern_capacity = 256;

private:
    struct name_slot {
        int index = 0;  // 0: not looked up yet
        std::size_t size = 0;
        char text[name_capacity] = {};
    };
    struct pattern_slot {
        bool looked_up = false;
        std::size_t size = 0;
        char text[pattern_capacity] = {};
    };
    std::string_view name(locale_item item, int index, name_slot& slot, std::string_view english);
    std::string_view pattern(locale_item item, pattern_slot& slot, bool time_format,
                             std::string_view fallback);

    clock_and_locale* os_;
    name_slot names_[4];
    pattern_slot short_date_;
    pattern_slot time_;
};

/// Where a writing pass puts its text: `capacity` characters at `buffer`.
/// `length` comes back as the number written. A pass never writes beyond the
/// capacity; `overflowed` tells that it had more to write (which a capacity
/// of the measured length never causes).
struct format_output {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
    bool overflowed = false;
};

/// One pass over the `length` characters at `pattern` for `value`. With no
/// output it measures: it decides `plan.mode`, sets `plan.twelve_hour` and
/// the number layout, and counts `plan.length` (start from a zeroed plan).
/// With an output it writes the text by the plan that measuring filled.
/// False, with nothing else meaningful, when the pattern is malformed (a
/// number pattern's exponent letter with no sign after it, or a second
/// exponent).
bool format_pass(format_output* output, const char* pattern, std::size_t length, double value,
                 format_plan& plan, char thousands, char decimal_point, char date_separator,
                 char time_separator, format_texts& texts);

}  // namespace quillward
