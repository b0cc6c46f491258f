#include "watcher/tool_clock.h"

#include <algorithm>

namespace quillward {

std::uint64_t tool_clock::now_ms() {
    const std::uint64_t now = os_.monotonic_ms();
    if (!started_) {
        monotonic_ms_ = now;
        started_ = true;
    } else if (now > monotonic_ms_) {
        clock_ms_ += now - monotonic_ms_;
        monotonic_ms_ = now;
    }
    return clock_ms_;
}

void tool_clock::pause(std::uint32_t ms) {
    now_ms();
    const std::uint64_t before = monotonic_ms_;
    os_.sleep(ms);
    // A pause counts at least as long as it was meant to be, should the
    // monotonic clock stand still or crawl (as a test clock may).
    const std::uint64_t now = os_.monotonic_ms();
    const std::uint64_t moved = now > before ? now - before : 0;
    clock_ms_ += std::max<std::uint64_t>(moved, ms);
    if (now > monotonic_ms_) monotonic_ms_ = now;
}

void tool_clock::waited(std::uint32_t ms) {
    // A wait the monotonic clock did not see pass counts as the time it was
    // meant to take.
    if (started_ && os_.monotonic_ms() <= monotonic_ms_) clock_ms_ += ms;
    now_ms();
}

}  // namespace quillward
