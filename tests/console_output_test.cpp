// Message lines through console_output: the standard handles, the first
// line's start-up, the redirected path's bytes, and the console path's
// screens on tiny buffers.
#include "console/console_output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/allocation_hook.h"
#include "support/fake_platform.h"
#include "support/screen_test_fixture.h"

namespace quillward::testing {
namespace {

// ---- standard handles ---------------------------------------------------------

struct handle_case {
    const char* name;
    handle input;
    // Whether the fake lets GetConsoleMode succeed on the input handle. It matters only when there
    // is a handle: the "none" case sets it to true and still expects no mode call.
    bool input_is_console;
    // The whole call log in order, so one extra call fails the case just as a missing one does.
    std::vector<std::string> calls;
    // The input mode left behind, starting from 0x01f6 in each case.
    std::uint32_t mode_after;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails;
// without it the struct would be dumped as raw bytes.
void PrintTo(const handle_case& c, std::ostream* os) { *os << c.name; }

class standard_handles : public ::testing::TestWithParam<handle_case> {};

// The first request is for the output handle, yet the log begins with the input: whichever side is
// asked for first, both handles are fetched and the input mode is set in that same step. Later
// requests are answered from what was kept.
TEST_P(standard_handles, are_obtained_together_once_and_processed_input_switched_on) {
    const handle_case& c = GetParam();
    fake_platform os;
    os.std_input = c.input;
    os.input_is_console = c.input_is_console;
    // The lowest bit, enable_processed_input, is clear here. Switching it on and leaving the other
    // bits alone gives 0x01f7, which the log shows in decimal as 503.
    os.console_input_mode = 0x01f6;
    console_output out(os, os, os);

    EXPECT_EQ(out.standard_handle(false), fake_platform::console_output_handle);
    EXPECT_EQ(out.standard_handle(true), c.input);
    // A repeated request must add nothing to the log compared below.
    out.standard_handle(false);

    std::vector<std::string> calls;
    for (const auto& call : os.calls) calls.push_back(call.what);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(os.console_input_mode, c.mode_after);
}

// The mode is set only after it could be read. With redirected input GetConsoleMode is tried and
// fails, so no SetConsoleMode follows; with a null handle not even the read is tried.
INSTANTIATE_TEST_SUITE_P(
    inputs, standard_handles,
    ::testing::Values(
        handle_case{
            "console",
            fake_platform::console_input_handle,
            true,
            {"GetStdHandle input", "GetStdHandle output", "GetConsoleMode", "SetConsoleMode 503"},
            0x01f7},
        handle_case{"redirected",
                    fake_platform::console_input_handle,
                    false,
                    {"GetStdHandle input", "GetStdHandle output", "GetConsoleMode"},
                    0x01f6},
        handle_case{
            "none", handle::null, true, {"GetStdHandle input", "GetStdHandle output"}, 0x01f6}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the first line --------------------------------------------------------------

TEST_F(screen_test, title_line_reads_the_console_before_anything_is_routed) {
    // The nine letters fill columns 0 to 8 of row 0. The text's own LF then takes the cursor to
    // row 1, and the CR LF that print_line adds takes it to row 2, which is why a blank row
    // follows the title.
    os.screen.reset(10, 5, 5);
    print("Quillward\n");

    std::vector<std::string> calls;
    for (const auto& call : os.calls) calls.push_back(call.what);
    const std::vector<std::string> expected = {
        "GetStdHandle input", "GetStdHandle output", "GetConsoleMode", "SetConsoleMode 503",
        // the first line's own read of the geometry
        "GetConsoleScreenBufferInfo",
        // the text
        "GetConsoleScreenBufferInfo", "WriteConsoleOutputA 0,0-8,0", "SetConsoleCursorPosition 0,1",
        "GetConsoleScreenBufferInfo",
        // CR LF
        "GetConsoleScreenBufferInfo", "SetConsoleCursorPosition 0,2", "GetConsoleScreenBufferInfo"};
    EXPECT_EQ(calls, expected);
    expect_screen({"Quillward", "", "", "", ""}, {0, 2}, 0);

    // With the log emptied, a second line shows that the handles and the input mode belong to the
    // first line alone.
    os.calls.clear();
    print("x");
    EXPECT_TRUE(calls_of({"GetStdHandle", "GetConsoleMode"}).empty());
}

// The LF inside the text goes out untranslated: ten bytes for "Quillward\n", then a separate write
// of two for CR LF. The geometry is read once, its failure selects WriteFile, and the CR LF does
// not ask again.
TEST_F(screen_test, title_line_redirected_is_its_bytes_then_cr_lf) {
    os.screen.is_console = false;
    print("Quillward\n");
    EXPECT_EQ(os.screen.sink, "Quillward\n\r\n");
    EXPECT_EQ(
        calls_of({"GetConsoleScreenBufferInfo", "WriteFile"}),
        (std::vector<std::string>{"GetConsoleScreenBufferInfo", "WriteFile 10", "WriteFile 2"}));
}

// ---- redirected output -------------------------------------------------------------

TEST_F(screen_test, redirected_run_holds_each_line_and_cr_lf_and_nothing_else) {
    // Five line ends are expected from four prints, since the first and last texts carry an LF of
    // their own that is passed through as a plain byte.
    os.screen.is_console = false;
    print("Quillward\n");
    print("");
    // A null pointer counts as an empty line whatever length comes with it, so only CR LF is
    // written.
    out.print_line(nullptr, 5);
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // Likewise the expected 25 bytes are 12 for the title, 2 for each of the two empty lines, and
    // 7 + 2 for this one.
    print(std::string("a\0\x07\t\x08\xff\n", 7));
    EXPECT_EQ(os.screen.sink, std::string("Quillward\n\r\n\r\n\r\na\0\x07\t\x08\xff\n\r\n", 25));
    EXPECT_EQ(os.screen.beep_count, 0);
    EXPECT_TRUE(calls_of({"WriteConsoleOutputA", "SetConsoleCursorPosition"}).empty());
}

struct write_file_case {
    const char* name;
    // Scripted results for successive WriteFile calls: whether the call succeeds and how many
    // bytes it reports. Once they run out, a call takes all it was given, as the "whole" case with
    // no steps shows.
    std::vector<fake_screen::write_step> steps;
    std::string sink;                     // after writing "abcdefgh" and then CR LF
    std::vector<std::string> text_calls;  // the WriteFile calls for "abcdefgh"
};
void PrintTo(const write_file_case& c, std::ostream* os) { *os << c.name; }

class redirected_writes : public ::testing::TestWithParam<write_file_case> {};

// Calls console_write directly, below print_line, so that the text and the CR LF can be checked as
// two separate writes.
TEST_P(redirected_writes, advance_by_what_each_call_reports_and_stop_when_it_cannot) {
    const write_file_case& c = GetParam();
    fake_platform os;
    os.screen.is_console = false;
    console_output out(os, os, os);
    // console_write chooses its path from the last geometry read. print_line makes that read at
    // the first line; a test that goes round print_line has to make it first, so that the failed
    // read selects WriteFile.
    out.refresh_console_area();
    os.screen.write_steps.assign(c.steps.begin(), c.steps.end());

    out.console_write("abcdefgh", 8);
    // Collected before the CR LF is written, so the list holds only the calls made for the text.
    std::vector<std::string> calls;
    for (const auto& call : os.calls_starting("WriteFile")) calls.push_back(call.what);
    EXPECT_EQ(calls, c.text_calls);

    // Whatever became of one write, the next starts from its own first byte.
    out.console_write("\r\n", 2);
    EXPECT_EQ(os.screen.sink, c.sink);
}

// In "short_writes" 8 bytes are offered and 3 taken, then 5 offered and 1 taken, then the last 4
// go out. A success that reports zero ends the write, since repeating it could go on forever. A
// report of 100 for 8 bytes is taken as 8, so the position cannot run past the text.
INSTANTIATE_TEST_SUITE_P(
    steps, redirected_writes,
    ::testing::Values(
        write_file_case{"whole", {}, "abcdefgh\r\n", {"WriteFile 8"}},
        write_file_case{"short_writes",
                        {{true, 3}, {true, 1}},
                        "abcdefgh\r\n",
                        {"WriteFile 8", "WriteFile 5", "WriteFile 4"}},
        write_file_case{"failure_drops_the_rest",
                        {{true, 3}, {false, 0}},
                        "abc\r\n",
                        {"WriteFile 8", "WriteFile 5"}},
        write_file_case{"true_with_zero_ends_the_write", {{true, 0}}, "\r\n", {"WriteFile 8"}},
        write_file_case{"zero_after_a_short_write_ends_it",
                        {{true, 5}, {true, 0}},
                        "abcde\r\n",
                        {"WriteFile 8", "WriteFile 3"}},
        write_file_case{
            "more_than_asked_counts_as_all", {{true, 100}}, "abcdefgh\r\n", {"WriteFile 8"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(screen_test, no_standard_output_fails_silently) {
    os.std_output = handle::null;
    print("Quillward\n");
    print("Saves found");
    EXPECT_EQ(os.screen.sink, "");
    // Two lines of two writes each, text and CR LF. A failed write is not repeated, and it does
    // not keep the next one from being tried.
    EXPECT_EQ(calls_of({"WriteFile"}).size(), 4u);
    expect_screen(std::vector<std::string>(25, ""), {0, 0}, 0);
}

// Buffers and windows with no room to render in take the redirected path on
// the console handle: the bytes go through WriteFile and no cell changes.
struct no_room_case {
    const char* name;
    std::int16_t width, height;
    // Left, top, right and bottom, with the edges inside the window: {0, 2, 9, 2} is a single row,
    // and a bottom one less than the top means no rows at all.
    small_rect window;
};
void PrintTo(const no_room_case& c, std::ostream* os) { *os << c.name; }

class no_room_to_render : public ::testing::TestWithParam<no_room_case> {};

TEST_P(no_room_to_render, sends_the_bytes_through_write_file) {
    const no_room_case& c = GetParam();
    fake_platform os;
    os.screen.reset(c.width, c.height, 1);
    os.screen.window = c.window;
    // A copy of the cells as they are before any output, so that a put of even one cell is
    // noticed.
    const auto before = os.screen.cells;
    console_output out(os, os, os);

    out.print_line("Game found", 10);
    out.print_line("\tx\n", 3);
    // The tab and the LF arrive as bytes: nothing is expanded or interpreted on this path,
    // although the handle is a console's.
    EXPECT_EQ(os.screen.sink, "Game found\r\n\tx\n\r\n");
    EXPECT_EQ(os.screen.cells, before);
    EXPECT_TRUE(os.calls_starting("WriteConsoleOutputA").empty());
    EXPECT_TRUE(os.calls_starting("SetConsoleCursorPosition").empty());
}

// One column or one row is already too small, not just zero. In "one_row_window" the buffer has
// four rows, so it is the window's height of 2 - 2 + 1 = 1 that decides.
INSTANTIATE_TEST_SUITE_P(geometries, no_room_to_render,
                         ::testing::Values(no_room_case{"one_column_buffer", 1, 4, {0, 0, 0, 3}},
                                           no_room_case{"one_row_window", 10, 4, {0, 2, 9, 2}},
                                           // a window dragged to no height reports bottom = top - 1
                                           no_room_case{"window_of_no_height", 10, 4, {0, 2, 9, 1}},
                                           no_room_case{"buffer_of_no_width", 0, 4, {0, 0, -1, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the console path: lines, wrapping and the deferred new line ----------------

TEST_F(screen_test, long_text_wraps_at_the_buffer_width) {
    use_screen(80, 25, 25);
    std::string text;
    // The pattern repeats every 90 characters while a row holds 80, so the rows differ and a piece
    // put in the wrong row would show.
    for (int i = 0; i < 221; ++i) text += static_cast<char>('!' + i % 90);
    print(text);

    std::vector<std::string> rows(25, "");
    rows[0] = text.substr(0, 80);
    rows[1] = text.substr(80, 80);
    // 221 - 160 leaves 61 characters, too few to fill row 2, so the closing CR LF moves the cursor
    // to row 3 and no empty row comes between.
    rows[2] = text.substr(160);
    ASSERT_EQ(rows[2].size(), 61u);
    expect_screen(rows, {0, 3}, 0);
}

TEST_F(screen_test, text_filling_the_last_row_defers_its_new_line_to_the_next_write) {
    use_screen(10, 4, 4);
    os.screen.put_text(0, 0, "a");
    os.screen.put_text(0, 1, "b");
    os.screen.put_text(0, 2, "c");
    os.screen.cursor = {0, 3};

    // Uses write, which adds no CR LF, to stop at the moment the row is full. The cursor then
    // rests on the last column, and only pending_new_line tells this state from a cursor that has
    // one more cell to fill.
    write("0123456789");
    expect_screen({"a", "b", "c", "0123456789"}, {9, 3}, 0);
    EXPECT_TRUE(out.pending_new_line);
    EXPECT_TRUE(calls_of({"ScrollConsoleScreenBufferA"}).empty());

    // One scroll for the deferred new line, one for the LF.
    write("\r\n");
    // The deferred new line pushes "a" out and the LF pushes "b" out, which leaves "c" on top. Had
    // the flag been forgotten, there would be one scroll and "b" would still be there.
    expect_screen({"c", "0123456789", "", ""}, {0, 3}, 0);
    EXPECT_FALSE(out.pending_new_line);
    EXPECT_EQ(calls_of({"ScrollConsoleScreenBufferA"}),
              (std::vector<std::string>{"ScrollConsoleScreenBufferA 0,1-9,3 to 0,0",
                                        "ScrollConsoleScreenBufferA 0,1-9,3 to 0,0"}));
}

TEST_F(screen_test, text_of_a_multiple_of_the_width_leaves_an_empty_row) {
    // The tenth character fills row 0 and wraps the cursor to row 1 at once, because there is
    // still a row below. CR LF then moves it to row 2, leaving row 1 empty.
    use_screen(10, 5, 5);
    print("0123456789");
    expect_screen({"0123456789", "", "", "", ""}, {0, 2}, 0);
}

TEST_F(screen_test, wrapping_past_the_last_row_scrolls_before_each_piece) {
    use_screen(10, 4, 4);
    os.screen.put_text(0, 0, "r0");
    os.screen.put_text(0, 1, "r1");
    os.screen.put_text(0, 2, "r2");
    os.screen.cursor = {0, 3};

    // 25 characters make pieces of 10, 10 and 5. Each wrap needs its row before the next piece can
    // be put, so the scrolls fall between the puts; the last piece does not fill its row and needs
    // none after it.
    write("ABCDEFGHIJKLMNOPQRSTUVWXY");
    expect_screen({"r2", "ABCDEFGHIJ", "KLMNOPQRST", "UVWXY"}, {5, 3}, 0);
    EXPECT_EQ(calls_of({"WriteConsoleOutputA", "ScrollConsoleScreenBufferA"}),
              (std::vector<std::string>{
                  "WriteConsoleOutputA 0,3-9,3", "ScrollConsoleScreenBufferA 0,1-9,3 to 0,0",
                  "WriteConsoleOutputA 0,3-9,3", "ScrollConsoleScreenBufferA 0,1-9,3 to 0,0",
                  "WriteConsoleOutputA 0,3-4,3"}));
}

// Several LF at the region's last row: the cursor goes down that many rows
// and one scroll of that many rows happens at the end of the write; the rows
// that come free are spaces in the console's current attribute.
struct line_feed_case {
    int count;
    std::vector<std::string> rows;
    // Zero when the count reaches the five rows of the region: no row is left to move, so
    // everything is blanked without a scroll.
    std::size_t scrolls;
    int blank_from;  // first row that must be blank in the new attribute
};
// Serves as both the test's name and its failure text. GoogleTest allows only letters, digits and
// underscores in parameter names, hence no spaces.
std::string name_of(const line_feed_case& c) { return std::to_string(c.count) + "_line_feeds"; }
void PrintTo(const line_feed_case& c, std::ostream* os) { *os << name_of(c); }

// Takes WithParamInterface rather than TestWithParam, because screen_test already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class line_feeds_at_the_last_row : public screen_test,
                                   public ::testing::WithParamInterface<line_feed_case> {};

TEST_P(line_feeds_at_the_last_row, scroll_once_by_their_count) {
    const line_feed_case& c = GetParam();
    use_screen(10, 5, 5);
    for (int row = 0; row < 5; ++row) os.screen.put_text(0, row, "r" + std::to_string(row));
    os.screen.cursor = {2, 4};
    // Changed after the rows were put with attribute 7, so moved rows and freshly blanked rows can
    // be told apart below.
    os.screen.attribute = 0x2a;

    write(std::string(static_cast<std::size_t>(c.count), '\n'));
    expect_screen(c.rows, {0, 4}, 0);
    EXPECT_EQ(calls_of({"ScrollConsoleScreenBufferA"}).size(), c.scrolls);
    for (int row = c.blank_from; row < 5; ++row)
        EXPECT_EQ(os.screen.row_attributes(row), std::vector<std::uint16_t>(10, 0x2a)) << row;
    for (int row = 0; row < c.blank_from; ++row)
        EXPECT_EQ(os.screen.row_attributes(row), std::vector<std::uint16_t>(10, 7)) << row;
}

// The first blank row is 5 minus the count, down to 0. For three line feeds, rows 3 and 4 move to
// rows 0 and 1 and the scroll fills the rows they left; row 2 is neither, and would keep "r2" if
// it were not blanked separately.
INSTANTIATE_TEST_SUITE_P(counts, line_feeds_at_the_last_row,
                         ::testing::Values(line_feed_case{1, {"r1", "r2", "r3", "r4", ""}, 1, 4},
                                           line_feed_case{2, {"r2", "r3", "r4", "", ""}, 1, 3},
                                           // more than half: the row between the moved text and the
                                           // scroll's own fill is blanked too
                                           line_feed_case{3, {"r3", "r4", "", "", ""}, 1, 2},
                                           line_feed_case{4, {"r4", "", "", "", ""}, 1, 1},
                                           line_feed_case{5, {"", "", "", "", ""}, 0, 0},
                                           line_feed_case{9, {"", "", "", "", ""}, 0, 0}),
                         [](const auto& info) { return name_of(info.param); });

TEST_F(screen_test, window_travels_down_the_buffer_then_the_buffer_scrolls) {
    // A buffer of five rows seen through a window of three, so there are two rows to travel before
    // anything has to be scrolled away.
    use_screen(10, 5, 3);
    os.screen.attribute = 0x1e;  // colours the shell set before the tool started

    struct step {
        const char* text;
        std::vector<std::string> rows;
        coord cursor;
        int window_top;
    };
    // The window moves when the cursor leaves it, not when text does: after "L2" the cursor is on
    // row 3, below a window showing rows 0 to 2, so the top becomes 1. After "L4" the cursor would
    // need row 5, which does not exist, so "L0" is scrolled out.
    const std::vector<step> steps = {
        {"L0", {"L0", "", "", "", ""}, {0, 1}, 0},
        {"L1", {"L0", "L1", "", "", ""}, {0, 2}, 0},
        {"L2", {"L0", "L1", "L2", "", ""}, {0, 3}, 1},
        {"L3", {"L0", "L1", "L2", "L3", ""}, {0, 4}, 2},
        {"L4", {"L1", "L2", "L3", "L4", ""}, {0, 4}, 2},
        {"L5", {"L2", "L3", "L4", "L5", ""}, {0, 4}, 2},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.text);
        print(s.text);
        expect_screen(s.rows, s.cursor, s.window_top);
        // The window is moved, never resized: it keeps its three rows at each step.
        EXPECT_EQ(os.screen.window.bottom, s.window_top + 2);
    }
    // The window moved twice; content moved only once the window had reached
    // the buffer's last row.
    EXPECT_EQ(
        calls_of({"SetConsoleWindowInfo", "ScrollConsoleScreenBufferA"}),
        (std::vector<std::string>{"SetConsoleWindowInfo 0,1-9,3", "SetConsoleWindowInfo 0,2-9,4",
                                  "ScrollConsoleScreenBufferA 0,1-9,4 to 0,0",
                                  "ScrollConsoleScreenBufferA 0,1-9,4 to 0,0"}));
    EXPECT_EQ(os.screen.row_attributes(4), std::vector<std::uint16_t>(10, 0x1e));
    EXPECT_EQ(os.screen.row_attributes(3)[0], 0x1e);  // "L5" was written in it
}

TEST_F(screen_test, window_grown_after_the_first_line_keeps_the_first_height) {
    use_screen(10, 6, 3);
    print("A");
    // The window now shows rows 0 to 4, while the region was fixed at three rows by the first
    // line.
    os.screen.place_window(0, 5);
    // These rows are visible in the larger window but lie below the region, so a scroll that used
    // the new height would move them.
    os.screen.put_text(0, 3, "keep3");
    os.screen.put_text(0, 4, "keep4");

    print("B");
    print("C");
    // "C" goes on row 2, the region's last, and its CR LF scrolls rows 0 to 2 alone: "A" leaves
    // and the kept rows stay where they are.
    expect_screen({"B", "C", "", "keep3", "keep4", ""}, {0, 2}, 0);
    print("D");
    expect_screen({"C", "D", "", "keep3", "keep4", ""}, {0, 2}, 0);
    EXPECT_EQ(out.region_rows, 3);
    EXPECT_EQ(calls_of({"ScrollConsoleScreenBufferA"}).back(),
              "ScrollConsoleScreenBufferA 0,1-9,2 to 0,0");
    EXPECT_TRUE(calls_of({"SetConsoleWindowInfo"}).empty());
}

TEST_F(screen_test, line_after_the_user_scrolled_the_window_away_goes_to_the_cursor) {
    use_screen(10, 8, 3);
    print("A");
    // The window now shows rows 4 to 6, away from the cursor on row 1.
    os.screen.place_window(4, 3);
    // The line goes to the cursor, and placing the cursor brings the window
    // back to it.
    print("B");
    // Placing the cursor after "B", on row 1, pulls the window up just far enough to start there.
    // The CR LF puts it on row 2, which rows 1 to 3 already show, so the top stays at 1 here and
    // after "C".
    expect_screen({"A", "B", "", "", "", "", "", ""}, {0, 2}, 1);
    print("C");
    expect_screen({"A", "B", "C", "", "", "", "", ""}, {0, 3}, 1);
}

// ---- control characters ------------------------------------------------------------

TEST_F(screen_test, tab_advances_to_the_next_stop_of_eight_columns_and_wraps) {
    for (int column = 0; column < 20; ++column) {
        SCOPED_TRACE(column);
        os.calls.clear();
        use_screen(20, 3, 3);
        write(std::string(static_cast<std::size_t>(column), 'x') + "\tY");

        // A tab moves at least one column: from 7 to 8, but from 8 to 16. Stops are counted on
        // past the right edge of the 20 columns, so from 17 the stop is 24, which is column 4 of
        // the next row.
        const int stop = column + 8 - column % 8;
        const coord y{static_cast<std::int16_t>(stop % 20), static_cast<std::int16_t>(stop / 20)};
        EXPECT_EQ(os.screen.at(y.x, y.y).character, 'Y');
        // The tab puts real spaces in the cells it passes, including those on the next row when it
        // wraps.
        for (int at = column; at < stop; ++at)
            EXPECT_EQ(os.screen.at(at % 20, at / 20).character, ' ') << at;
        EXPECT_EQ(os.screen.cursor, (coord{static_cast<std::int16_t>(y.x + 1), y.y}));
    }
}

struct bytes_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    coord cursor;
};
void PrintTo(const bytes_case& c, std::ostream* os) { *os << c.name; }

class control_bytes : public screen_test, public ::testing::WithParamInterface<bytes_case> {};

TEST_P(control_bytes, move_the_cursor_as_the_console_renders_them) {
    const bytes_case& c = GetParam();
    use_screen(10, 3, 3);
    write(c.bytes);
    expect_screen(c.rows, c.cursor, 0);
}

// In "backspace_erases_nothing" the cursor goes from column 3 back to 1 and "Z" replaces "b",
// leaving "c" in place. In "backspace_never_goes_up_a_row" the full row has already wrapped the
// cursor to column 0 of row 1, so the backspace has nowhere to go. The last case gives its length
// because of the zero byte within.
INSTANTIATE_TEST_SUITE_P(
    cases, control_bytes,
    ::testing::Values(
        bytes_case{"backspace_at_the_left_edge_stays", "\bX", {"X", "", ""}, {1, 0}},
        bytes_case{"backspace_erases_nothing", "abc\b\bZ", {"aZc", "", ""}, {2, 0}},
        bytes_case{"backspace_stops_at_the_edge", "ab\b\b\b\bc", {"cb", "", ""}, {1, 0}},
        bytes_case{
            "backspace_never_goes_up_a_row", "0123456789\bX", {"0123456789", "X", ""}, {1, 1}},
        bytes_case{"carriage_return", "abc\rZ", {"Zbc", "", ""}, {1, 0}},
        bytes_case{"line_feed_goes_to_the_left_edge", "ab\ncd", {"ab", "cd", ""}, {2, 1}},
        bytes_case{"other_control_bytes_are_characters",
                   std::string("\x01\x0b\x0c\x1b\xff\0z", 7),
                   {std::string("\x01\x0b\x0c\x1b\xff\0z", 7), "", ""},
                   {7, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(screen_test, bell_beeps_and_puts_nothing) {
    use_screen(10, 3, 3);
    write("a\ab");
    expect_screen({"ab", "", ""}, {2, 0}, 0);
    // One tone of 1000 Hz for 250 ms. The bell takes no cell, so "b" directly follows "a".
    EXPECT_EQ(os.screen.beeps, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1000, 250}}));
    // The characters around the bell go out as one run, after the tone.
    EXPECT_EQ(calls_of({"Beep", "WriteConsoleOutputA"}),
              (std::vector<std::string>{"Beep 1000 250", "WriteConsoleOutputA 0,0-1,0"}));
}

TEST_F(screen_test, long_runs_are_collected_in_1024_bytes_and_put_a_row_piece_at_a_time) {
    use_screen(300, 10, 10);
    std::string text;
    for (int i = 0; i < 2100; ++i) text += static_cast<char>('a' + i % 26);
    write(text);

    // The first 1024 bytes fill three rows of 300 and 124 columns of row 3. The next 1024 finish
    // that row with 176, fill two more and reach column 247 of row 6; the last 52 complete it. A
    // row is thus put in two pieces wherever a batch ends inside it.
    EXPECT_EQ(calls_of({"WriteConsoleOutputA"}),
              (std::vector<std::string>{
                  "WriteConsoleOutputA 0,0-299,0", "WriteConsoleOutputA 0,1-299,1",
                  "WriteConsoleOutputA 0,2-299,2", "WriteConsoleOutputA 0,3-123,3",
                  "WriteConsoleOutputA 124,3-299,3", "WriteConsoleOutputA 0,4-299,4",
                  "WriteConsoleOutputA 0,5-299,5", "WriteConsoleOutputA 0,6-247,6",
                  "WriteConsoleOutputA 248,6-299,6"}));
    std::vector<std::string> rows(10, "");
    for (int row = 0; row < 7; ++row) rows[row] = text.substr(row * 300u, 300);
    expect_screen(rows, {0, 7}, 0);
}

// ---- failures ------------------------------------------------------------------------

TEST_F(screen_test, failed_geometry_read_writes_at_the_region_top_left_in_grey) {
    use_screen(10, 4, 4, 0x2f);
    print("one");
    // Counted from the reads made so far, so that it is the next one, the first read for "two",
    // that fails.
    os.screen.failing_calls[screen_call::get_info] = {os.screen.call_counts[screen_call::get_info] +
                                                      1};

    print("two");
    expect_screen({"two", "", "", ""}, {0, 1}, 0);
    // The three letters were put in attribute 7, used when the console's own could not be read;
    // the rest of the row keeps 0x2f. "two" covers "one" because the write began at the top left
    // instead of at the cursor on row 1.
    EXPECT_EQ(os.screen.row_attributes(0),
              (std::vector<std::uint16_t>{7, 7, 7, 0x2f, 0x2f, 0x2f, 0x2f, 0x2f, 0x2f, 0x2f}));
}

TEST_F(screen_test, failed_read_at_the_end_of_a_write_sends_later_writes_through_write_file) {
    use_screen(10, 4, 4);
    // 1: the fixture's read; 2: the first line's; 3: the text's own; 4: the
    // read at the end of the text's write.
    os.screen.failing_calls[screen_call::get_info] = {4};
    print("one");
    print("two");
    // "one" was put and the cursor moved to column 3 before the failing read, so both stay. Its CR
    // LF and the whole second line go out as bytes, with no return to drawing cells.
    expect_screen({"one", "", "", ""}, {3, 0}, 0);
    EXPECT_EQ(os.screen.sink, "\r\ntwo\r\n");
}

struct failed_put_case {
    const char* name;
    std::string bytes;
    // Which WriteConsoleOutputA call fails, counted from 1.
    int failing_write;
    std::vector<std::string> rows;
    coord cursor;
};
void PrintTo(const failed_put_case& c, std::ostream* os) { *os << c.name; }

class failed_put : public screen_test, public ::testing::WithParamInterface<failed_put_case> {};

// A failed put drops the rest of its run; the cursor stays after the last
// piece written while the bytes after the run are still interpreted. The
// cursor must then stay inside the region even though the collected text ran
// further than it.
TEST_P(failed_put, drops_the_run_and_keeps_the_cursor_inside) {
    const failed_put_case& c = GetParam();
    use_screen(10, 3, 3);
    os.screen.failing_calls[screen_call::write_output] = {c.failing_write};
    write(c.bytes);
    expect_screen(c.rows, c.cursor, 0);
}

// In "then_line_feed" the first ten letters are put and "KLM" fails, so the cursor stays at the
// start of row 1 and the LF takes it to row 2 for "xy". In "then_backspace" nothing was put, so
// the cursor is still at column 0, and a backspace reckoned from the three collected letters must
// not take it to -1.
INSTANTIATE_TEST_SUITE_P(
    cases, failed_put,
    ::testing::Values(
        failed_put_case{"then_line_feed", "abcdefghijKLM\nxy", 2, {"abcdefghij", "", "xy"}, {2, 2}},
        failed_put_case{
            "then_carriage_return", "abcdefghijKLM\rxy", 2, {"abcdefghij", "xy", ""}, {2, 1}},
        failed_put_case{"then_backspace", "abc\bZ", 1, {"Z", "", ""}, {1, 0}},
        failed_put_case{"then_tab", "abcdef\b\tZ", 1, {"        Z", "", ""}, {9, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(screen_test, console_path_allocates_nothing) {
    if (!allocation_hook_active()) GTEST_SKIP() << "operator new belongs to the sanitizer";
    // The fake's call log builds strings, and those allocations would be counted against the
    // console path.
    os.logging = false;
    use_screen(10, 5, 3);
    // Long enough to wrap several times in ten columns, with a bell, a tab, a backspace and a
    // carriage return, so the loop goes through each kind of handling.
    const std::string text = std::string(47, 'x') + "\a\t\by\rz";
    // The first lines bring the window to the buffer's bottom and make the
    // fake set up what it keeps for each kind of call.
    for (int i = 0; i < 3; ++i) {
        print(text);
        write("\n\n\n\n");
    }

    // Taken only after the warm-up rounds, so what is set up once is not counted.
    const auto before = allocation_count();
    for (int i = 0; i < 20; ++i) {
        print(text);
        write("\n\n\n\n");
        // The line feeds leave the cursor at the start of the last row, which these ten characters
        // fill exactly. The next round therefore begins with a deferred new line, bringing that
        // path into the count too.
        write(std::string_view("0123456789", 10));
    }
    EXPECT_EQ(allocation_count() - before, 0u);
    EXPECT_EQ(os.screen.out_of_bounds, std::vector<std::string>{});
}

// ---- geometry a console can report between two writes --------------------------------

TEST_F(screen_test, cursor_reported_outside_the_buffer_is_brought_inside) {
    use_screen(10, 4, 4);
    os.screen.cursor = {50, 50};
    write("ab");
    // The cursor is taken as column 9 of row 3, the nearest cell inside. "a" fills that last cell,
    // the wrap scrolls it up to row 2, and "b" starts the new row.
    expect_screen({"", "", "         a", "b"}, {1, 3}, 0);
    EXPECT_EQ(
        calls_of({"WriteConsoleOutputA"}),
        (std::vector<std::string>{"WriteConsoleOutputA 9,3-9,3", "WriteConsoleOutputA 0,3-0,3"}));
}

TEST_F(screen_test, buffer_shrunk_since_the_last_read_wraps_and_scrolls_inside_it) {
    use_screen(10, 6, 6);
    print("first");
    // Done behind the tool's back: the last geometry it read still says ten columns and six rows,
    // so the next write has to read again before it places anything.
    os.screen.resize(5, 3);
    write("abcdefghijklmnop");
    // From row 1, the 16 letters make three pieces of five and one of one. Only two rows are free,
    // so the last two pieces each need a scroll, which pushes out "first" and then "abcde".
    expect_screen({"fghij", "klmno", "p"}, {1, 2}, 0);
    print("q");
    // "q" joins "p" on the last row, since write left the cursor after it; the CR LF then scrolls
    // "fghij" away within the three rows.
    expect_screen({"klmno", "pq", ""}, {0, 2}, 0);
}

}  // namespace
}  // namespace quillward::testing
