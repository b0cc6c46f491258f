// The locale's names and date and time formats, as the further tokens of a
// date/time pattern use them. The system's formats are pictures in their own
// notation; they are turned into patterns of this formatter once per call.
#include <span>

#include "timevalues/timestamp_text.h"

namespace quillward {
namespace {

constexpr std::string_view english_months[12] = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::string_view english_days[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

// Appends to a fixed buffer, dropping what does not fit.
struct pattern_builder {
    char* text;
    std::size_t capacity;
    std::size_t size = 0;

    void add(char c) {
        if (size < capacity) text[size++] = c;
    }
    void add_run(char c, std::size_t count) {
        for (; count > 0; --count) add(c);
    }
    // Everything that is not a token becomes an escaped literal, so no
    // character of the picture can turn into a separator or a marker.
    void literal(char c) {
        add('\\');
        add(c);
    }
};

std::size_t run_length(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && text[end] == text[at]) ++end;
    return end - at;
}

// A system date or time picture: `d`, `M`, `y`, `h`, `H`, `m`, `s` and `t`
// runs, `g` era runs (dropped), text in single quotes ('' is a quote), and
// any other character as itself. In a time picture `m` is always the
// minute, which this formatter spells `n`.
std::size_t translate_picture(std::string_view picture, bool time_format, char* out,
                              std::size_t capacity) {
    pattern_builder built{out, capacity};
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != '\'') {
                    built.literal(picture[i]);
                } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                    built.literal('\'');
                    ++i;
                } else {
                    break;
                }
            }
            ++i;  // the closing quote
            continue;
        }
        const std::size_t run = run_length(picture, i);
        switch (c) {
            case 'd':
            case 'M':
            case 'h':
            case 'H':
            case 's':
            case 't':
                built.add_run(c, run);
                break;
            case 'm':
                built.add_run(time_format ? 'n' : 'm', run);
                break;
            case 'y':
                built.add_run('y', run >= 3 ? 4 : run);
                break;
            case 'g':
                break;
            default:
                for (std::size_t k = 0; k < run; ++k) built.literal(c);
                break;
        }
        i += run;
    }
    return built.size;
}

}  // namespace

std::string_view format_texts::name(locale_item item, int index, name_slot& slot,
                                    std::string_view english) {
    if (slot.index != index) {
        slot.index = index;
        slot.size = os_ ? os_->locale_info(item, index, std::span<char>(slot.text)) : 0;
        if (slot.size >= name_capacity) slot.size = 0;  // a text without room for its NUL
    }
    return slot.size > 0 ? std::string_view(slot.text, slot.size) : english;
}

std::string_view format_texts::month_name(int month, bool abbreviated) {
    const std::string_view english = english_months[(month - 1) % 12];
    return abbreviated
               ? name(locale_item::abbreviated_month_name, month, names_[1], english.substr(0, 3))
               : name(locale_item::month_name, month, names_[0], english);
}

std::string_view format_texts::day_name(int weekday, bool abbreviated) {
    const std::string_view english = english_days[(weekday - 1) % 7];
    return abbreviated
               ? name(locale_item::abbreviated_day_name, weekday, names_[3], english.substr(0, 3))
               : name(locale_item::day_name, weekday, names_[2], english);
}

std::string_view format_texts::pattern(locale_item item, pattern_slot& slot, bool time_format,
                                       std::string_view fallback) {
    if (!slot.looked_up) {
        slot.looked_up = true;
        char picture[name_capacity];
        std::size_t size = os_ ? os_->locale_info(item, 0, std::span<char>(picture)) : 0;
        if (size >= name_capacity) size = 0;
        slot.size = size > 0 ? translate_picture(std::string_view(picture, size), time_format,
                                                 slot.text, pattern_capacity)
                             : 0;
        if (size == 0) {
            fallback.copy(slot.text, fallback.size());
            slot.size = fallback.size();
        }
    }
    return std::string_view(slot.text, slot.size);
}

std::string_view format_texts::short_date_pattern() {
    return pattern(locale_item::short_date_format, short_date_, false, "MM/dd/yyyy");
}

std::string_view format_texts::time_pattern() {
    return pattern(locale_item::time_format, time_, true, "HH:mm:ss");
}

}  // namespace quillward
