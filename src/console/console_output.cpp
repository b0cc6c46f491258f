#include "console/console_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "console/render.h"

namespace quillward {

namespace {

constexpr std::uint32_t wrap_mark = 0xFFFFFFFFu;
constexpr std::uint32_t header_bytes = 4;

static_assert(line_queue_bytes % header_bytes == 0 && line_queue_bytes >= 2 * header_bytes);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// A line's room in the queue: its length, then its bytes padded to 4.
constexpr std::uint32_t room_of(std::uint32_t length) {
    return header_bytes + (length + header_bytes - 1) / header_bytes * header_bytes;
}

// The slice of a wait at exit between two looks at the queue.
constexpr std::uint32_t finish_slice_ms = 10;

static_assert(kept_reserve_bytes < line_queue_bytes / 2);

// "Output was held: N lines not shown" into `text`; its length.
std::uint32_t unshown_text(std::uint32_t lines, std::span<char, 64> text) {
    const int length = std::snprintf(text.data(), text.size(), "Output was held: %u %s not shown",
                                     lines, lines == 1 ? "line" : "lines");
    return length > 0 ? static_cast<std::uint32_t>(length) : 0;
}

}  // namespace

console_output::console_output(console_device& device, worker& writer, clock_and_locale& clock)
    : device_(device), writer_(writer), clock_(clock) {}

handle console_output::standard_handle(bool for_input) {
    if (!handles_obtained_) {
        handles_obtained_ = true;
        input_ = device_.get_std_handle(std_handle_kind::input);
        output_ = device_.get_std_handle(std_handle_kind::output);
        std::uint32_t mode = 0;
        if (input_ != handle::null && device_.get_console_mode(input_, mode))
            device_.set_console_mode(input_, mode | enable_processed_input);
    }
    return for_input ? input_ : output_;
}

void console_output::print_line(const char* text, std::int32_t length, line_kind kind) {
    const std::uint32_t bytes =
        text != nullptr && length > 0 ? static_cast<std::uint32_t>(length) : 0;
    if (!writer_chosen_) {
        writer_chosen_ = true;
        // The input side is set up here, before the first wait for a key.
        standard_handle(false);
        writer_started_ = writer_.start_worker([this] { write_queued_lines(); });
    }
    if (!writer_started_) {
        write_line(text, static_cast<std::int32_t>(bytes));
        return;
    }
    const std::uint32_t limit =
        kind == line_kind::kept ? line_queue_bytes : line_queue_bytes - kept_reserve_bytes;
    // The count of lines dropped goes before this line, where they were; a
    // droppable line with no room for it is dropped too, a kept one goes on.
    const bool counted = queue_unshown_count(limit, bytes);
    if ((!counted && kind == line_kind::droppable) || !queue_line(text, bytes, limit)) {
        dropped_lines_.fetch_add(1);
        unshown_lines_.fetch_add(1);
        return;
    }
    writer_.wake_worker();
}

bool console_output::queue_unshown_count(std::uint32_t limit, std::uint32_t next_length) {
    if (unshown_lines_.load() == 0) return true;
    // Said only with room for the line after it too (each may skip to the
    // queue's start): else the count would go in, and the next line be
    // dropped and counted anew.
    std::array<char, 64> text{};
    const std::uint32_t used =
        queued_to_.load(std::memory_order_relaxed) - taken_to_.load(std::memory_order_acquire);
    if (used > limit || next_length > limit ||
        limit - used <
            2 * (room_of(static_cast<std::uint32_t>(text.size())) + room_of(next_length)))
        return false;
    const std::uint32_t lines = unshown_lines_.exchange(0);
    if (lines == 0) return true;
    if (queue_line(text.data(), unshown_text(lines, text), limit)) return true;
    unshown_lines_.fetch_add(lines);
    return false;
}

void console_output::write_unshown_count() {
    writer_counting_.store(true);
    const std::uint32_t lines = unshown_lines_.exchange(0);
    if (lines > 0) {
        std::array<char, 64> text{};
        write_line(text.data(), static_cast<std::int32_t>(unshown_text(lines, text)));
    }
    writer_counting_.store(false);
}

bool console_output::queue_line(const char* text, std::uint32_t length, std::uint32_t limit) {
    if (length > limit - header_bytes) return false;
    const std::uint32_t room = room_of(length);
    std::uint32_t at = queued_to_.load(std::memory_order_relaxed);
    const std::uint32_t used = at - taken_to_.load(std::memory_order_acquire);
    const std::uint32_t index = at % line_queue_bytes;
    // A line is kept in one stretch: one that would run past the array's end
    // starts again at its beginning, and the rest of the array is skipped.
    const std::uint32_t skipped = room > line_queue_bytes - index ? line_queue_bytes - index : 0;
    if (used > limit || limit - used < skipped + room) return false;
    if (skipped > 0) {
        std::memcpy(queue_.data() + index, &wrap_mark, header_bytes);
        at += skipped;
    }
    char* slot = queue_.data() + at % line_queue_bytes;
    std::memcpy(slot, &length, header_bytes);
    if (length > 0) std::memcpy(slot + header_bytes, text, length);
    queued_to_.store(at + room, std::memory_order_release);
    return true;
}

void console_output::write_queued_lines() {
    for (;;) {
        const std::uint32_t at = taken_to_.load(std::memory_order_relaxed);
        if (at == queued_to_.load(std::memory_order_acquire)) {
            // Output has resumed and taken every line: the player learns at
            // once how many were dropped, not only with the next line.
            if (unshown_lines_.load() > 0) write_unshown_count();
            return;
        }
        const std::uint32_t index = at % line_queue_bytes;
        std::uint32_t length = 0;
        std::memcpy(&length, queue_.data() + index, header_bytes);
        if (length == wrap_mark) {
            taken_to_.store(at + (line_queue_bytes - index), std::memory_order_release);
            continue;
        }
        write_line(queue_.data() + index + header_bytes, static_cast<std::int32_t>(length));
        // Taken off only now, so that an empty queue means every line is out.
        taken_to_.store(at + room_of(length), std::memory_order_release);
    }
}

void console_output::write_line(const char* text, std::int32_t length) {
    // The very first line already goes where standard output really is.
    if (!first_line_done_) {
        first_line_done_ = true;
        refresh_console_area();
    }
    if (text != nullptr && length > 0) console_write(text, length);
    static constexpr char line_end[2] = {'\r', '\n'};
    console_write(line_end, 2);
}

bool console_output::finish_output(std::uint32_t limit_ms) {
    if (!writer_started_) return true;
    // The writer says lines still uncounted once it has written the rest.
    if (unshown_lines_.load() > 0) writer_.wake_worker();
    std::uint32_t waited = 0;
    while (taken_to_.load(std::memory_order_acquire) !=
               queued_to_.load(std::memory_order_relaxed) ||
           unshown_lines_.load() > 0 || writer_counting_.load()) {
        if (waited >= limit_ms) return false;
        const std::uint32_t slice = std::min(finish_slice_ms, limit_ms - waited);
        clock_.sleep(slice);
        waited += slice;
    }
    return true;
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
    if (device_.get_screen_buffer_info(standard_handle(false), info))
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
        if (!device_.write_file(out, bytes, left, written) || written == 0) return;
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
    if (device_.get_screen_buffer_info(s.output, info)) {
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
                scroll_text_region(device_, s, s.cursor_row - s.region_bottom);
        }

        render_text(device_, s, bytes, count);

        if (s.cursor_column == s.region_left && s.cursor_row == s.region_bottom + 1) {
            // The text filled the region's last row: the scroll waits for the
            // next write, so that the last line is not followed by a blank
            // row, and the cursor shows on the last cell meanwhile.
            pending_new_line = true;
            s.cursor_column = s.region_right;
            s.cursor_row = s.region_bottom;
        } else if (s.cursor_row > s.region_bottom) {
            scroll_text_region(device_, s, s.cursor_row - s.region_bottom);
        }

        device_.set_console_cursor_position(s.output,
                                            coord{static_cast<std::int16_t>(s.cursor_column),
                                                  static_cast<std::int16_t>(s.cursor_row)});
        if (s.region_top != s.window_top && s.region_is_window)
            device_.set_console_window_info(s.output,
                                            small_rect{static_cast<std::int16_t>(s.region_left),
                                                       static_cast<std::int16_t>(s.region_top),
                                                       static_cast<std::int16_t>(s.region_right),
                                                       static_cast<std::int16_t>(s.region_bottom)});
    }
    refresh_console_area();
}

}  // namespace quillward
