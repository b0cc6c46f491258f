// A virtual clock for tests: time passes only when the code under test sleeps,
// and events scheduled at virtual times fire, in order, as it passes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

namespace quillward::testing {

class fake_clock {
public:
    /// Milliseconds since 1970 (UTC), virtual.
    std::int64_t now_ms() const { return now_ms_; }

    /// Milliseconds since the clock was last set with `set_epoch_ms` (or 0).
    std::int64_t elapsed_ms() const { return now_ms_ - start_ms_; }

    void set_epoch_ms(std::int64_t ms) { now_ms_ = start_ms_ = ms; }

    /// Runs `action` when the clock reaches `elapsed` ms after the start.
    /// Events at the same time run in the order they were scheduled.
    void at(std::int64_t elapsed, std::function<void()> action);

    /// Lets `ms` pass, firing every event that falls due on the way (an
    /// event may schedule further events).
    void advance(std::int64_t ms);

    /// Lets up to `ms` pass as `advance` does, but stops at the first moment
    /// after which `woken()` holds (every event due at that same moment has
    /// run by then), and right away if it holds already. True when it
    /// stopped early.
    template <typename Predicate>
    bool advance_until(std::int64_t ms, Predicate woken);

    bool has_pending() const { return !events_.empty(); }

private:
    std::int64_t now_ms_ = 0;
    std::int64_t start_ms_ = 0;
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> events_;
};

template <typename Predicate>
bool fake_clock::advance_until(std::int64_t ms, Predicate woken) {
    if (woken()) return true;
    const std::int64_t end = now_ms_ + ms;
    while (!events_.empty() && events_.begin()->first.first <= end) {
        const std::int64_t at = std::max(events_.begin()->first.first, now_ms_);
        auto node = events_.extract(events_.begin());
        now_ms_ = at;
        node.mapped()();
        if (!woken()) continue;
        // What else happens at this moment happens before anyone looks.
        while (!events_.empty() && events_.begin()->first.first <= at) {
            auto same = events_.extract(events_.begin());
            same.mapped()();
        }
        return true;
    }
    now_ms_ = end;
    return false;
}

}  // namespace quillward::testing
