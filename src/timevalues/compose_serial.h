// How a serial is put together from a day number and a time of day, in a
// chosen precision. The readings use the widest floating type the compiler
// offers; tests instantiate it with double too, to show that both precisions
// split back to the same whole seconds.
#pragma once

#include <cstdint>

namespace quillward::detail {

/// The serial of `day` at hour:minute:second: the time fraction
/// ((hour/24 + minute/1440) + second/86400) carried in `T`, the day number
/// added last, and the sum rounded once to double.
template <typename T>
double compose_serial(std::int32_t day, std::int32_t hour, std::int32_t minute,
                      std::int32_t second) {
    const T fraction = (static_cast<T>(hour) / T(24) + static_cast<T>(minute) / T(1440)) +
                       static_cast<T>(second) / T(86400);
    return static_cast<double>(static_cast<T>(day) + fraction);
}

/// The type the readings compose in: x87 extended precision where long
/// double is that (GCC on x86-64, MinGW), otherwise whatever long double is.
using composition_type = long double;

}  // namespace quillward::detail
