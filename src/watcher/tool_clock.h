// The tool's own clock: how long a save has stood, how long a snapshot has
// taken, when a try is due. It follows the system's monotonic clock; should
// that clock stand still (as a frozen test clock does), the tool's own waits
// move it, so that no wait on it can last forever.
#pragma once

#include <cstdint>

#include "platform/clock_and_locale.h"

namespace quillward {

class tool_clock {
public:
    explicit tool_clock(clock_and_locale& os) : os_(os) {}

    /// Milliseconds on the tool's clock; never goes back.
    std::uint64_t now_ms();

    /// Sleeps `ms`, counted on the clock as at least `ms`, whatever the
    /// monotonic clock did meanwhile.
    void pause(std::uint32_t ms);

    /// Counts a wait of `ms` made elsewhere (a key wait of the console's)
    /// when the monotonic clock did not move through it either.
    void waited(std::uint32_t ms);

private:
    clock_and_locale& os_;
    std::uint64_t clock_ms_ = 0;      ///< the tool's clock
    std::uint64_t monotonic_ms_ = 0;  ///< the monotonic clock when last read
    bool started_ = false;
};

}  // namespace quillward
