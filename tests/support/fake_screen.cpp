/*
 * Simulates the output side of a console: a grid of cells with a cursor and a window onto it, a
 * byte sink, and the output calls of the platform that act on them. A call that takes a handle
 * first waits out a hold on the output, then logs itself, then asks `next_call_fails` whether it
 * is to fail, and checks its handle before it touches the screen. Cells lie row by row in one
 * vector, cell (x, y) at y * width + x, so `cells` and `size` have to change together. Console
 * calls whose coordinates leave the buffer add a line to `out_of_bounds`, even where they succeed
 * on the part inside.
 */
#include "support/fake_screen.h"

#include <algorithm>

#include "support/fake_platform.h"

namespace quillward::testing {

namespace {

// Gives "left,top-right,bottom" with inclusive edges: {0, 1, 79, 24} reads "0,1-79,24". The text
// goes into the call log and into `out_of_bounds`, so tests that compare those entries depend on
// this form.
std::string describe(small_rect r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

std::string describe(coord c) { return std::to_string(c.x) + "," + std::to_string(c.y); }

}  // namespace

// ---- the simulated buffer ------------------------------------------------------

fake_screen::fake_screen(std::int16_t width, std::int16_t height, std::int16_t window_rows,
                         std::uint16_t attribute_) {
    reset(width, height, window_rows, attribute_);
}

// Blanks the buffer and puts the cursor and the window at the top left, the window as wide as the
// buffer. Call counts, planned failures, the sink and `out_of_bounds` keep what they hold.
// `window_rows` is not checked against `height`.
void fake_screen::reset(std::int16_t width, std::int16_t height, std::int16_t window_rows,
                        std::uint16_t attribute_) {
    size = coord{width, height};
    attribute = attribute_;
    cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                 cell{' ', attribute_});
    cursor = coord{0, 0};
    window = small_rect{0, 0, static_cast<std::int16_t>(width - 1),
                        static_cast<std::int16_t>(window_rows - 1)};
}

void fake_screen::resize(std::int16_t width, std::int16_t height) {
    // Built beside the old cells because `at` still reads them by the old width; `cells` and
    // `size` are replaced once the copy is done. What the new size cuts off is lost, and new cells
    // are blank in the current attribute.
    std::vector<cell> resized(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              cell{' ', attribute});
    for (int y = 0; y < std::min(height, size.y); ++y)
        for (int x = 0; x < std::min(width, size.x); ++x)
            resized[static_cast<std::size_t>(y * width + x)] = at(x, y);
    cells = std::move(resized);
    size = coord{width, height};

    // The window keeps its extent if it fits, then slides back just far enough to lie inside. Rows
    // 10 to 34 in a buffer cut to 30 rows: 25 rows stay, top is clamped from 10 to 5, bottom
    // becomes 29. Shrinking first keeps the upper bound of each clamp from going below 0.
    const int rows = std::min<int>(window.bottom - window.top + 1, height);
    const int columns = std::min<int>(window.right - window.left + 1, width);
    const int top = std::clamp<int>(window.top, 0, height - rows);
    const int left = std::clamp<int>(window.left, 0, width - columns);
    window = small_rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                        static_cast<std::int16_t>(left + columns - 1),
                        static_cast<std::int16_t>(top + rows - 1)};
    cursor = coord{static_cast<std::int16_t>(std::clamp<int>(cursor.x, 0, width - 1)),
                   static_cast<std::int16_t>(std::clamp<int>(cursor.y, 0, height - 1))};
}

// Moves the window without the checks of `set_window` and without a note in `out_of_bounds`; the
// columns stay as they are.
void fake_screen::place_window(std::int16_t top, std::int16_t rows) {
    window.top = top;
    window.bottom = static_cast<std::int16_t>(top + rows - 1);
}

void fake_screen::put_text(int x, int y, std::string_view text) {
    for (char c : text) {
        // Text stops at the edge and does not wrap to the next row. The cursor is neither used nor
        // moved.
        if (!inside(x, y)) break;
        at(x++, y) = cell{c, attribute};
    }
}

