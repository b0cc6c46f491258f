// Every whole second from 1 January 1970 to 31 December 2038, composed as the
// readings compose it (extended precision) and in plain double precision,
// must split back to its own date and second. The date split is checked once
// per day; each second checks that it stays on its day (the floor) and that
// its time of day comes back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "timevalues/compose_serial.h"
#include "timevalues/date_serial.h"

namespace quillward {
namespace {

struct civil {
    std::int32_t year, month, day;
};

// Shared by all worker threads: the counters are atomic and the list is guarded by first_lock. The
// test reads the list without the lock, which is sound because it has joined the threads by then.
struct sweep_result {
    std::atomic<std::uint64_t> seconds{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex first_lock;
    std::vector<std::string> first;  // the first few mismatches, for the report

    // Counts each mismatch but keeps the text of ten at most, so a systematic error cannot fill
    // memory with millions of lines.
    void report(std::string what) {
        mismatches.fetch_add(1);
        const std::lock_guard lock(first_lock);
        if (first.size() < 10) first.push_back(std::move(what));
    }
};

std::string describe(const char* precision, civil d, std::int32_t second_of_day, double serial,
                     const char* problem) {
    // 17 significant digits identify a double exactly, so a reported serial can be reproduced from
    // the text.
    char text[160];
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d +%05ds serial %.17g: %s", precision, d.year,
                  d.month, d.day, second_of_day, serial, problem);
    return text;
}

// T is the type the sum is computed in; the result is stored as a double for either T. The date
// serves the reports alone, the arithmetic uses day.
template <typename T>
void sweep_day(std::int32_t day, civil date, const char* precision, sweep_result& result) {
    // A local count touches the shared atomic once per day instead of 86400 times.
    std::uint64_t checked = 0;
    for (std::int32_t hour = 0; hour < 24; ++hour) {
        for (std::int32_t minute = 0; minute < 60; ++minute) {
            for (std::int32_t second = 0; second < 60; ++second) {
                const double serial = detail::compose_serial<T>(day, hour, minute, second);
                std::int32_t h, m, s;
                split_serial_time(serial, &h, &m, &s);
                ++checked;
                const std::int32_t of_day = hour * 3600 + minute * 60 + second;
                // The last second is the critical one: 23:59:59 on day 25569 is about
                // 25569.9999884, and rounding up to 25570 would move it to the next date.
                if (std::floor(serial) != day)
                    result.report(describe(precision, date, of_day, serial, "left its day"));
                if (h != hour || m != minute || s != second)
                    result.report(describe(precision, date, of_day, serial, "time differs"));
            }
        }
    }
    result.seconds.fetch_add(checked);
}

TEST(sweep, every_second_from_1970_to_2038_splits_back_to_itself) {
    // The dates of the range, in order, by counting the calendar forward.
    std::vector<civil> dates;
    for (std::int32_t year = 1970; year <= 2038; ++year)
        for (std::int32_t month = 1; month <= 12; ++month)
            for (std::int32_t day = 1; day <= days_in_month(month, year); ++day)
                dates.push_back({year, month, day});
    const std::int32_t first_day = serial_from_date(1970, 1, 1);
    // Stops here on failure, since the expected number of each later day is counted from this one.
    ASSERT_EQ(first_day, 25569);

    sweep_result result;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // fetch_add hands each index to one thread; a thread that draws an index past the end
        // stops.
        for (std::size_t i; (i = next.fetch_add(1)) < dates.size();) {
            const civil date = dates[i];
            const auto day = static_cast<std::int32_t>(first_day + i);
            if (serial_from_date(date.year, date.month, date.day) != day)
                result.report(describe("date", date, 0, day, "day number differs"));
            std::int32_t y, m, d;
            split_serial_date(day, &y, &m, &d);
            if (y != date.year || m != date.month || d != date.day)
                result.report(describe("date", date, 0, day, "date split differs"));
            sweep_day<detail::composition_type>(day, date, "extended", result);
            sweep_day<double>(day, date, "double", result);
        }
    };

    const auto started = std::chrono::steady_clock::now();
    // hardware_concurrency may return 0 when the number is unknown, and then one thread has to do
    // the work.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

    std::printf("swept %zu days, %llu composed seconds, on %u threads in %.1f s\n", dates.size(),
                static_cast<unsigned long long>(result.seconds.load()), threads, took.count());
    // Twice, for the two precisions. The 25202 days give 4354905600 seconds, more than 32 bits
    // hold, hence the ull.
    EXPECT_EQ(result.seconds.load(), 2ull * dates.size() * 86400);
    EXPECT_EQ(result.mismatches.load(), 0u);
    for (const auto& line : result.first) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace quillward
