// libFuzzer entry for the formatter: the first eight bytes are the value, the
// next one picks a locale, the rest is the pattern. Stops on any text that
// does not fit the measured length or that format_value gives differently.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/fake_platform.h"
#include "timevalues/timestamp_text.h"

using namespace quillward;

namespace {

// Formats each input in two ways that have to agree: through format_value, and through two calls
// of format_pass, the first measuring into plan without an output, the second writing into a
// buffer of that length. The platform chosen here gives format_value its locale, and first_or
// reads from it the separators that format_pass takes as arguments. A mismatch aborts, which
// libFuzzer reports as a crash.
testing::fake_platform& platform_for(unsigned choice) {
    static testing::fake_platform plain;
    static testing::fake_platform local;
    // libFuzzer calls the entry many times in one process, so the platforms persist and the table
    // is filled once.
    static bool filled = false;
    if (!filled) {
        filled = true;
        local.locale_texts[{locale_item::date_separator, 0}] = ".";
        local.locale_texts[{locale_item::time_separator, 0}] = "h";
        local.locale_texts[{locale_item::decimal_point, 0}] = ",";
        local.locale_texts[{locale_item::thousands_separator, 0}] = "'";
        local.locale_texts[{locale_item::short_date_format, 0}] = "dddd d 'de' MMMM yyyyy gg";
        local.locale_texts[{locale_item::time_format, 0}] = "hh:mm:ss tt";
        for (int i = 1; i <= 12; ++i) {
            local.locale_texts[{locale_item::month_name, i}] = "M";
            local.locale_texts[{locale_item::abbreviated_month_name, i}] = std::string(40 + i, 'a');
        }
        for (int i = 1; i <= 7; ++i) {
            local.locale_texts[{locale_item::day_name, i}] = std::string(79, 'D');
            local.locale_texts[{locale_item::abbreviated_day_name, i}] = "";
        }
    }
    return choice % 2 ? local : plain;
}

char first_or(testing::fake_platform& os, locale_item item, char fallback) {
    const auto it = os.locale_texts.find({item, 0});
    // A missing or empty entry gives the fallback, so [0] never reads from an empty text.
    return it != os.locale_texts.end() && !it->second.empty() ? it->second[0] : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly nine bytes is accepted and leaves an empty pattern.
    if (size < 9) return 0;
    double value;
    // Copied because data need not be aligned for a double; NaN and infinities can come through
    // too.
    std::memcpy(&value, data, sizeof value);
    testing::fake_platform& os = platform_for(data[8]);
    const char* pattern = reinterpret_cast<const char*>(data + 9);
    const std::size_t length = size - 9;

    const char thousands = first_or(os, locale_item::thousands_separator, ',');
    const char decimal_point = first_or(os, locale_item::decimal_point, '.');
    const char date_separator = first_or(os, locale_item::date_separator, '/');
    const char time_separator = first_or(os, locale_item::time_separator, ':');
    format_texts texts(&os);
    format_plan plan{};
    const std::string via_value = format_value(os, value, pattern, length);
    if (!format_pass(nullptr, pattern, length, value, plan, thousands, decimal_point,
                     date_separator, time_separator, texts)) {
        // A pattern the measuring pass rejects must give an empty string from format_value.
        if (!via_value.empty()) std::abort();
        return 0;
    }
    // Sized to the measured length with nothing to spare, so AddressSanitizer can catch a write
    // even one byte beyond it.
    const auto buffer = std::make_unique<char[]>(plan.length);
    format_output output{buffer.get(), plan.length};
    // Takes the plan and texts that the measuring pass has already worked on.
    format_pass(&output, pattern, length, value, plan, thousands, decimal_point, date_separator,
                time_separator, texts);
    if (output.overflowed || output.length > plan.length) std::abort();
    if (length > 0 && via_value != std::string(buffer.get(), output.length)) std::abort();
    return 0;
}
