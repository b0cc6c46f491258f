// A long session on the virtual clock: ten hours of play with a save every
// 20 to 40 seconds. Every save is backed up exactly once, with the bytes the
// files had, and a quiet monitoring cycle allocates nothing, so memory stays
// flat however long the game runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/allocation_hook.h"
#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

struct planned_save {
    std::int64_t at_ms;
    std::string gam;
    std::string sav;
};

std::string random_bytes(std::mt19937& random, const std::string& label) {
    std::string out = label;
    out.resize(label.size() + 2000 + random() % 6000);
    for (std::size_t i = label.size(); i < out.size(); ++i)
        out[i] = static_cast<char>(random() & 0xff);
    return out;
}

// The folder a snapshot at `epoch_seconds` (local time = UTC here) gets.
std::string folder_name_at(std::int64_t epoch_seconds) {
    const std::time_t t = static_cast<std::time_t>(epoch_seconds);
    std::tm fields{};
    gmtime_r(&t, &fields);
    // Room for any int in every field, so that no field can be cut short.
    char name[80];
    std::snprintf(name, sizeof name, "%04d_%02d_%02d_%02d_%02d_%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return name;
}

using soak = watcher_scenario;

TEST_F(soak, ten_hours_of_saves_each_caught_once_with_flat_memory) {
    constexpr std::int64_t session_ms = 10LL * 3600 * 1000;
    const std::int64_t start_seconds = os.clock.now_ms() / 1000;

    std::mt19937 random(20131117);
    std::vector<planned_save> saves;
    for (std::int64_t at = 20'000 + random() % 20'001; at < session_ms;
         at += 20'000 + random() % 20'001) {
        const std::string label = "save " + std::to_string(saves.size()) + " ";
        saves.push_back({at, random_bytes(random, "gam " + label), random_bytes(random, label)});
    }

    // Each save schedules the next, so the clock holds the same number of
    // pending events all session long and live allocations can be compared.
    std::size_t fired = 0;
    std::function<void()> next_save = [&] {
        const planned_save& save = saves[fired++];
        os.write_file_now("BALDUR.gam", save.gam);
        os.write_file_now("BALDUR.SAV", save.sav);
        if (fired < saves.size()) os.clock.at(saves[fired].at_ms, [&] { next_save(); });
    };
    os.clock.at(saves.front().at_ms, [&] { next_save(); });
    os.windows.insert(game_title);
    os.close_window_at(session_ms + 500, game_title);
    os.logging = false;

    // Measured at each look for the window at the end of a cycle.
    // A cycle is quiet when no save happened in it. Live allocations are
    // taken at the first quiet cycle of each hour.
    struct cycle_figures {
        std::uint64_t cycles = 0, quiet = 0;
        std::uint64_t min_quiet_allocations = UINT64_MAX, max_quiet_allocations = 0;
        std::uint64_t live_at_hour[10] = {};
    } figures;
    std::uint64_t last_count = 0;
    std::size_t fired_before = 0;
    os.on_find_window = [&] {
        // A snapshot's own looks belong to its cycle, which is no quiet one.
        if (os.end_held) return;
        const std::uint64_t count = allocation_count();
        // The first looks (game wait, first cycle) set things up.
        if (++figures.cycles > 2 && fired == fired_before) {
            ++figures.quiet;
            const std::uint64_t made = count - last_count;
            figures.min_quiet_allocations = std::min(figures.min_quiet_allocations, made);
            figures.max_quiet_allocations = std::max(figures.max_quiet_allocations, made);
            const std::int64_t hour = os.clock.elapsed_ms() / 3'600'000;
            if (hour < 10 && figures.live_at_hour[hour] == 0)
                figures.live_at_hour[hour] = count - deallocation_count();
        }
        last_count = count;
        fired_before = fired;
    };

    run();
    os.on_find_window = nullptr;

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(fired, saves.size());
    std::string changes;
    for (std::size_t i = 0; i < saves.size(); ++i) changes += change_line;
    EXPECT_TRUE(output() ==
                title_line + saves_found_line + game_found_line + changes + game_closed_line);

    // Cycles end at 100 ms + whole seconds. A save is caught at the first
    // cycle end at or after it; its snapshot watches it stand for 500 ms,
    // publishes it in a folder named after that moment, and puts the later
    // cycles on by as much.
    const auto made = folders();
    EXPECT_EQ(made.size(), saves.size());
    std::size_t wrong = 0;
    std::int64_t cycle_end_ms = 100;
    for (const planned_save& save : saves) {
        while (cycle_end_ms < save.at_ms) cycle_end_ms += 1000;
        const std::int64_t published_ms = cycle_end_ms + 500;
        cycle_end_ms += 500;
        const auto it = made.find(folder_name_at(start_seconds + published_ms / 1000));
        const folder_files want = {{"BALDUR.gam", save.gam}, {"BALDUR.SAV", save.sav}};
        if (it == made.end() || it->second != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << saves.size() << " saves";

    std::printf(
        "soak: %zu saves, %llu cycles (%llu quiet), %llu to %llu allocations in a quiet "
        "cycle, live allocations by hour:",
        saves.size(), static_cast<unsigned long long>(figures.cycles),
        static_cast<unsigned long long>(figures.quiet),
        static_cast<unsigned long long>(figures.min_quiet_allocations),
        static_cast<unsigned long long>(figures.max_quiet_allocations));
    for (const std::uint64_t live : figures.live_at_hour)
        std::printf(" %llu", static_cast<unsigned long long>(live));
    std::printf("\n");
    if (!allocation_hook_active()) GTEST_SKIP() << "allocation hook compiled out";
    EXPECT_GT(figures.quiet, 30'000u);
    // Nothing of the watcher, its waits or its readings allocates in a quiet
    // cycle (and its wait makes no key check the fake could count).
    EXPECT_EQ(figures.min_quiet_allocations, 0u);
    EXPECT_EQ(figures.max_quiet_allocations, 0u);
    // After the first hour's warm-up, nothing piles up.
    for (int hour = 2; hour < 10; ++hour)
        EXPECT_EQ(figures.live_at_hour[hour], figures.live_at_hour[1]) << "hour " << hour;
}

}  // namespace
}  // namespace quillward::testing
