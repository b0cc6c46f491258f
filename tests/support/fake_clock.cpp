/*
 * Fires scheduled events in order of due time while virtual time moves forward.
 */
#include "support/fake_clock.h"

namespace quillward::testing {

void fake_clock::at(std::int64_t elapsed, std::function<void()> action) {
    events_.emplace(std::pair{start_ms_ + elapsed, sequence_++}, std::move(action));
}

void fake_clock::advance(std::int64_t ms) {
    const std::int64_t end = now_ms_ + ms;
    while (!events_.empty() && events_.begin()->first.first <= end) {
        auto node = events_.extract(events_.begin());
        // An event already overdue runs at the current time, so time never steps back here.
        if (node.key().first > now_ms_) now_ms_ = node.key().first;
        node.mapped()();
    }
    now_ms_ = end;
}

}  // namespace quillward::testing
