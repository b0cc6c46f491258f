// Time and the user's locale: the wall clock, a monotonic clock, pauses, local time and locale
// texts.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// Time and the user's locale: the wall clock, a monotonic clock, pauses, local time and locale
/// texts. No member throws.
class clock_and_locale {
public:
    virtual ~clock_and_locale() = default;

    /// Sets the C library's character-type locale from the user's environment
    /// (`setlocale(LC_CTYPE, "")`).
    virtual void set_ctype_locale_from_environment() = 0;

    /// `time`: the current time in seconds since 1970 (UTC).
    virtual std::int64_t current_time() = 0;

    /// `localtime`: the local broken-down time of `seconds`, or nothing when
    /// the value cannot be converted.
    virtual std::optional<local_time> to_local_time(std::int64_t seconds) = 0;

    /// `GetLocaleInfoA(LOCALE_USER_DEFAULT, item, ...)`: copies the user
    /// locale's text for `item` (and `index`, for names) into `buffer`,
    /// NUL-terminated, and returns its length without the NUL; 0 when the
    /// locale gives none or the text does not fit.
    virtual std::size_t locale_info(locale_item item, int index, std::span<char> buffer) = 0;

    /// Milliseconds on a clock that only moves forward and is not set by
    /// anyone (`QueryPerformanceCounter`; `CLOCK_MONOTONIC` on POSIX).
    virtual std::uint64_t monotonic_ms() = 0;

    /// `Sleep`: pauses the calling thread for about that many milliseconds.
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace quillward
