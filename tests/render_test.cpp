// The renderer's own steps on a fake screen buffer: fitting a state read
// from the console into the buffer, and scrolling the text region.
#include "console/render.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace quillward::testing {
namespace {

// ---- fit_to_buffer -------------------------------------------------------------

struct fit_case {
    const char* name;
    render_state in;  // buffer 10 x 5 unless the case says otherwise
    // When this is false the state must come back unchanged, which no_cells shows by giving the
    // same numbers in and out.
    bool fits;
    render_state out;  // region and cursor only
};
void PrintTo(const fit_case& c, std::ostream* os) { *os << c.name; }

// Region edges are inclusive, so columns 0 to 9 fill the default width of 10. Values are taken as
// they are, even negative or upside down, because the fitting cases need states that do not fit.
render_state state(int left, int top, int right, int bottom, int column, int row, int width = 10,
                   int height = 5) {
    render_state s;
    s.region_left = left;
    s.region_top = top;
    s.region_right = right;
    s.region_bottom = bottom;
    s.cursor_column = column;
    s.cursor_row = row;
    s.buffer_width = width;
    s.buffer_height = height;
    return s;
}

class fit : public ::testing::TestWithParam<fit_case> {};

TEST_P(fit, brings_region_and_cursor_into_the_buffer) {
    const fit_case& c = GetParam();
    render_state s = c.in;
    // The fields are compared after a refusal too, so a call that returns false and still moves
    // the region fails.
    ASSERT_EQ(fit_to_buffer(s), c.fits);
    EXPECT_EQ(s.region_left, c.out.region_left);
    EXPECT_EQ(s.region_top, c.out.region_top);
    EXPECT_EQ(s.region_right, c.out.region_right);
    EXPECT_EQ(s.region_bottom, c.out.region_bottom);
    EXPECT_EQ(s.cursor_column, c.out.cursor_column);
    EXPECT_EQ(s.cursor_row, c.out.cursor_row);
}

// A region that is only misplaced slides and keeps its height: rows 4 to 7 in a five-row buffer
// become 1 to 4, while the cursor stays on row 4. One that is too large is cut: rows 0 to 9 become
// 0 to 4. With INT_MIN and INT_MAX the plain difference of two edges does not fit an int, so the
// size must not be computed that way.
INSTANTIATE_TEST_SUITE_P(
    states, fit,
    ::testing::Values(
        fit_case{"inside_stays", state(0, 1, 9, 3, 4, 2), true, state(0, 1, 9, 3, 4, 2)},
        fit_case{"wider_than_the_buffer", state(0, 0, 20, 4, 15, 1), true, state(0, 0, 9, 4, 9, 1)},
        fit_case{"below_the_buffer_moves_up", state(0, 4, 9, 7, 0, 4), true,
                 state(0, 1, 9, 4, 0, 4)},
        fit_case{"taller_than_the_buffer", state(0, 0, 9, 9, 0, 0), true, state(0, 0, 9, 4, 0, 0)},
        fit_case{"above_the_buffer_moves_down", state(0, -3, 9, 0, 0, 0), true,
                 state(0, 0, 9, 3, 0, 0)},
        fit_case{"upside_down_is_one_row", state(0, 2, 9, 0, 0, 2), true, state(0, 2, 9, 2, 0, 2)},
        fit_case{"cursor_outside", state(0, 0, 9, 4, -5, 99), true, state(0, 0, 9, 4, 0, 4)},
        fit_case{"one_column_buffer", state(0, 0, 9, 4, 3, 3, 1, 5), true, state(0, 0, 0, 4, 0, 3)},
        fit_case{"extreme_values", state(INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN),
                 true, state(0, 0, 9, 4, 9, 0)},
        fit_case{"no_cells", state(0, 0, 9, 4, 1, 1, 0, 5), false, state(0, 0, 9, 4, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- scroll_text_region ----------------------------------------------------------

struct scroll_case {
    const char* name;
    // False keeps the region in place and moves its text. True first slides the region down into
    // the free rows below it and touches text only when those run out.
    bool region_is_window;
    int region_right;
    int rows;
    // Rows as text_rows() gives them: blanks at the end of a row are dropped, so an empty row is
    // "", while blanks at the start stay, as in "    33".
    std::vector<std::string> screen;
    // A fixed region keeps 1. A sliding one stops at 3, where its three rows end on the buffer's
    // last row, 5.
    int region_top_after;
    std::vector<int> blanked;  // rows that must hold spaces in the write's attribute
};
void PrintTo(const scroll_case& c, std::ostream* os) { *os << c.name; }

class scroll : public ::testing::TestWithParam<scroll_case> {};

// A 6 x 6 buffer whose row i is six digits i; the region is rows 1 to 3.
TEST_P(scroll, moves_content_up_and_blanks_what_comes_free) {
    const scroll_case& c = GetParam();
    fake_platform os;
    os.screen.reset(6, 6, 3);
    for (int row = 0; row < 6; ++row)
        os.screen.put_text(0, row, std::string(6, static_cast<char>('0' + row)));

    // The cursor starts c.rows below the region's last row, 3, as if text had run over the bottom.
    // For nine rows that is row 12, far outside the six-row buffer.
    render_state s = state(0, 1, c.region_right, 3, 0, 3 + c.rows, 6, 6);
    s.region_is_window = c.region_is_window;
    s.attribute = 0x4f;
    s.output = fake_platform::console_output_handle;
    scroll_text_region(os, s, c.rows);

    EXPECT_EQ(os.screen.text_rows(), c.screen);
    EXPECT_EQ(s.region_top, c.region_top_after);
    EXPECT_EQ(s.region_bottom, c.region_top_after + 2);
    if (c.rows > 0) {
        EXPECT_EQ(s.cursor_row, s.region_bottom);
    }
    // Columns right of the region are left out: they keep their old cells when the region is
    // narrower than the buffer.
    for (int row : c.blanked)
        for (int x = 0; x <= c.region_right; ++x) EXPECT_EQ(os.screen.at(x, row).attribute, 0x4f);
    EXPECT_EQ(os.screen.out_of_bounds, std::vector<std::string>{});
}

// A window on rows 1 to 3 has two free rows below it. Scrolling by 2 only slides it to rows 3 to
// 5. Scrolling by 3 slides it by 2 and moves the whole buffer up by the 1 left over, so row 0 is
// lost and row 5 comes free. Scrolling by 9 would leave 7, more than the buffer's six rows; then
// the text above stays and just the region is blanked.
INSTANTIATE_TEST_SUITE_P(
    cases, scroll,
    ::testing::Values(scroll_case{"region_by_one",
                                  false,
                                  5,
                                  1,
                                  {"000000", "222222", "333333", "", "444444", "555555"},
                                  1,
                                  {3}},
                      scroll_case{"region_by_more_than_half",
                                  false,
                                  5,
                                  2,
                                  {"000000", "333333", "", "", "444444", "555555"},
                                  1,
                                  {2, 3}},
                      scroll_case{"region_by_its_height",
                                  false,
                                  5,
                                  3,
                                  {"000000", "", "", "", "444444", "555555"},
                                  1,
                                  {1, 2, 3}},
                      scroll_case{"narrower_region_keeps_the_columns_beside_it",
                                  false,
                                  3,
                                  1,
                                  {"000000", "222211", "333322", "    33", "444444", "555555"},
                                  1,
                                  {3}},
                      scroll_case{"nothing_to_scroll",
                                  false,
                                  5,
                                  0,
                                  {"000000", "111111", "222222", "333333", "444444", "555555"},
                                  1,
                                  {}},
                      scroll_case{"window_moves_down_into_free_rows",
                                  true,
                                  5,
                                  2,
                                  {"000000", "111111", "222222", "333333", "444444", "555555"},
                                  3,
                                  {}},
                      scroll_case{"window_reaches_the_bottom_then_the_buffer_moves",
                                  true,
                                  5,
                                  3,
                                  {"111111", "222222", "333333", "444444", "555555", ""},
                                  3,
                                  {5}},
                      scroll_case{"window_further_than_the_buffer_is_tall_blanks_the_region",
                                  true,
                                  5,
                                  9,
                                  {"000000", "111111", "222222", "", "", ""},
                                  3,
                                  {3, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- render_text -------------------------------------------------------------------

TEST(render_text, leaves_a_run_that_filled_the_last_row_just_below_the_region) {
    fake_platform os;
    os.screen.reset(4, 2, 2);
    render_state s = state(0, 0, 3, 1, 0, 1, 4, 2);
    s.output = fake_platform::console_output_handle;
    // Four characters from column 0 of row 1 fill that row to its last cell. The cursor wraps to
    // column 0 of row 2, one past the buffer, and nothing scrolls.
    render_text(os, s, "abcd", 4);
    EXPECT_EQ(os.screen.text_rows(), (std::vector<std::string>{"", "abcd"}));
    EXPECT_EQ(s.cursor_column, 0);
    EXPECT_EQ(s.cursor_row, 2);  // the caller decides whether to scroll
}

TEST(put_run, splits_a_row_piece_longer_than_its_cell_array) {
    fake_platform os;
    // The row is wider than the run, so a split can come from the cell array's length alone and
    // not from a line wrap.
    os.screen.reset(2000, 2, 2);
    render_state s = state(0, 0, 1999, 1, 0, 0, 2000, 2);
    s.output = fake_platform::console_output_handle;
    const std::string run(1500, 'r');
    put_run(os, s, run.data(), 1500);

    std::vector<std::string> writes;
    for (const auto& call : os.calls_starting("WriteConsoleOutputA")) writes.push_back(call.what);
    // 1500 cells go out as 1024 and then 476, the second piece starting at the column after the
    // first one's last.
    EXPECT_EQ(writes, (std::vector<std::string>{"WriteConsoleOutputA 0,0-1023,0",
                                                "WriteConsoleOutputA 1024,0-1499,0"}));
    EXPECT_EQ(os.screen.text_rows()[0], run);
    EXPECT_EQ(s.cursor_column, 1500);
    EXPECT_EQ(os.screen.out_of_bounds, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillward::testing
