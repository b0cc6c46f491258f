// Number patterns: digit places (`0` always shown, `#` only when needed),
// a decimal point, grouping, percent and an exponent. The number's text goes
// where the pattern's first digit place or decimal point stands.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "timevalues/format_sink.h"

namespace quillward::detail {
namespace {

// Digits that a double can carry: 309 before the point, and never a nonzero
// one beyond the 1074th after it (2^-1074 is the smallest step). Places past
// these are zeros and are written without asking the converter.
//
// The converter is snprintf, which gives the exact decimal digits of the
// double, correctly rounded to the places asked for (ties to even). On
// Windows, C++ code gets MinGW-w64's own snprintf, linked into the
// executable; msvcrt's rounds ties away from zero. The scratch buffers hold
// the longest text for these counts.
constexpr int most_integer_digits = 309;
constexpr int most_converted_places = 1100;
constexpr std::size_t exponent_digits_bound = 20;

// The magnitude of `value` as snprintf writes it with `places` places, in
// fixed form ('f') or with an exponent ('e'); `size` holds the longest text
// for that many places.
std::string_view convert(char* scratch, std::size_t size, char form, int places, double value) {
    const double magnitude = std::fabs(value);
    const int length = form == 'f' ? std::snprintf(scratch, size, "%.*f", places, magnitude)
                                   : std::snprintf(scratch, size, "%.*e", places, magnitude);
    const auto written = static_cast<std::size_t>(std::max(length, 0));
    return std::string_view(scratch, std::min(written, size - 1));
}

// Digit i of a run of converted digits that continues with zeros.
struct digit_run {
    std::string_view digits;
    char at(std::size_t i) const { return i < digits.size() ? digits[i] : '0'; }
};

// The count of fraction places shown: the pattern's places, less trailing
// zeros that only `#` places held.
std::size_t shown_places(const format_plan& plan, digit_run fraction) {
    std::size_t shown = static_cast<std::size_t>(plan.fraction_places);
    while (shown > static_cast<std::size_t>(plan.fraction_zeros) && fraction.at(shown - 1) == '0')
        --shown;
    return shown;
}

bool all_zero(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

// Integer digits with `left` zeros before them and `right` zeros after them,
// grouped in threes when asked.
void write_integer(format_sink& sink, std::string_view digits, std::size_t left, std::size_t right,
                   bool grouping, char thousands) {
    const std::size_t total = left + digits.size() + right;
    for (std::size_t i = 0; i < total; ++i) {
        if (grouping && i > 0 && (total - i) % 3 == 0) sink.write(std::string_view(&thousands, 1));
        const char c = (i < left || i >= left + digits.size()) ? '0' : digits[i - left];
        sink.write(std::string_view(&c, 1));
    }
}

void write_fraction(format_sink& sink, digit_run fraction, std::size_t shown) {
    for (std::size_t i = 0; i < shown; ++i) {
        const char c = fraction.at(i);
        sink.write(std::string_view(&c, 1));
    }
}

void write_fixed(format_sink& sink, const format_plan& plan, double value, char thousands,
                 char decimal_point) {
    char scratch[most_integer_digits + most_converted_places + 8];
    const int places = std::min(plan.fraction_places, most_converted_places);
    const std::string_view text = convert(scratch, sizeof scratch, 'f', places, value);
    const std::size_t point = text.find('.');
    std::string_view integer = text.substr(0, point);
    const digit_run fraction{point == std::string_view::npos ? std::string_view()
                                                             : text.substr(point + 1)};
    const std::size_t shown = shown_places(plan, fraction);

    const bool zero = all_zero(integer) &&
                      all_zero(fraction.digits.substr(0, std::min(shown, fraction.digits.size())));
    if (std::signbit(value) && !zero) sink.write("-");
    // A lone zero before the point shows only for a `0` place.
    if (integer == "0" && plan.integer_zeros == 0) integer = {};
    const auto zeros = static_cast<std::size_t>(plan.integer_zeros);
    write_integer(sink, integer, zeros > integer.size() ? zeros - integer.size() : 0, 0,
                  plan.grouping, thousands);
    if (plan.decimal_point) sink.write(std::string_view(&decimal_point, 1));
    write_fraction(sink, fraction, shown);
}

void write_scientific(format_sink& sink, const format_plan& plan, double value, char thousands,
                      char decimal_point) {
    const int integer_digits = std::max(plan.integer_zeros, 1);
    const long long significant = static_cast<long long>(integer_digits) + plan.fraction_places;
    const int precision =
        static_cast<int>(std::min<long long>(significant - 1, most_converted_places));
    char scratch[most_converted_places + 16];
    const std::string_view text = convert(scratch, sizeof scratch, 'e', precision, value);
    const std::size_t e = text.find('e');
    char digits[most_converted_places + 2];
    std::size_t count = 0;
    for (char c : text.substr(0, e))
        if (c != '.') digits[count++] = c;
    // The converter writes the exponent as e+dd or e-dd (or with three
    // digits, as some C libraries do).
    long long decimal_exponent = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), decimal_exponent);
    if (text[e + 1] == '-') decimal_exponent = -decimal_exponent;

