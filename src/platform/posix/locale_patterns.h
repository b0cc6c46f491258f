// The C library's date and time formats (nl_langinfo's D_FMT and T_FMT, in
// strftime notation) turned into the timestamp formatter's pattern letters.
// Pure functions, testable without any locale installed.
#pragma once

#include <string>

namespace quillward::posix {

/// The formatter's pattern for an strftime format: %Y yyyy, %y yy, %m MM,
/// %d dd, %e d, %b MMM, %B MMMM, %a ddd, %A dddd, %H HH, %I hh, %M nn, %S ss,
/// %p AM/PM, and the composites %D, %F, %T, %R and %r. '/' and ':' stay as
/// the separators they are; any other literal character is escaped with a
/// backslash. Empty when the format holds a conversion with no such letters
/// (the formatter then uses its own default).
std::string strftime_to_pattern(const char* format);

/// The first literal character between two conversions of `format` (the '/'
/// of "%m/%d/%y"), or 0 when there is none.
char format_separator(const char* format);

}  // namespace quillward::posix
