// Console output side of the fake platform: the standard handles, a simulated
// screen buffer with Windows' semantics, and a byte sink for WriteFile.
//
// The buffer behaves as a Windows console's does: writes and scrolls are
// clipped to the buffer, a scroll reads its source before it writes (so
// overlapping moves are safe) and fills the source cells the destination
// leaves, fills wrap across rows and stop at the buffer's end, the cursor
// cannot leave the buffer and drags the window along to stay visible.
// Requests that reach outside the buffer are recorded in `out_of_bounds`, so
// that a test can require that the code under test never made one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quillward::testing {

/// The console output operations, for injecting failures.
enum class screen_call {
    get_info,        ///< GetConsoleScreenBufferInfo
    write_output,    ///< WriteConsoleOutputA
    scroll,          ///< ScrollConsoleScreenBufferA
    fill_attribute,  ///< FillConsoleOutputAttribute
    fill_character,  ///< FillConsoleOutputCharacterA
    set_cursor,      ///< SetConsoleCursorPosition
    set_window,      ///< SetConsoleWindowInfo
    write_file,      ///< WriteFile
    beep,            ///< Beep
};

struct fake_screen {
    /// Makes a `width` x `height` buffer of spaces in `attribute`, the window
    /// `window_rows` high at the top and as wide as the buffer, the cursor at
    /// (0, 0).
    fake_screen(std::int16_t width = 80, std::int16_t height = 25, std::int16_t window_rows = 25,
                std::uint16_t attribute = 7);

    /// Starts afresh as the constructor does (byte sink and records kept).
    void reset(std::int16_t width, std::int16_t height, std::int16_t window_rows,
               std::uint16_t attribute = 7);

    /// What the user does by resizing the buffer: the content keeps its
    /// place where it still fits (new cells are spaces in the current
    /// attribute); the window and cursor are pulled inside the new buffer.
    void resize(std::int16_t width, std::int16_t height);

    /// Moves the window so that it starts at row `top` and is `rows` high
    /// (the user scrolling or resizing the console window).
    void place_window(std::int16_t top, std::int16_t rows);

    // ---- the simulated console ---------------------------------------------

    /// True while the output handle is a console screen buffer; false makes
    /// it a file or pipe (GetConsoleScreenBufferInfo fails on it).
    bool is_console = true;
    coord size;
    std::vector<cell> cells;  ///< row after row, size.x * size.y
    coord cursor;
    std::uint16_t attribute = 7;
    small_rect window;

    cell& at(int x, int y) { return cells[static_cast<std::size_t>(y * size.x + x)]; }
    const cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * size.x + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < size.x && y < size.y; }

    /// Writes `text` into row `y` from column `x` (a fixture's prior output),
    /// in the current attribute, clipped at the row's end.
    void put_text(int x, int y, std::string_view text);

    /// The whole buffer as text, one string per row, trailing spaces cut.
    std::vector<std::string> text_rows() const;
    /// The attribute of each cell of row `y`.
    std::vector<std::uint16_t> row_attributes(int y) const;

    // ---- WriteFile -----------------------------------------------------------

    /// Every byte WriteFile accepted, in order (on the console handle too).
    std::string sink;
    /// While false, WriteFile counts bytes in `sink_count` and keeps none.
    bool keep_sink = true;
    std::uint64_t sink_count = 0;

    /// How one WriteFile call goes: `succeeds` is its result; `reported` the
    /// count it reports (it takes min(reported, count) bytes). Calls beyond
    /// the scripted ones take everything they are given.
    struct write_step {
        bool succeeds = true;
        std::uint32_t reported = 0;
    };
    std::deque<write_step> write_steps;

    // ---- failures and records ------------------------------------------------

    /// The calls (1-based, counted per operation) that fail although they
    /// would succeed; `failing_from` fails every call from that one on.
    std::map<screen_call, std::set<int>> failing_calls;
    std::map<screen_call, int> failing_from;
    std::map<screen_call, int> call_counts;

    /// Counts the call and says whether it is to fail.
    bool next_call_fails(screen_call which);

    /// Beep calls as (frequency, duration), while logging is on.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> beeps;
    int beep_count = 0;

    /// The cell SetConsoleCursorPosition was last asked for, failed or not.
    std::optional<coord> last_cursor_asked;

    /// Requests that reached outside the buffer or were malformed, described.
    std::vector<std::string> out_of_bounds;

    // ---- the operations, on a handle already found to be this buffer --------

    screen_info info() const;
    bool write_output(std::span<const cell> source, small_rect& target);
    void scroll(small_rect source, coord destination, cell fill);
    std::uint32_t fill(std::optional<std::uint16_t> attribute, std::optional<char> character,
                       std::uint32_t count, coord first);
    bool set_cursor(coord position);
    bool set_window(small_rect rectangle);

    /// The content a scroll reads from, kept so that a long run of scrolls
    /// does not allocate.
    std::vector<cell> scroll_snapshot;
};

}  // namespace quillward::testing
