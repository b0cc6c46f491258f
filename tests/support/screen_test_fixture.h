// A console_output on a fake platform with a tiny screen buffer, and the
// checks its screen tests share: the whole buffer as text rows, the cursor,
// the window's top row, and no request outside the buffer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_output.h"
#include "support/fake_platform.h"

namespace quillward::testing {

class screen_test : public ::testing::Test {
protected:
    fake_platform os;
    console_output out{os, os, os};

    /// A fresh `width` x `height` buffer with a window `rows` high at the
    /// top; the output reads its geometry as the first line would.
    void use_screen(int width, int height, int rows, std::uint16_t attribute = 7) {
        os.screen.reset(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height),
                        static_cast<std::int16_t>(rows), attribute);
        out.refresh_console_area();
    }

    void write(std::string_view bytes) {
        out.console_write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    void print(std::string_view text) {
        out.print_line(text.data(), static_cast<std::int32_t>(text.size()));
    }

    void expect_screen(const std::vector<std::string>& rows, coord cursor, int window_top) {
        EXPECT_EQ(os.screen.text_rows(), rows);
        EXPECT_EQ(os.screen.cursor.x, cursor.x);
        EXPECT_EQ(os.screen.cursor.y, cursor.y);
        EXPECT_EQ(os.screen.window.top, window_top);
        EXPECT_EQ(os.screen.out_of_bounds, std::vector<std::string>{});
    }

    /// The logged calls that start with any of `prefixes`, in order.
    std::vector<std::string> calls_of(std::initializer_list<std::string_view> prefixes) const {
        std::vector<std::string> out_calls;
        for (const auto& call : os.calls)
            for (auto prefix : prefixes)
                if (call.what.starts_with(prefix)) {
                    out_calls.push_back(call.what);
                    break;
                }
        return out_calls;
    }
};

}  // namespace quillward::testing
