// Arbitrary bytes through the console output into tiny simulated buffers and
// windows (1 x 1 up to 12 x 6, any cursor), from fixed seeds, with the user
// moving and resizing things between writes and console calls failing now
// and then: no request ever reaches outside the buffer, every write ends, the
// cursor ends inside the buffer, and nothing is undefined (run under the
// sanitizers too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "console/console_output.h"
#include "console/render.h"
#include "support/fake_platform.h"

namespace quillward::testing {
namespace {

constexpr std::uint32_t seeds[] = {1, 2, 3, 7, 20131117, 0xC0FFEE};
constexpr int screens_per_seed = 250;
constexpr int steps_per_screen = 40;

class chaos {
public:
    explicit chaos(std::uint32_t seed) : random_(seed) {}

    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    bool one_in(int n) { return between(1, n) == 1; }

    /// Mostly short, sometimes past the 1024-byte collection buffer; rich in
    /// the bytes the renderer interprets.
    std::string bytes() {
        const int length = one_in(20) ? between(1000, 3000) : between(0, 40);
        static constexpr char controls[] = {7, 8, 9, 10, 13};
        std::string out;
        for (int i = 0; i < length; ++i)
            out += one_in(3) ? controls[between(0, 4)] : static_cast<char>(between(0, 255));
        return out;
    }

    void window(fake_screen& screen) {
        const int rows = between(1, screen.size.y);
        screen.place_window(static_cast<std::int16_t>(between(0, screen.size.y - rows)),
                            static_cast<std::int16_t>(rows));
    }

    coord cursor(const fake_screen& screen) {
        // Now and then somewhere no console would report.
        if (one_in(8))
            return coord{static_cast<std::int16_t>(between(-3, 15)),
                         static_cast<std::int16_t>(between(-3, 9))};
        return coord{static_cast<std::int16_t>(between(0, screen.size.x - 1)),
                     static_cast<std::int16_t>(between(0, screen.size.y - 1))};
    }

    void failure(fake_screen& screen) {
        // The geometry read is left alone: after it fails the renderer works
        // in an assumed 80 x 25 buffer, which these tiny buffers are not.
        static constexpr screen_call calls[] = {
            screen_call::write_output,   screen_call::scroll,     screen_call::fill_attribute,
            screen_call::fill_character, screen_call::set_cursor, screen_call::set_window,
            screen_call::write_file,     screen_call::beep};
        const screen_call which = calls[between(0, 7)];
        screen.failing_calls[which].insert(screen.call_counts[which] + between(1, 3));
    }

private:
    std::mt19937 random_;
};

bool inside(const fake_screen& screen, coord c) { return screen.inside(c.x, c.y); }

TEST(render_fuzz, console_writes_stay_inside_the_buffer) {
    for (std::uint32_t seed : seeds) {
        chaos random(seed);
        for (int screen_number = 0; screen_number < screens_per_seed; ++screen_number) {
            fake_platform os;
            os.logging = false;
            fake_screen& screen = os.screen;
            screen.keep_sink = false;
            const auto width = static_cast<std::int16_t>(random.between(1, 12));
            const auto height = static_cast<std::int16_t>(random.between(1, 6));
            screen.reset(width, height, height,
                         static_cast<std::uint16_t>(random.between(0, 0xff)));
            random.window(screen);
            screen.cursor = random.cursor(screen);
            console_output out(os, os, os);

            for (int step = 0; step < steps_per_screen; ++step) {
                const int action = random.between(0, 9);
                if (action == 0) {
                    random.window(screen);
                } else if (action == 1) {
                    screen.resize(static_cast<std::int16_t>(random.between(1, 12)),
                                  static_cast<std::int16_t>(random.between(1, 6)));
                } else if (action == 2) {
                    screen.cursor = random.cursor(screen);
                } else if (action == 3) {
                    random.failure(screen);
                } else {
                    const std::string bytes = random.bytes();
                    screen.last_cursor_asked.reset();
                    if (action < 7)
                        out.print_line(bytes.data(), static_cast<std::int32_t>(bytes.size()));
                    else
                        out.console_write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
                    if (screen.last_cursor_asked) {
                        ASSERT_TRUE(inside(screen, *screen.last_cursor_asked))
                            << "seed " << seed << " screen " << screen_number << " step " << step;
                    }
                }
                ASSERT_TRUE(screen.out_of_bounds.empty())
                    << "seed " << seed << " screen " << screen_number << " step " << step << ": "
                    << screen.out_of_bounds.front();
            }
        }
    }
}

TEST(render_fuzz, render_text_fits_any_state_into_the_buffer) {
    for (std::uint32_t seed : seeds) {
        chaos random(seed);
        fake_platform os;
        os.logging = false;
        for (int round = 0; round < screens_per_seed * 4; ++round) {
            os.screen.failing_calls.clear();
            const auto width = static_cast<std::int16_t>(random.between(1, 12));
            const auto height = static_cast<std::int16_t>(random.between(1, 6));
            os.screen.reset(width, height, height);

            render_state s;
            s.region_left = random.between(-3, 14);
            s.region_right = random.between(-3, 14);
            s.region_top = random.between(-3, 8);
            s.region_bottom = random.between(-3, 8);
            s.cursor_column = random.between(-3, 14);
            s.cursor_row = random.between(-3, 8);
            s.buffer_width = width;
            s.buffer_height = height;
            s.region_is_window = random.one_in(2);
            s.output = fake_platform::console_output_handle;
            if (random.one_in(4)) random.failure(os.screen);

            const std::string bytes = random.bytes();
            render_state fitted = s;
            fit_to_buffer(fitted);
            render_text(os, s, bytes.data(), static_cast<std::int32_t>(bytes.size()));

            ASSERT_TRUE(os.screen.out_of_bounds.empty())
                << "seed " << seed << " round " << round << ": " << os.screen.out_of_bounds.front();
            if (bytes.empty()) continue;
            // A run that filled the region's last row leaves the cursor just
            // below it, and a cursor that started below the region and never
            // moved stays there; the write that called the renderer settles
            // both.
            ASSERT_GE(s.cursor_column, s.region_left);
            ASSERT_LE(s.cursor_column, s.region_right);
            ASSERT_GE(s.cursor_row, 0);
            ASSERT_LE(s.cursor_row, std::max(s.region_bottom + 1, fitted.cursor_row));
            ASSERT_LT(s.region_bottom, height);
        }
    }
}

}  // namespace
}  // namespace quillward::testing
