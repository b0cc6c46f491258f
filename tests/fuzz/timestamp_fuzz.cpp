// Randomised patterns, values and locale texts through the formatter, with
// fixed seeds so every run checks the same cases. For each one the writing
// pass must fit the length the measuring pass counted (into a heap buffer of
// exactly that size, which AddressSanitizer watches) and format_value must
// give the same text.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "support/fake_platform.h"
#include "timevalues/timestamp_text.h"

namespace quillward {
namespace {

using testing::fake_platform;

// Each seed runs this many cases. A case goes in a fixed order: the generator draws a pattern and
// a value, the measuring pass fills in a plan, a buffer of the planned length is made, and the
// writing pass gets the same plan and texts. The fake platform's locale table serves both passes
// and format_value, and is replaced only between cases, so all three work from the same answers.
constexpr int iterations_per_seed = 100000;

class generator {
public:
    explicit generator(std::uint32_t seed) : random_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Mostly the characters the formatter gives meaning to, in runs.
    std::string pattern() {
        static constexpr std::string_view meaningful = "yMmdhHnstAaPp/:\\\"#0.,%+-Ee_ xYD'g";
        std::string text;
        const int pieces = below(12);
        for (int i = 0; i < pieces; ++i) {
            switch (below(6)) {
                case 0:
                    text += "AM/PM";
                    break;
                case 1:
                    text += "A/P";
                    break;
                case 2:
                    // Can be a NUL, so the pattern's length is passed along with its data
                    // throughout.
                    text += static_cast<char>(below(256));
                    break;
                default:
                    // Three of the six choices land here and give 1 to 6 equal characters, which
                    // is how tokens such as yyyy or a lone quote arise.
                    text.append(1 + below(6), meaningful[below(meaningful.size())]);
                    break;
            }
        }
        return text;
    }

    double value() {
        switch (below(8)) {
            case 0:
                return std::numeric_limits<double>::quiet_NaN();
            case 1:
                return below(2) ? std::numeric_limits<double>::infinity()
                                : -std::numeric_limits<double>::infinity();
            case 2:
                // The exponent runs from -1074 to 1025, so results reach from the smallest
                // subnormals to past the largest double, where ldexp gives infinity: 0.5 with
                // exponent 1025 would be 2^1024.
                return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random_),
                                  below(2100) - 1074);
            case 3:
                return std::uniform_real_distribution<double>(-3e9, 3e9)(random_);
            case 4:
                return below(3) - 1.0;
            default:
                return std::uniform_real_distribution<double>(-1000, 80000)(random_);
        }
    }

    std::string locale_text(std::size_t longest) {
        std::string text;
        const int size = below(static_cast<int>(longest) + 1);
        // Bytes 1 to 255, so no NUL can end a text early. The + 1 above lets the size reach
        // longest itself; a size of 0 gives an item that is present but empty.
        for (int i = 0; i < size; ++i) text += static_cast<char>(1 + below(255));
        return text;
    }

    std::string picture() {
        static constexpr std::string_view meaningful = "dMyhHmstg'/:. -\\\"";
        std::string text;
        const int size = below(40);
        for (int i = 0; i < size; ++i) text += meaningful[below(meaningful.size())];
        return text;
    }

private:
    std::mt19937 random_;
};

// A fresh set of locale answers: some items missing, names up to the longest
// the formatter takes, pictures full of tokens and quotes.
void vary_locale(fake_platform& os, generator& g) {
    // Without this, an item left out of the new set would keep its text from the last one.
    os.locale_texts.clear();
    const auto maybe = [&](locale_item item, int index, std::string text) {
        if (g.below(3) != 0) os.locale_texts[{item, index}] = std::move(text);
    };
    maybe(locale_item::date_separator, 0, g.locale_text(3));
    maybe(locale_item::time_separator, 0, g.locale_text(3));
    maybe(locale_item::decimal_point, 0, g.locale_text(3));
    maybe(locale_item::thousands_separator, 0, g.locale_text(3));
    maybe(locale_item::short_date_format, 0, g.picture());
    maybe(locale_item::time_format, 0, g.picture());
    for (int i = 1; i <= 12; ++i) {
        maybe(locale_item::month_name, i, g.locale_text(90));
        maybe(locale_item::abbreviated_month_name, i, g.locale_text(12));
    }
    for (int i = 1; i <= 7; ++i) {
        maybe(locale_item::day_name, i, g.locale_text(90));
        maybe(locale_item::abbreviated_day_name, i, g.locale_text(12));
    }
}

char first_or(fake_platform& os, locale_item item, char fallback) {
    const auto it = os.locale_texts.find({item, 0});
    // A missing item and an empty one both give the fallback; of a longer text only the first byte
    // is used.
    return it != os.locale_texts.end() && !it->second.empty() ? it->second[0] : fallback;
}

class timestamp_fuzz : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(timestamp_fuzz, written_text_fits_the_measured_length) {
    generator g(GetParam());
    fake_platform os;
    std::size_t longest = 0;
    int malformed = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations_per_seed; ++i) {
        // True for case 0 too, so the table is filled before its first use; 100000 cases go
        // through 1563 sets.
        if (i % 64 == 0) vary_locale(os, g);
        const std::string pattern = g.pattern();
        const double value = g.value();
        // format_value is given only the platform and finds its separators itself, so the four
        // characters and fallbacks here must agree with its own, or the texts compared below would
        // differ.
        const char thousands = first_or(os, locale_item::thousands_separator, ',');
        const char decimal_point = first_or(os, locale_item::decimal_point, '.');
        const char date_separator = first_or(os, locale_item::date_separator, '/');
        const char time_separator = first_or(os, locale_item::time_separator, ':');

        format_texts texts(&os);
        format_plan plan{};
        const bool formed =
            format_pass(nullptr, pattern.data(), pattern.size(), value, plan, thousands,
                        decimal_point, date_separator, time_separator, texts);
        const std::string via_value = format_value(os, value, pattern.data(), pattern.size());
        if (!formed) {
            ++malformed;
            ASSERT_EQ(via_value, "") << "pattern [" << pattern << "]";
            continue;
        }
        const auto buffer = std::make_unique<char[]>(plan.length);
        format_output output{buffer.get(), plan.length};
        ASSERT_TRUE(format_pass(&output, pattern.data(), pattern.size(), value, plan, thousands,
                                decimal_point, date_separator, time_separator, texts));
        ASSERT_FALSE(output.overflowed)
            << "pattern [" << pattern << "] value " << value << " bound " << plan.length;
        // The measured length is an upper bound: the text may be shorter, so the comparison below
        // takes output.length bytes and not the whole buffer.
        ASSERT_LE(output.length, plan.length);
        // For an empty pattern only the length is checked, not format_value's text.
        if (!pattern.empty()) {
            ASSERT_EQ(via_value, std::string(buffer.get(), output.length))
                << "pattern [" << pattern << "] value " << value;
        }
        longest = std::max(longest, output.length);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("seed %u: %d cases (%d malformed), longest text %zu, %.2f s\n", GetParam(),
                iterations_per_seed, malformed, longest, took.count());
}

INSTANTIATE_TEST_SUITE_P(seeds, timestamp_fuzz, ::testing::Values(1u, 2u, 3u, 20131117u));

}  // namespace
}  // namespace quillward
