#include "console/console_output.h"

#include <algorithm>

#include "console/render.h"

namespace quillward {

console_output::console_output(platform& os) : os_(os) {}

handle console_output::standard_handle(bool for_input) {
    if (!handles_obtained_) {
        handles_obtained_ = true;
        input_ = os_.get_std_handle(std_handle_kind::input);
        output_ = os_.get_std_handle(std_handle_kind::output);
        std::uint32_t mode = 0;
        if (input_ != handle::null && os_.get_console_mode(input_, mode))
            os_.set_console_mode(input_, mode | enable_processed_input);
    }
    return for_input ? input_ : output_;
}

void console_output::print_line(const char* text, std::int32_t length) {
    // The very first line already goes where standard output really is.
    if (!first_line_done_) {
        first_line_done_ = true;
        standard_handle(false);
        refresh_console_area();
    }
    if (text != nullptr && length > 0) console_write(text, length);
    static constexpr char line_end[2] = {'\r', '\n'};
    console_write(line_end, 2);
}

void console_output::console_write(const char* bytes, std::int32_t count) {
    if (bytes == nullptr || count <= 0) return;
    // An area with no width or height to wrap and scroll in (no console, a
    // one-column buffer, a one-row window, or a window dragged to nothing)
    // cannot take the renderer.
    if (console_area.right <= console_area.left || console_area.bottom <= console_area.top)
        write_redirected(bytes, count);
    else
        write_to_console(bytes, count);
}

void console_output::refresh_console_area() {
    screen_info info{};
    if (os_.get_screen_buffer_info(standard_handle(false), info))
        console_area = small_rect{0, info.window.top, static_cast<std::int16_t>(info.size.x - 1),
                                  info.window.bottom};
    else
        console_area = small_rect{};
}

void console_output::write_redirected(const char* bytes, std::int32_t count) {
    const handle out = standard_handle(false);
    auto left = static_cast<std::uint32_t>(count);
    while (left > 0) {
        std::uint32_t written = 0;
        // A write that takes nothing would take nothing again: give up on it.
        if (!os_.write_file(out, bytes, left, written) || written == 0) return;
        // A count larger than asked for must not carry the loop past the end.
        written = std::min(written, left);
        bytes += written;
        left -= written;
    }
}

void console_output::write_to_console(const char* bytes, std::int32_t count) {
    if (region_rows < 0) region_rows = console_area.bottom - console_area.top + 1;

    render_state s;
    s.region_left = console_area.left;
    s.region_right = console_area.right;
    s.region_top = console_area.top;
    s.region_bottom = s.region_top + region_rows - 1;
    s.window_top = console_area.top;
    s.region_is_window = s.region_bottom == console_area.bottom;
    s.output = standard_handle(false);

    screen_info info{};
    if (os_.get_screen_buffer_info(s.output, info)) {
        s.cursor_column = info.cursor.x;
        s.cursor_row = info.cursor.y;
        s.buffer_width = info.size.x;
        s.buffer_height = info.size.y;
        s.attribute = info.attribute;
    } else {
        s.buffer_width = 80;
        s.buffer_height = 25;
        s.attribute = 7;
        s.cursor_column = s.region_left;
        s.cursor_row = s.region_top;
    }
    // The buffer may have changed since the area was read; a buffer with no
    // cells takes nothing.
    if (fit_to_buffer(s)) {
        if (pending_new_line) {
            pending_new_line = false;
            s.cursor_column = s.region_left;
            ++s.cursor_row;
            if (s.cursor_row > s.region_bottom)
                scroll_text_region(os_, s, s.cursor_row - s.region_bottom);
        }

        render_text(os_, s, bytes, count);

        if (s.cursor_column == s.region_left && s.cursor_row == s.region_bottom + 1) {
            // The text filled the region's last row: the scroll waits for the
            // next write, so that the last line is not followed by a blank
            // row, and the cursor shows on the last cell meanwhile.
            pending_new_line = true;
            s.cursor_column = s.region_right;
            s.cursor_row = s.region_bottom;
        } else if (s.cursor_row > s.region_bottom) {
            scroll_text_region(os_, s, s.cursor_row - s.region_bottom);
        }

        os_.set_console_cursor_position(s.output, coord{static_cast<std::int16_t>(s.cursor_column),
                                                        static_cast<std::int16_t>(s.cursor_row)});
        if (s.region_top != s.window_top && s.region_is_window)
            os_.set_console_window_info(s.output,
                                        small_rect{static_cast<std::int16_t>(s.region_left),
                                                   static_cast<std::int16_t>(s.region_top),
                                                   static_cast<std::int16_t>(s.region_right),
                                                   static_cast<std::int16_t>(s.region_bottom)});
    }
    refresh_console_area();
}

}  // namespace quillward