std::vector<std::string> fake_screen::text_rows() const {
    std::vector<std::string> rows;
    for (int y = 0; y < size.y; ++y) {
        std::string row;
        for (int x = 0; x < size.x; ++x) row += at(x, y).character;
        // On a row of blanks `find_last_not_of` gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased and an empty string stands for it. The row still counts, which keeps
        // indexes equal to buffer rows.
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::uint16_t> fake_screen::row_attributes(int y) const {
    std::vector<std::uint16_t> out;
    for (int x = 0; x < size.x; ++x) out.push_back(at(x, y).attribute);
    return out;
}

bool fake_screen::next_call_fails(screen_call which) {
    // Counts from 1 and counts failed calls too, so it has to be asked exactly once per simulated
    // call. With `failing_from` at 3, the third call and all later ones fail; `failing_calls`
    // picks out single numbers instead.
    const int number = ++call_counts[which];
    const auto from = failing_from.find(which);
    if (from != failing_from.end() && number >= from->second) return true;
    const auto listed = failing_calls.find(which);
    return listed != failing_calls.end() && listed->second.contains(number);
}

screen_info fake_screen::info() const {
    screen_info out;
    out.size = size;
    out.cursor = cursor;
    out.attribute = attribute;
    out.window = window;
    // The largest window reported is the whole buffer, with no separate limit from a display.
    out.maximum_window_size = size;
    return out;
}

bool fake_screen::write_output(std::span<const cell> source, small_rect& target) {
    if (target.left > target.right || target.top > target.bottom || source.empty()) {
        out_of_bounds.push_back("WriteConsoleOutputA malformed " + describe(target));
        return false;
    }
    // The source is source.size() x 1 at origin (0, 0): it covers no more
    // than that of the target.
    const small_rect asked = target;
    // Cuts the target down to one row and at most as many columns as there are cells, so the copy
    // below cannot read past `source`.
    small_rect used = target;
    used.right = static_cast<std::int16_t>(
        std::min<int>(used.right, used.left + static_cast<int>(source.size()) - 1));
    used.bottom = used.top;
    if (used != asked)
        out_of_bounds.push_back("WriteConsoleOutputA beyond its cells " + describe(asked));
    if (!inside(used.left, used.top) || !inside(used.right, used.bottom))
        out_of_bounds.push_back("WriteConsoleOutputA outside the buffer " + describe(asked));

    const int left = std::max<int>(used.left, 0);
    const int right = std::min<int>(used.right, size.x - 1);
    const int top = std::max<int>(used.top, 0);
    const int bottom = std::min<int>(used.bottom, size.y - 1);
    if (left > right || top > bottom) return true;  // wholly outside: Windows leaves target as is
    // The index counts from the asked left edge, not the clipped one: with a target starting at
    // column -2, column 0 takes source[2], and the first two cells are dropped.
    for (int x = left; x <= right; ++x)
        at(x, top) = source[static_cast<std::size_t>(x - asked.left)];
    // The caller gets back the rectangle really written. Twenty cells asked for columns 70 to 89
    // of an 80-column buffer come back as 70 to 79.
    target = small_rect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                        static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
    return true;
}

// Moves a rectangle whose edges must be in order, which the platform call checks beforehand. Parts
// of the source outside the buffer are ignored, and cells that would land outside are dropped.
void fake_screen::scroll(small_rect source, coord destination, cell fill_cell) {
    const int dx = destination.x - source.left;
    const int dy = destination.y - source.top;
    if (!inside(source.left, source.top) || !inside(source.right, source.bottom) ||
        !inside(source.left + dx, source.top + dy) ||
        !inside(source.right + dx, source.bottom + dy))
        out_of_bounds.push_back("ScrollConsoleScreenBufferA " + describe(source) + " to " +
                                describe(destination));

    const int left = std::max<int>(source.left, 0);
    const int right = std::min<int>(source.right, size.x - 1);
    const int top = std::max<int>(source.top, 0);
    const int bottom = std::min<int>(source.bottom, size.y - 1);
    // Source and destination may overlap, so moving cells in place could read ones already
    // overwritten. Assigning to a member lets its storage be used again by the next scroll.
    scroll_snapshot = cells;  // every move reads the original content
    const std::vector<cell>& before = scroll_snapshot;
    // Tells whether a moved cell will land on (x, y), by shifting it back into the clipped source.
    // Moving rows 1 to 24 up by one, row 23 maps back to 24 and is covered, while row 24 maps to
    // 25 and gets the fill cell.
    const auto in_destination = [&](int x, int y) {
        return x - dx >= left && x - dx <= right && y - dy >= top && y - dy <= bottom;
    };
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (!in_destination(x, y)) at(x, y) = fill_cell;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (inside(x + dx, y + dy))
                at(x + dx, y + dy) = before[static_cast<std::size_t>(y * size.x + x)];
}

std::uint32_t fake_screen::fill(std::optional<std::uint16_t> attribute_,
                                std::optional<char> character, std::uint32_t count, coord first) {
    if (!inside(first.x, first.y)) {
        out_of_bounds.push_back("fill from outside the buffer at " + describe(first));
        return 0;
    }
    // The run is linear and goes on into the next row: in an 80-column buffer, 4 cells from (78,
    // 0) are indexes 78 to 81, the last two of row 0 and the first two of row 1.
    const std::size_t start = static_cast<std::size_t>(first.y) * size.x + first.x;
    const std::size_t available = cells.size() - start;
    if (count > available)
        out_of_bounds.push_back("fill past the buffer's end at " + describe(first));
    const std::size_t n = std::min<std::size_t>(count, available);
    for (std::size_t i = start; i < start + n; ++i) {
        // An empty optional leaves that half of the cell alone, so filling attributes keeps the
        // characters and the other way round.
        if (attribute_) cells[i].attribute = *attribute_;
        if (character) cells[i].character = *character;
    }
    return static_cast<std::uint32_t>(n);
}

bool fake_screen::set_cursor(coord position) {
    if (!inside(position.x, position.y)) {
        out_of_bounds.push_back("SetConsoleCursorPosition " + describe(position));
        return false;
    }
    cursor = position;
    // The window moves by as little as shows the cursor.
    const auto follow = [](std::int16_t& low, std::int16_t& high, std::int16_t at) {
        int shift = 0;
        if (at < low) shift = at - low;
        if (at > high) shift = at - high;
        low = static_cast<std::int16_t>(low + shift);
        high = static_cast<std::int16_t>(high + shift);
    };
    follow(window.left, window.right, position.x);
    follow(window.top, window.bottom, position.y);
    return true;
}

// Takes the window whole or not at all: a rectangle that is reversed or sticks out of the buffer
// is refused, not clipped, and the old window stays.
bool fake_screen::set_window(small_rect r) {
    if (r.left < 0 || r.top < 0 || r.right > size.x - 1 || r.bottom > size.y - 1 ||
        r.right < r.left || r.bottom < r.top) {
        out_of_bounds.push_back("SetConsoleWindowInfo " + describe(r));
        return false;
    }
    window = r;
    return true;
}

// ---- the seam ------------------------------------------------------------------

namespace {

// The same handle can stand for a byte sink; then the screen calls fail and `write_file` still
// works.
bool is_screen(const fake_platform& os, handle h) {
    return h == fake_platform::console_output_handle && os.screen.is_console;
}

}  // namespace

bool fake_platform::get_screen_buffer_info(handle h, screen_info& info) {
    // Waiting comes before logging because it can run the virtual clock: the entry then carries
    // the time at which the hold ended.
    wait_while_output_held(h);
    if (logging) log("GetConsoleScreenBufferInfo");
    // `next_call_fails` stands first so that a call on a wrong handle is counted too. On failure
    // `info` is left untouched.
    if (screen.next_call_fails(screen_call::get_info) || !is_screen(*this, h)) return false;
    info = screen.info();
    return true;
}

bool fake_platform::write_file(handle h, const char* bytes, std::uint32_t count,
                               std::uint32_t& written) {
    written = 0;
    wait_while_output_held(h);
    if (logging) log("WriteFile " + std::to_string(count));
    if (screen.next_call_fails(screen_call::write_file) || h != console_output_handle) return false;
    // Without a planned step the write takes everything. A step is used up just by a call that
    // gets this far, not by one already failed above.
    fake_screen::write_step step{true, count};
    if (!screen.write_steps.empty()) {
        step = screen.write_steps.front();
        screen.write_steps.pop_front();
    }
    if (!step.succeeds) return false;
    // A step may report more than was passed, so the sink takes at most `count` bytes while
    // `written` gives the planned figure as is. For 10 bytes, a report of 4 stores 4; a report of
    // 12 stores 10 and says 12.
    const std::uint32_t taken = std::min(step.reported, count);
    if (screen.keep_sink) screen.sink.append(bytes, taken);
    screen.sink_count += taken;
    written = step.reported;
    return true;
}

bool fake_platform::write_console_output(handle h, std::span<const cell> cells,
                                         small_rect& target) {
    wait_while_output_held(h);
    if (logging) log("WriteConsoleOutputA " + describe(target));
    if (screen.next_call_fails(screen_call::write_output) || !is_screen(*this, h)) return false;
    return screen.write_output(cells, target);
}

bool fake_platform::scroll_console_screen_buffer(handle h, small_rect scroll, coord destination,
                                                 cell fill) {
    wait_while_output_held(h);
    if (logging)
        log("ScrollConsoleScreenBufferA " + describe(scroll) + " to " + describe(destination));
    if (screen.next_call_fails(screen_call::scroll) || !is_screen(*this, h)) return false;
    if (scroll.left > scroll.right || scroll.top > scroll.bottom) {
        screen.out_of_bounds.push_back("ScrollConsoleScreenBufferA malformed " + describe(scroll));
        return false;
    }
    screen.scroll(scroll, destination, fill);
    return true;
}

bool fake_platform::fill_console_output_attribute(handle h, std::uint16_t attribute,
                                                  std::uint32_t count, coord first,
                                                  std::uint32_t& written) {
    written = 0;
    wait_while_output_held(h);
    if (logging)
        log("FillConsoleOutputAttribute " + std::to_string(attribute) + " " +
            std::to_string(count) + " at " + describe(first));
    if (screen.next_call_fails(screen_call::fill_attribute) || !is_screen(*this, h)) return false;
    // A start outside the buffer still gives true, with `written` at 0; a run past the end gives
    // the number of cells that fitted.
    written = screen.fill(attribute, std::nullopt, count, first);
    return true;
}

bool fake_platform::fill_console_output_character(handle h, char character, std::uint32_t count,
                                                  coord first, std::uint32_t& written) {
    written = 0;
    wait_while_output_held(h);
    if (logging)
        log("FillConsoleOutputCharacterA " + std::to_string(static_cast<unsigned char>(character)) +
            " " + std::to_string(count) + " at " + describe(first));
    if (screen.next_call_fails(screen_call::fill_character) || !is_screen(*this, h)) return false;
    written = screen.fill(std::nullopt, character, count, first);
    return true;
}

bool fake_platform::set_console_cursor_position(handle h, coord position) {
    wait_while_output_held(h);
    if (logging) log("SetConsoleCursorPosition " + describe(position));
    // Set before the checks, so a test sees the position asked for even when the call fails.
    screen.last_cursor_asked = position;
    if (screen.next_call_fails(screen_call::set_cursor) || !is_screen(*this, h)) return false;
    return screen.set_cursor(position);
}

bool fake_platform::set_console_window_info(handle h, small_rect window) {
    wait_while_output_held(h);
    if (logging) log("SetConsoleWindowInfo " + describe(window));
    if (screen.next_call_fails(screen_call::set_window) || !is_screen(*this, h)) return false;
    return screen.set_window(window);
}

bool fake_platform::beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    if (logging) {
        log("Beep " + std::to_string(frequency_hz) + " " + std::to_string(duration_ms));
        // The list grows just while logging, to spare long runs its memory; `beep_count` goes up
        // either way, also for a beep that is made to fail.
        screen.beeps.emplace_back(frequency_hz, duration_ms);
    }
    ++screen.beep_count;
    return !screen.next_call_fails(screen_call::beep);
}

}  // namespace quillward::testing
