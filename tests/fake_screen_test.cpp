// The fake screen buffer behaves as a Windows console does; the renderer's
// tests trust it, so its own rules are pinned down here.
#include "support/fake_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace quillward::testing {
namespace {

// Gives each test its own fake_platform, makes console calls on it and compares the screen's rows,
// attributes, cursor or window with values worked out by hand. Where cells move or change,
// letters() comes first, since its sixteen different characters show where each cell came from.
// Scrolling and character fills run from tables of cases, the other calls from single tests.
// Results and effects are checked apart, because a clipped request still returns TRUE while
// leaving an entry in out_of_bounds.
constexpr handle screen_handle = fake_platform::console_output_handle;

// A 4 x 4 buffer whose rows read "abcd", "efgh", "ijkl", "mnop".
void letters(fake_platform& os) {
    os.screen.reset(4, 4, 4);
    for (int row = 0; row < 4; ++row) {
        std::string text;
        // Row 2, column 1 gives 'a' + 8 + 1, which is 'j'.
        for (int x = 0; x < 4; ++x) text += static_cast<char>('a' + row * 4 + x);
        os.screen.put_text(0, row, text);
    }
}

struct scroll_case {
    const char* name;
    // Left, top, right, bottom, all inclusive: {0, 1, 3, 3} is the full width of rows 1 to 3.
    small_rect source;
    // Where the source's top left cell goes; the size comes from the source alone.
    coord destination;
    std::vector<std::string> rows;
    bool reaches_outside;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// scroll_case; a failure then shows the case's name instead of raw bytes.
void PrintTo(const scroll_case& c, std::ostream* os) { *os << c.name; }

class fake_scroll : public ::testing::TestWithParam<scroll_case> {};

TEST_P(fake_scroll, moves_a_snapshot_and_fills_only_the_source_it_leaves) {
    const scroll_case& c = GetParam();
    fake_platform os;
    letters(os);
    EXPECT_TRUE(
        os.scroll_console_screen_buffer(screen_handle, c.source, c.destination, cell{'.', 0x70}));
    EXPECT_EQ(os.screen.text_rows(), c.rows);
    // A clipped scroll still succeeds, so this list is the only sign that the request left the
    // buffer.
    EXPECT_EQ(os.screen.out_of_bounds.empty(), !c.reaches_outside);
}

// In "up_by_more_than_half" row 3 lands on row 0 and rows 1 and 2, being neither source nor
// destination, stay. In "sideways_within_a_row" "bc" moves one column right: column 2 is both
// source and destination and takes the 'b', so only column 1 is filled. The lambda turns each name
// into part of a test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, fake_scroll,
    ::testing::Values(
        scroll_case{"up_by_one", {0, 1, 3, 3}, {0, 0}, {"efgh", "ijkl", "mnop", "...."}, false},
        // Overlapping downwards: a cell-by-cell copy would smear row 0.
        scroll_case{
            "down_overlapping", {0, 0, 3, 2}, {0, 1}, {"....", "abcd", "efgh", "ijkl"}, false},
        scroll_case{
            "up_by_more_than_half", {0, 3, 3, 3}, {0, 0}, {"mnop", "efgh", "ijkl", "...."}, false},
        scroll_case{
            "sideways_within_a_row", {1, 0, 2, 0}, {2, 0}, {"a.bc", "efgh", "ijkl", "mnop"}, false},
        scroll_case{"destination_clipped_at_the_bottom",
                    {0, 0, 3, 3},
                    {0, 2},
                    {"....", "....", "abcd", "efgh"},
                    true},
        scroll_case{"source_clipped_at_the_right",
                    {2, 0, 5, 0},
                    {0, 0},
                    {"cd..", "efgh", "ijkl", "mnop"},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised tests register as cases/fake_scroll, so this plain suite of the same name does
// not clash with them.
TEST(fake_scroll, fill_takes_the_fill_cells_attribute) {
    fake_platform os;
    letters(os);
    os.scroll_console_screen_buffer(screen_handle, {0, 1, 3, 3}, {0, 0}, cell{' ', 0x1e});
    EXPECT_EQ(os.screen.row_attributes(3), std::vector<std::uint16_t>(4, 0x1e));
    // Row 2 now holds the old row 3, which brought its own attribute 7 along.
    EXPECT_EQ(os.screen.row_attributes(2), std::vector<std::uint16_t>(4, 7));
}

struct fill_case {
    const char* name;
    std::uint32_t count;
    coord first;
    // The count the call must report, lower than the one asked for when the buffer ends first.
    std::uint32_t written;
    std::vector<std::string> rows;
};
void PrintTo(const fill_case& c, std::ostream* os) { *os << c.name; }

class fake_fill : public ::testing::TestWithParam<fill_case> {};

TEST_P(fake_fill, wraps_across_rows_and_stops_at_the_buffers_end) {
    const fill_case& c = GetParam();
    fake_platform os;
    letters(os);
    // Starts at a value no case expects, so the cases that write nothing prove that the call
    // stores 0.
    std::uint32_t written = 99;
    EXPECT_TRUE(os.fill_console_output_character(screen_handle, '*', c.count, c.first, written));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(os.screen.text_rows(), c.rows);
    // Characters only: the attributes stay.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(os.screen.row_attributes(row), std::vector<std::uint16_t>(4, 7));
}

// "across_rows" fills two cells of row 0 and four of row 1. "past_the_end" asks for 10 from column
// 2 of row 3, where two cells are left. "outside" starts at column 7, which is not carried over
// into row 1: nothing is written, yet the call succeeds.
INSTANTIATE_TEST_SUITE_P(
    cases, fake_fill,
    ::testing::Values(fill_case{"within_a_row", 2, {1, 0}, 2, {"a**d", "efgh", "ijkl", "mnop"}},
                      fill_case{"across_rows", 6, {2, 0}, 6, {"ab**", "****", "ijkl", "mnop"}},
                      fill_case{"past_the_end", 10, {2, 3}, 2, {"abcd", "efgh", "ijkl", "mn**"}},
                      fill_case{"nothing", 0, {0, 0}, 0, {"abcd", "efgh", "ijkl", "mnop"}},
                      fill_case{"outside", 3, {7, 0}, 0, {"abcd", "efgh", "ijkl", "mnop"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(fake_fill, attribute_leaves_the_characters) {
    fake_platform os;
    letters(os);
    std::uint32_t written = 0;
    // Five cells from column 3 of row 1 are that row's last cell and all four of row 2.
    EXPECT_TRUE(os.fill_console_output_attribute(screen_handle, 0x2a, 5, {3, 1}, written));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(os.screen.text_rows(), (std::vector<std::string>{"abcd", "efgh", "ijkl", "mnop"}));
    EXPECT_EQ(os.screen.row_attributes(1), (std::vector<std::uint16_t>{7, 7, 7, 0x2a}));
    EXPECT_EQ(os.screen.row_attributes(2), std::vector<std::uint16_t>(4, 0x2a));
}

TEST(fake_write_output, clips_to_the_buffer_and_moves_no_cursor) {
    fake_platform os;
    letters(os);
    os.screen.cursor = {1, 1};
    const std::vector<cell> cells(4, cell{'#', 0x0c});

    // The call narrows this rectangle to what it wrote: of columns 2 to 5 only 2 and 3 exist, so
    // the right edge comes back as 3.
    small_rect target{2, 0, 5, 0};
    EXPECT_TRUE(os.write_console_output(screen_handle, cells, target));
    EXPECT_EQ(target, (small_rect{2, 0, 3, 0}));
    EXPECT_EQ(os.screen.text_rows()[0], "ab##");
    EXPECT_EQ(os.screen.cursor, (coord{1, 1}));
    EXPECT_EQ(os.screen.out_of_bounds.size(), 1u);

    small_rect beyond{10, 1, 13, 1};  // wholly outside: TRUE, left as given
    EXPECT_TRUE(os.write_console_output(screen_handle, cells, beyond));
    EXPECT_EQ(beyond, (small_rect{10, 1, 13, 1}));

    // Right lies left of left, so the call fails and row 2 stays as it was.
    small_rect backwards{3, 2, 1, 2};
    EXPECT_FALSE(os.write_console_output(screen_handle, cells, backwards));
    EXPECT_EQ(os.screen.text_rows(), (std::vector<std::string>{"ab##", "efgh", "ijkl", "mnop"}));
}

TEST(fake_cursor, stays_inside_the_buffer_and_drags_the_window_along) {
    fake_platform os;
    os.screen.reset(4, 6, 2);
    // One step past each edge; the position is refused, not clamped, and the cursor stays put.
    for (coord outside : {coord{4, 0}, coord{0, 6}, coord{-1, 0}, coord{0, -1}}) {
        EXPECT_FALSE(os.set_console_cursor_position(screen_handle, outside));
        EXPECT_EQ(os.screen.cursor, (coord{0, 0}));
    }
    // The window moves only as far as it must. Row 5 lies below rows 0 to 1, so the window becomes
    // 4 to 5; row 4 is already visible; row 1 lies above, so the top moves to 1.
    EXPECT_TRUE(os.set_console_cursor_position(screen_handle, {3, 5}));
    EXPECT_EQ(os.screen.window, (small_rect{0, 4, 3, 5}));
    EXPECT_TRUE(os.set_console_cursor_position(screen_handle, {0, 4}));
    EXPECT_EQ(os.screen.window, (small_rect{0, 4, 3, 5}));
    EXPECT_TRUE(os.set_console_cursor_position(screen_handle, {0, 1}));
    EXPECT_EQ(os.screen.window, (small_rect{0, 1, 3, 2}));
}

TEST(fake_window, rejects_rectangles_outside_the_buffer) {
    fake_platform os;
    os.screen.reset(4, 6, 2);
    // Edges are inclusive, so right 4 and bottom 6 are each one too far in a 4 x 6 buffer; the
    // last two rectangles are reversed, in height and then in width.
    for (small_rect bad :
         {small_rect{-1, 0, 3, 1}, small_rect{0, -1, 3, 1}, small_rect{0, 0, 4, 1},
          small_rect{0, 5, 3, 6}, small_rect{0, 3, 3, 2}, small_rect{2, 0, 1, 1}}) {
        EXPECT_FALSE(os.set_console_window_info(screen_handle, bad));
        EXPECT_EQ(os.screen.window, (small_rect{0, 0, 3, 1}));
    }
    // Three rows instead of two: a valid rectangle may change the window's height as well as its
    // place.
    EXPECT_TRUE(os.set_console_window_info(screen_handle, {0, 3, 3, 5}));
    EXPECT_EQ(os.screen.window, (small_rect{0, 3, 3, 5}));
}

TEST(fake_handles, only_a_console_output_answers_the_screen_calls) {
    fake_platform os;
    screen_info info;
    EXPECT_TRUE(os.get_screen_buffer_info(screen_handle, info));
    EXPECT_EQ(info.size, (coord{80, 25}));
    EXPECT_FALSE(os.get_screen_buffer_info(handle::null, info));
    // The same handle now acts as redirected output: screen queries fail, but write_file still
    // takes bytes.
    os.screen.is_console = false;
    EXPECT_FALSE(os.get_screen_buffer_info(screen_handle, info));

    std::uint32_t written = 0;
    EXPECT_TRUE(os.write_file(screen_handle, "abc", 3, written));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(os.write_file(handle::null, "abc", 3, written));
    // The failed write resets the count, which still held 3.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(os.screen.sink, "abc");
}

}  // namespace
}  // namespace quillward::testing
