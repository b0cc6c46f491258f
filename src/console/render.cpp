// The renderer: wrap, scroll and cursor arithmetic over render_state.
#include "console/render.h"

#include <algorithm>
#include <array>
#include <span>

namespace quillward {

namespace {

// Console coordinates are 16-bit; a buffer never has more cells per side.
constexpr std::int32_t largest_buffer_side = 32767;

// A fitted state keeps every coordinate it passes in 0..32766.
std::int16_t narrow(std::int32_t value) { return static_cast<std::int16_t>(value); }

// How far below the region a cursor's row is counted. A scroll of more rows
// than the region is tall, after the region has run to the buffer's bottom,
// blanks the region just as a scroll of exactly that many would; so stopping
// the count here changes nothing on screen and keeps a write of a couple of
// billion line feeds from overflowing the row.
void next_row(render_state& s) {
    if (s.cursor_row < s.region_bottom + 2 * s.buffer_height) ++s.cursor_row;
}

void blank_row(console_device& os, const render_state& s, std::int32_t row) {
    const auto cells = static_cast<std::uint32_t>(s.region_right - s.region_left + 1);
    const coord first{narrow(s.region_left), narrow(row)};
    std::uint32_t written = 0;
    os.fill_console_output_attribute(s.output, s.attribute, cells, first, written);
    os.fill_console_output_character(s.output, ' ', cells, first, written);
}

}  // namespace

bool fit_to_buffer(render_state& s) {
    if (s.buffer_width < 1 || s.buffer_height < 1) return false;
    s.buffer_width = std::min(s.buffer_width, largest_buffer_side);
    s.buffer_height = std::min(s.buffer_height, largest_buffer_side);

    s.region_left = std::clamp(s.region_left, 0, s.buffer_width - 1);
    s.region_right = std::clamp(s.region_right, s.region_left, s.buffer_width - 1);

    // 64-bit: top and bottom may be any 32-bit values here.
    const std::int64_t rows = std::int64_t{s.region_bottom} - s.region_top + 1;
    const auto height =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(rows, 1, s.buffer_height));
    s.region_top = std::clamp(s.region_top, 0, s.buffer_height - height);
    s.region_bottom = s.region_top + height - 1;

    s.cursor_column = std::clamp(s.cursor_column, s.region_left, s.region_right);
    s.cursor_row = std::clamp(s.cursor_row, 0, s.buffer_height - 1);
    return true;
}

void render_text(console_device& os, render_state& s, const char* bytes, std::int32_t count) {
    if (bytes == nullptr || count <= 0 || !fit_to_buffer(s)) return;

    char collected[render_collect_capacity];
    std::int32_t used = 0;
    // The tracking column runs ahead of the cursor over collected characters.
    // Only the column decides anything (tab stops, how far a move goes), so
    // no tracking row is kept.
    std::int32_t column = s.cursor_column;
    const std::int32_t width = s.region_right - s.region_left + 1;  // >= 1
    bool moved_since_put = false;

    const auto put_collected = [&] {
        if (used == 0) return;
        put_run(os, s, collected, used);
        used = 0;
        moved_since_put = false;
    };
    const auto add = [&](char c, std::int32_t n) {  // n: 1 to 8
        if (used + n > render_collect_capacity) put_collected();
        column += n;
        if (column > s.region_right) column = (column - s.region_left) % width + s.region_left;
        for (std::int32_t i = 0; i < n; ++i) collected[used++] = c;
    };
    // After a put that failed, the cursor lags behind the tracking column;
    // moves set the cursor's column outright (or, for BS, keep it inside the
    // region) so that it can never leave the region's columns.
    const auto settle = [&](std::int32_t new_column, bool new_row) {
        new_column = std::clamp(new_column, s.region_left, s.region_right);
        if (new_column != s.cursor_column || new_row) moved_since_put = true;
        s.cursor_column = new_column;
        if (new_row) next_row(s);
        column = s.cursor_column;
    };

    for (std::int32_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        switch (byte) {
            case 7:
                os.beep(1000, 250);
                break;
            case 8:
                put_collected();
                settle(column > s.region_left ? s.cursor_column - 1 : s.cursor_column, false);
                break;
            case 9:
                add(' ', 8 - (column - s.region_left) % 8);
                break;
            case 10:
                put_collected();
                settle(s.region_left, true);
                break;
            case 13:
                put_collected();
                settle(s.region_left, false);
                break;
            default:
                add(static_cast<char>(byte), 1);
                break;
        }
    }

    if (used > 0)
        put_collected();
    else if (moved_since_put && s.cursor_row > s.region_bottom)
        scroll_text_region(os, s, s.cursor_row - s.region_bottom);
}

void put_run(console_device& os, render_state& s, const char* chars, std::int32_t count) {
    std::array<cell, render_collect_capacity> cells;
    // A column outside the region would give an empty piece that never ends.
    s.cursor_column = std::clamp(s.cursor_column, s.region_left, s.region_right);
    while (count > 0) {
        const std::int32_t room = s.region_right - s.cursor_column + 1;  // >= 1
        const std::int32_t piece = std::min({count, room, render_collect_capacity});
        if (s.cursor_row > s.region_bottom)
            scroll_text_region(os, s, s.cursor_row - s.region_bottom);

        for (std::int32_t i = 0; i < piece; ++i) cells[i] = cell{chars[i], s.attribute};
        small_rect target{narrow(s.cursor_column), narrow(s.cursor_row),
                          narrow(s.cursor_column + piece - 1), narrow(s.cursor_row)};
        const std::span<const cell> row(cells.data(), static_cast<std::size_t>(piece));
        if (!os.write_console_output(s.output, row, target)) return;

        chars += piece;
        count -= piece;
        s.cursor_column += piece;
        if (s.cursor_column > s.region_right) {
            s.cursor_column = s.region_left;
            next_row(s);
        }
    }
}

void scroll_text_region(console_device& os, render_state& s, std::int32_t rows) {
    if (rows <= 0) return;

    if (s.region_is_window) {
        const std::int32_t room = s.buffer_height - 1 - s.region_bottom;
        if (room > 0) {
            const std::int32_t step = std::min(room, rows);
            s.region_top += step;
            s.region_bottom += step;
            rows -= step;
            if (rows == 0) {
                s.cursor_row = s.region_bottom;
                return;
            }
        }
    }

    // While the region is the window it has reached the buffer's last row by
    // now, and the whole buffer moves, history included.
    const std::int32_t left = s.region_is_window ? 0 : s.region_left;
    const std::int32_t right = s.region_is_window ? s.buffer_width - 1 : s.region_right;
    const std::int32_t top = s.region_is_window ? 0 : s.region_top;
    const std::int32_t bottom = s.region_is_window ? s.buffer_height - 1 : s.region_bottom;
    const std::int32_t height = bottom - top + 1;

    if (rows >= height) {
        for (std::int32_t row = s.region_top; row <= s.region_bottom; ++row) blank_row(os, s, row);
    } else {
        const small_rect moving{narrow(left), narrow(top + rows), narrow(right), narrow(bottom)};
        os.scroll_console_screen_buffer(s.output, moving, coord{narrow(left), narrow(top)},
                                        cell{' ', s.attribute});
        // The scroll fills only the source rows the destination leaves; when
        // more than half the area scrolls, the rows between keep old text.
        if (rows > height - rows)
            for (std::int32_t row = top + height - rows; row <= bottom; ++row)
                blank_row(os, s, row);
    }
    s.cursor_row = s.region_bottom;
}

}  // namespace quillward
