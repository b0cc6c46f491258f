#include "timevalues/timestamp_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <span>

#include "timevalues/format_sink.h"

namespace quillward {
namespace {

using detail::format_sink;

constexpr std::size_t field_bound = 2;  // month, day, hour, minute, second, yy
constexpr std::size_t year_bound = 11;  // "%04d" of any 32-bit year

bool is_number_layout(char c) {
    switch (c) {
        case '#':
        case '%':
        case '+':
        case ',':
        case '0':
        case 'E':
        case 'e':
        case '-':
        case '.':
            return true;
        default:
            return false;
    }
}

bool is_date_layout(char c) {
    switch (c) {
        case '/':
        case ':':
        case 'H':
        case 'M':
        case 'd':
        case 'h':
        case 'm':
        case 'n':
        case 's':
        case 't':
        case 'y':
            return true;
        default:
            return false;
    }
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of an AM/PM marker ("AM/PM" or "A/P", any case) at `at`, or 0.
std::size_t marker_length(std::string_view pattern, std::size_t at) {
    const auto matches = [&](std::string_view marker) {
        if (pattern.size() - at < marker.size()) return false;
        for (std::size_t i = 0; i < marker.size(); ++i)
            if (lower(pattern[at + i]) != marker[i]) return false;
        return true;
    };
    if (matches("am/pm")) return 5;
    if (matches("a/p")) return 3;
    return 0;
}

// The calendar fields of the value, split once per pass.
struct date_fields {
    std::int32_t year, month, day, hour, minute, second, weekday;

    explicit date_fields(date_serial value) {
        split_serial_date(value, &year, &month, &day);
        split_serial_time(value, &hour, &minute, &second);
        weekday = serial_weekday(value);
    }
};

struct separators {
    char thousands, decimal_point, date, time;
};

class pass {
public:
    pass(format_output* output, format_plan& plan, std::string_view pattern, double value,
         separators marks, format_texts& texts, bool nested)
        : sink_(output, plan),
          plan_(plan),
          pattern_(pattern),
          value_(value),
          marks_(marks),
          texts_(texts),
          nested_(nested),
          fields_(value) {}

    /// Measuring: walk as the writing pass will, in the kind already decided
    /// from the first character on, counting into the plan's length only.
    void walk_as_writer() { as_writer_ = true; }

    bool run();

    /// An AM/PM marker began before the kind was decided. The writing pass,
    /// which knows the kind from the start, takes it as a marker and so can
    /// split the runs after it differently.
    bool marker_before_kind() const { return marker_before_kind_; }

private:
    std::size_t date_step(std::size_t at);
    std::size_t token(char letter, std::size_t run);
    std::size_t number_step(std::size_t at);
    void put_number(std::int32_t value, int digits, std::size_t bound);
    void put_nested(std::string_view pattern);

    format_sink sink_;
    format_plan& plan_;
    std::string_view pattern_;
    double value_;
    separators marks_;
    format_texts& texts_;
    bool nested_;
    date_fields fields_;
    bool after_hour_ = false;
    bool number_written_ = false;  // the number's text stands at the first digit place
    bool point_seen_ = false;
    bool exponent_seen_ = false;
    bool as_writer_ = false;
    bool marker_before_kind_ = false;
};

// The measuring pass, with a bound that holds for the writing pass however
// it walks: where the two walks can differ, both are counted and the larger
// count kept. The rest of the plan is the first walk's.
bool measure(format_plan& plan, std::string_view pattern, double value, separators marks,
             format_texts& texts, bool nested) {
    pass first(nullptr, plan, pattern, value, marks, texts, nested);
    if (!first.run()) return false;
    if (first.marker_before_kind() && plan.mode == 2) {
        format_plan shadow = plan;
        shadow.length = 0;
        pass second(nullptr, shadow, pattern, value, marks, texts, nested);
        second.walk_as_writer();
        second.run();
        plan.length = std::max(plan.length, shadow.length);
    }
    return true;
}

bool pass::run() {
    int mode = sink_.measuring() && !as_writer_ ? 0 : plan_.mode;
    std::size_t at = 0;
    while (at < pattern_.size()) {
        const char c = pattern_[at];
        if (c == '\\') {
            // A backslash at the very end escapes nothing.
            if (at + 1 < pattern_.size()) sink_.put(pattern_[at + 1]);
            at += 2;
            continue;
        }
        if (c == '"') {
            for (++at; at < pattern_.size() && pattern_[at] != '"'; ++at) sink_.put(pattern_[at]);
            ++at;  // the closing quote, if there is one
            continue;
        }
        if (mode == 0) {
            if (is_number_layout(c)) {
                mode = plan_.mode = 1;
            } else if (is_date_layout(c)) {
                mode = plan_.mode = 2;
            } else {
                if ((c == 'A' || c == 'a') && marker_length(pattern_, at) > 0)
                    marker_before_kind_ = true;
                sink_.put(c);
                ++at;
                continue;
            }
        }
        if (mode == 2) {
            at += date_step(at);
        } else {
            const std::size_t used = number_step(at);
            if (used == 0) return false;
            at += used;
        }
    }
    if (sink_.measuring() && !as_writer_ && plan_.mode == 1 && number_written_)
        plan_.length += detail::number_bound(plan_);
    return true;
}

std::size_t pass::date_step(std::size_t at) {
    const char c = pattern_[at];
    if (c == '/') {
        sink_.put(marks_.date);
        return 1;
    }
    if (c == ':') {
        sink_.put(marks_.time);
        return 1;
    }
    switch (c) {
        case 'y':
        case 'M':
        case 'm':
        case 'd':
        case 'h':
        case 'H':
        case 'n':
        case 's':
        case 't': {
            std::size_t run = 1;
            while (at + run < pattern_.size() && pattern_[at + run] == c) ++run;
            return token(c, run);
        }
        default:
            break;
    }
    if (c == 'A' || c == 'a') {
        if (const std::size_t length = marker_length(pattern_, at); length > 0) {
            // Before the slash for hours 0 to 11, after it for 12 to 23, in the
            // letters as the pattern writes them.
            const std::size_t slash = length == 5 ? 2 : 1;
            const std::string_view marker = pattern_.substr(at, length);
            const std::string_view text =
                fields_.hour < 12 ? marker.substr(0, slash) : marker.substr(slash + 1);
            if (sink_.measuring()) plan_.twelve_hour = true;
            sink_.put(text, slash);
            return length;
        }
    }
    sink_.put(c);
    return 1;
}

// One token letter's run; returns the characters it used.
std::size_t pass::token(char letter, std::size_t run) {
    bool hour = false;
    bool formed = true;
    if (letter == 'm' && run <= 2 && after_hour_) {
        put_number(fields_.minute, static_cast<int>(run), field_bound);
    } else {
        switch (letter) {
            case 'y':
                if (run == 4) {
                    put_number(fields_.year, 4, year_bound);
                } else if (run <= 2) {
                    put_number((fields_.year % 100 + 100) % 100, 2, field_bound);
                } else {
                    formed = false;
                }
                break;
            case 'M':
            case 'm':
                if (run <= 2) {
                    put_number(fields_.month, static_cast<int>(run), field_bound);
                } else if (run <= 4) {
                    const std::string_view name = texts_.month_name(fields_.month, run == 3);
                    sink_.put(name, name.size());
                } else {
                    formed = false;
                }
                break;
            case 'd':
                if (run <= 2) {
                    put_number(fields_.day, static_cast<int>(run), field_bound);
                } else if (run <= 4) {
                    const std::string_view name = texts_.day_name(fields_.weekday, run == 3);
                    sink_.put(name, name.size());
                } else if (run == 5 && !nested_) {
                    put_nested(texts_.short_date_pattern());
                } else {
                    formed = false;
                }
                break;
            case 'h':
            case 'H':
                if (run <= 2) {
                    std::int32_t value = fields_.hour;
                    if (letter == 'h' && plan_.twelve_hour) {
                        if (value == 0) value = 12;
                        if (value > 12) value -= 12;
                    }
                    put_number(value, static_cast<int>(run), field_bound);
                    hour = true;
                } else {
                    formed = false;
                }
                break;
            case 'n':
            case 's':
                if (run <= 2) {
                    put_number(letter == 'n' ? fields_.minute : fields_.second,
                               static_cast<int>(run), field_bound);
                } else {
                    formed = false;
                }
                break;
            case 't':
                if (run <= 2) {
                    if (sink_.measuring()) plan_.twelve_hour = true;
                    const std::string_view text = fields_.hour < 12 ? "AM" : "PM";
                    sink_.put(text.substr(0, run), run);
                } else if (run == 5 && !nested_) {
                    put_nested(texts_.time_pattern());
                } else {
                    formed = false;
                }
                break;
        }
    }
    after_hour_ = hour;
    if (!formed) {
        // No form for this length: the letter stands for itself.
        sink_.put(letter);
        return 1;
    }
    return run;
}

void pass::put_number(std::int32_t value, int digits, std::size_t bound) {
    char scratch[16];
    char* first = scratch;
    char* last = scratch + sizeof scratch;
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (value < 0) *first++ = '-';
    char digits_text[12];
    const auto end = std::to_chars(digits_text, digits_text + sizeof digits_text, magnitude);
    const auto count = static_cast<int>(end.ptr - digits_text);
    for (int pad = digits - count; pad > 0 && first < last; --pad) *first++ = '0';
    for (const char* p = digits_text; p < end.ptr && first < last; ++p) *first++ = *p;
    sink_.put(std::string_view(scratch, static_cast<std::size_t>(first - scratch)), bound);
}

// A locale date or time format, formatted by the same rules with a plan of
// its own; its tokens do not expand further.
void pass::put_nested(std::string_view pattern) {
    format_plan nested_plan{};
    measure(nested_plan, pattern, value_, marks_, texts_, true);
    if (sink_.measuring()) {
        plan_.length += nested_plan.length;
        return;
    }
    format_output rest = sink_.remaining();
    pass write(&rest, nested_plan, pattern, value_, marks_, texts_, true);
    write.run();
    sink_.took(rest);
}

// One character of a number pattern; returns the characters used, 0 when
// the pattern is malformed.
std::size_t pass::number_step(std::size_t at) {
    const char c = pattern_[at];
    const bool measuring = sink_.measuring();
    const bool anchor = c == '0' || c == '#' || c == '.';
    if (anchor && !number_written_) {
        number_written_ = true;
        if (!measuring)
            detail::write_number(sink_, plan_, value_, marks_.thousands, marks_.decimal_point);
    }
    switch (c) {
        case '0':
        case '#':
            if (measuring) {
                if (exponent_seen_) {
                    if (c == '0') ++plan_.exponent_zeros;
                } else if (point_seen_) {
                    ++plan_.fraction_places;
                    if (c == '0') ++plan_.fraction_zeros;
                } else {
                    ++plan_.integer_places;
                    if (c == '0') ++plan_.integer_zeros;
                }
            }
            return 1;
        case '.':
            // The first point is the decimal point; later ones are text.
            if (!point_seen_ && !exponent_seen_) {
                point_seen_ = true;
                if (measuring) plan_.decimal_point = true;
                return 1;
            }
            break;
        case ',':
            if (!point_seen_ && !exponent_seen_) {
                if (measuring) plan_.grouping = true;
                return 1;
            }
            break;
        case '%':
            if (measuring) ++plan_.percent;
            break;
        case 'E':
        case 'e': {
            const bool signed_after =
                at + 1 < pattern_.size() && (pattern_[at + 1] == '+' || pattern_[at + 1] == '-');
            if (!signed_after || exponent_seen_) return 0;
            exponent_seen_ = true;
            if (measuring) {
                plan_.exponent = true;
                plan_.exponent_plus = pattern_[at + 1] == '+';
                plan_.exponent_letter = c;
            }
            return 2;
        }
        default:
            break;
    }
    sink_.put(c);
    return 1;
}

char first_character(clock_and_locale& os, locale_item item, char fallback) {
    char text[16];
    const std::size_t size = os.locale_info(item, 0, std::span<char>(text));
    return size > 0 && size < sizeof text && text[0] != '\0' ? text[0] : fallback;
}

// A positive decimal number: its significant digits, the first one standing
// at 10^exponent (1.5e+20 is "15" at 20).
struct decimal {
    char* digits = nullptr;
    int count = 0;
    int exponent = 0;
};

// Reads snprintf's "%e" text ("d.ddde+xx", or "de+xx" with no places) in
// place: the first digit moves onto the point, so the digits form one run.
decimal read_exponent_form(char* text, int length) {
    const char* e = std::find(text, text + length, 'e');
    decimal d;
    if (e - text > 1) {
        text[1] = text[0];
        d.digits = text + 1;
        d.count = static_cast<int>(e - text) - 1;
    } else {
        d.digits = text;
        d.count = 1;
    }
    std::from_chars(e + 2, text + length, d.exponent);
    if (e[1] == '-') d.exponent = -d.exponent;
    return d;
}

// Below zero, zero or above zero as `a` is below, equal to or above `b`.
int compare(const decimal& a, const decimal& b) {
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    for (int i = 0; i < std::max(a.count, b.count); ++i) {
        const char x = i < a.count ? a.digits[i] : '0';
        const char y = i < b.count ? b.digits[i] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The next decimal up with as many digits: 1.29 to 1.30, 9.99 to 1.00e+1.
void step_up(decimal& d) {
    int i = d.count - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
        ++d.digits[i];
    } else {
        d.digits[0] = '1';
        ++d.exponent;
    }
}

// A midpoint between two neighbouring doubles has one bit more than a
// double, which a long double holds exactly. Its decimal expansion is finite
// and has fewer than 770 significant digits (the smallest midpoints are odd
// multiples of 2^-1075 below 2^-1021, and 5^1075 has 752 digits).
static_assert(std::numeric_limits<long double>::digits > std::numeric_limits<double>::digits);
constexpr int midpoint_places = 780;
constexpr std::size_t midpoint_text = midpoint_places + 16;  // "d.", the places, "e-324"

// odd * 2^power, exactly, as decimal digits kept in `text`. (On Windows this
// is MinGW-w64's snprintf, which C++ code gets by default; msvcrt's would
// take the long double for a double.)
decimal exact_decimal(std::uint64_t odd, int power, char* text) {
    const long double midpoint = std::ldexp(static_cast<long double>(odd), power);
    const int length = std::snprintf(text, midpoint_text, "%.*Le", midpoint_places, midpoint);
    return read_exponent_form(text, length);
}

// The fewest significant digits that read back as `magnitude`, a finite
// double above zero; the nearest such ones where several do. 17 digits
// always read back. The digits are kept in `text`.
//
// A decimal reads back as the double when it lies between the midpoints to
// the double's neighbours. On a midpoint the reader takes the neighbour whose
// last mantissa bit is 0, so the ends belong to the double when its own last
// bit is 0.
decimal shortest_digits(double magnitude, char (&text)[32]) {
    // magnitude = m * 2^q with a whole m below 2^53; q is -1074 for the
    // smallest doubles. The neighbours stand 2^q away, except that at a power
    // of two (m = 2^52, other than the smallest normal double) the one below
    // stands only half as far.
    int exponent;
    std::frexp(magnitude, &exponent);
    const int q = std::max(exponent - 53, -1074);
    const auto m = static_cast<std::uint64_t>(std::ldexp(magnitude, -q));
    const bool closer_below = m == std::uint64_t{1} << 52 && q > -1074;
    char low_text[midpoint_text];
    char high_text[midpoint_text];
    const decimal low = closer_below ? exact_decimal(4 * m - 1, q - 2, low_text)
                                     : exact_decimal(2 * m - 1, q - 1, low_text);
    const decimal high = exact_decimal(2 * m + 1, q - 1, high_text);
    const bool ends_included = m % 2 == 0;
    const auto reads_back = [&](const decimal& d) {
        const int above_low = compare(d, low);
        const int below_high = compare(high, d);
        return (above_low > 0 || (above_low == 0 && ends_included)) &&
               (below_high > 0 || (below_high == 0 && ends_included));
    };

    for (int precision = 0;; ++precision) {
        const int length = std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
        decimal d = read_exponent_form(text, length);
        if (precision == 16 || reads_back(d)) return d;
        // Where the range reaches less far below than above, the nearest
        // digits can miss below it while the next ones up still hit.
        step_up(d);
        if (reads_back(d)) return d;
    }
}

// The shortest text that reads back as `value`, written without an exponent
// (1500, 0.00015) or with one (1.5e+20, 1.5e-07), whichever is shorter, the
// form without on a tie. A whole number without an exponent shows all its
// digits exactly (2^60 is 1152921504606846976, not ...6800).
std::string plain_number(double value, char decimal_point) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    const double magnitude = std::fabs(value);
    char converted[32];  // "d.dddddddddddddddde-308"
    const decimal d = shortest_digits(magnitude, converted);
    const char* digits = d.digits;
    const int n = d.count;
    const int e = d.exponent;

    const int fixed_length = e >= n - 1 ? e + 1 : e >= 0 ? n + 1 : n + 1 - e;
    const int scientific_length = n + (n > 1 ? 1 : 0) + 2 + (std::abs(e) >= 100 ? 3 : 2);

    char text[328];  // a sign and the 309 digits of the largest double
    char* out = text;
    if (std::signbit(value)) *out++ = '-';
    if (fixed_length <= scientific_length) {
        if (e >= n - 1) {
            out += std::snprintf(out, static_cast<std::size_t>(text + sizeof text - out), "%.0f",
                                 magnitude);
        } else if (e >= 0) {
            out = std::copy(digits, digits + e + 1, out);
            *out++ = decimal_point;
            out = std::copy(digits + e + 1, digits + n, out);
        } else {
            *out++ = '0';
            *out++ = decimal_point;
            out = std::fill_n(out, -e - 1, '0');
            out = std::copy(digits, digits + n, out);
        }
    } else {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = decimal_point;
            out = std::copy(digits + 1, digits + n, out);
        }
        *out++ = 'e';
        *out++ = e < 0 ? '-' : '+';
        if (std::abs(e) < 10) *out++ = '0';
        out = std::to_chars(out, text + sizeof text, std::abs(e)).ptr;
    }
    return std::string(text, out);
}

}  // namespace

bool format_pass(format_output* output, const char* pattern, std::size_t length, double value,
                 format_plan& plan, char thousands, char decimal_point, char date_separator,
                 char time_separator, format_texts& texts) {
    const std::string_view text = pattern ? std::string_view(pattern, length) : std::string_view();
    const separators marks{thousands, decimal_point, date_separator, time_separator};
    if (output == nullptr) return measure(plan, text, value, marks, texts, false);
    pass walk(output, plan, text, value, marks, texts, false);
    return walk.run();
}

std::string format_value(clock_and_locale& os, double value, const char* pattern,
                         std::size_t length) {
    try {
        const char thousands = first_character(os, locale_item::thousands_separator, ',');
        const char decimal_point = first_character(os, locale_item::decimal_point, '.');
        const char date_separator = first_character(os, locale_item::date_separator, '/');
        const char time_separator = first_character(os, locale_item::time_separator, ':');
        if (pattern == nullptr || length == 0) return plain_number(value, decimal_point);

        format_texts texts(&os);
        format_plan plan{};
        if (!format_pass(nullptr, pattern, length, value, plan, thousands, decimal_point,
                         date_separator, time_separator, texts))
            return {};

        std::string text;
        text.resize(plan.length);  // the one allocation
        format_output output{text.data(), text.size()};
        format_pass(&output, pattern, length, value, plan, thousands, decimal_point, date_separator,
                    time_separator, texts);
        assert(!output.overflowed && "the measured length must hold the text");
        text.resize(output.length);
        return text;
    } catch (const std::exception&) {
        // Out of memory (or a length past what a string can hold).
        return {};
    }
}

std::string format_serial(clock_and_locale& os, date_serial serial, std::string_view pattern) {
    return format_value(os, serial, pattern.data(), pattern.size());
}

}  // namespace quillward