    // The first `integer_digits` digits stand before the point; past the
    // converted ones they are zeros.
    const auto integer_count = static_cast<std::size_t>(integer_digits);
    const std::size_t converted_integer = std::min(integer_count, count);
    const digit_run fraction{count > integer_count
                                 ? std::string_view(digits + integer_count, count - integer_count)
                                 : std::string_view()};
    const std::size_t shown = shown_places(plan, fraction);
    const bool zero = value == 0;
    const long long exponent = zero ? 0 : decimal_exponent - (integer_digits - 1);

    if (std::signbit(value) && !zero) sink.write("-");
    write_integer(sink, std::string_view(digits, converted_integer), 0,
                  integer_count - converted_integer, plan.grouping, thousands);
    if (plan.decimal_point) sink.write(std::string_view(&decimal_point, 1));
    write_fraction(sink, fraction, shown);

    sink.write(std::string_view(&plan.exponent_letter, 1));
    if (exponent < 0) {
        sink.write("-");
    } else if (plan.exponent_plus) {
        sink.write("+");
    }
    char exponent_text[24];
    const auto end =
        std::to_chars(exponent_text, exponent_text + sizeof exponent_text, std::llabs(exponent));
    const std::size_t length = static_cast<std::size_t>(end.ptr - exponent_text);
    const auto zeros = static_cast<std::size_t>(plan.exponent_zeros);
    if (zeros > length) sink.repeat('0', zeros - length);
    sink.write(std::string_view(exponent_text, length));
}

}  // namespace

std::size_t number_bound(const format_plan& plan) {
    const auto fraction = static_cast<std::size_t>(plan.fraction_places);
    std::size_t bound;
    if (plan.exponent) {
        const auto integer = static_cast<std::size_t>(std::max(plan.integer_zeros, 1));
        bound = 1 + integer + (integer - 1) / 3 + 1 + fraction + 2 +
                std::max(static_cast<std::size_t>(plan.exponent_zeros), exponent_digits_bound);
    } else {
        const auto integer = std::max(static_cast<std::size_t>(plan.integer_zeros),
                                      static_cast<std::size_t>(most_integer_digits));
        bound = 1 + integer + (integer - 1) / 3 + 1 + fraction;
    }
    return std::max<std::size_t>(bound, 4);  // "-inf"
}

void write_number(format_sink& sink, const format_plan& plan, double value, char thousands,
                  char decimal_point) {
    for (int i = 0; i < plan.percent && std::isfinite(value) && value != 0; ++i) value *= 100;
    if (std::isnan(value)) {
        sink.write("nan");
        return;
    }
    if (std::isinf(value)) {
        sink.write(value < 0 ? "-inf" : "inf");
        return;
    }
    if (plan.exponent) {
        write_scientific(sink, plan, value, thousands, decimal_point);
    } else {
        write_fixed(sink, plan, value, thousands, decimal_point);
    }
}

}  // namespace quillward::detail
