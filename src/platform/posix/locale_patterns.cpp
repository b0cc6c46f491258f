/*
 * Two stateless scans over a C library date or time format. One rewrites it as a formatter
 * pattern, looking up each conversion in a table and escaping literals on the way; the other picks
 * out the separator character. posix_platform::locale_info runs both on the same D_FMT and T_FMT
 * strings.
 */
#include "platform/posix/locale_patterns.h"

#include <cstring>

namespace quillward::posix {
namespace {

// The pattern letters of one conversion, or null when there are none.
const char* conversion_pattern(char conversion) {
    switch (conversion) {
        case 'Y':
            return "yyyy";
        case 'y':
            return "yy";
        case 'm':
            return "MM";
        case 'd':
            return "dd";
        case 'e':
            return "d";
        case 'b':
        case 'h':
            return "MMM";
        case 'B':
            return "MMMM";
        case 'a':
            return "ddd";
        case 'A':
            return "dddd";
        case 'H':
            return "HH";
        case 'I':
            return "hh";
        case 'M':
            // Minutes are nn, since MM is already the month.
            return "nn";
        case 'S':
            return "ss";
        case 'p':
            return "AM/PM";
        case 'D':
            return "MM/dd/yy";
        case 'F':
            // Composites carry their own escapes, because the caller appends a table entry as it
            // stands.
            return "yyyy\\-MM\\-dd";
        case 'T':
            return "HH:nn:ss";
        case 'R':
            return "HH:nn";
        case 'r':
            return "hh:nn:ss\\ AM/PM";
        case 'n':
            return "\\\n";
        case 't':
            return "\\\t";
        case '%':
            return "\\%";
        default:
            return nullptr;
    }
}

}  // namespace

std::string strftime_to_pattern(const char* format) {
    std::string pattern;
    if (format == nullptr) return pattern;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            if (*p != '/' && *p != ':') pattern += '\\';
            pattern += *p;
            continue;
        }
        ++p;
        // Flags, widths and the E and O modifiers change no field.
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') ++p;
        while (*p >= '1' && *p <= '9') ++p;
        if (*p == 'E' || *p == 'O') ++p;
        const char* letters = *p == '\0' ? nullptr : conversion_pattern(*p);
        // A format that ends inside a conversion, such as a lone '%', leaves p on the terminator;
        // returning here keeps the loop's ++p from stepping past it.
        if (letters == nullptr) return {};
        pattern += letters;
    }
    return pattern;
}

char format_separator(const char* format) {
    if (format == nullptr) return 0;
    bool after_conversion = false;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '%') {
            if (p[1] == '\0') return 0;
            ++p;
            while (*p != '\0' && std::strchr("-_0^#123456789EO", *p) != nullptr) ++p;
            if (*p == '\0') return 0;
            after_conversion = true;
            continue;
        }
        // Spaces are passed over, so "%d. %m. %Y" gives '.'. A byte from 0x80 up may be just part
        // of a multibyte character; it yields 0, and locale_info falls back to '/' or ':'.
        if (after_conversion && *p != ' ') return static_cast<unsigned char>(*p) < 0x80 ? *p : 0;
    }
    return 0;
}

}  // namespace quillward::posix
