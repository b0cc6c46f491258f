// The console renderer: puts one write's bytes straight into the screen
// buffer's cells, with the tool's own handling of control characters,
// wrapping at the region's right edge, and scrolling. The arithmetic is plain
// code over `render_state`; only the platform seam touches cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console_device.h"

namespace quillward {

/// Bytes that `render_text` collects before it puts them into the buffer.
/// A run handed to `put_run` is never longer, so one piece of a run always
/// fits the fixed cell array `put_run` builds it in.
inline constexpr std::int32_t render_collect_capacity = 1024;

/// The geometry and colours of one console write, built afresh for each.
struct render_state {
    /// The text region in screen-buffer coordinates; top and bottom grow when
    /// the region moves down the buffer.
    std::int32_t region_left = 0;
    std::int32_t region_top = 0;
    std::int32_t region_right = 0;
    std::int32_t region_bottom = 0;
    /// Where the next character goes. The row may lie below the region until
    /// a scroll brings it back.
    std::int32_t cursor_column = 0;
    std::int32_t cursor_row = 0;
    std::int32_t window_top = 0;  ///< the console window's top row at the start
    std::int32_t buffer_width = 0;
    std::int32_t buffer_height = 0;
    std::uint16_t attribute = 0;  ///< given to every cell put or blanked
    handle output = handle::null;
    /// True when the region is the console window itself: it may then move
    /// down the buffer, and a scroll moves the whole buffer.
    bool region_is_window = false;
};

/// Brings a state read from the console into the screen buffer it describes:
/// the region is shrunk to the buffer's width, kept as tall as it is where
/// the buffer allows and moved up or down to lie inside the buffer; the
/// cursor is moved onto the nearest cell of the buffer whose column lies in
/// the region. Returns false, changing nothing, when the buffer has no cells
/// (nothing can be drawn). Every other renderer operation relies on a state
/// fitted so, and then never names a cell outside the buffer.
bool fit_to_buffer(render_state& state);

/// Interprets `count` bytes at the state's cursor: BEL beeps, BS moves one
/// column left but never past the region's left edge, TAB advances to the
/// next stop of every 8 columns from the region's left edge, LF goes to the
/// left edge of the next row, CR to the left edge of the same row; every
/// other byte is put as a character. Characters wrap at the region's right
/// edge. On return the cursor may lie one row below the region (a run that
/// ended at the region's last cell); the caller settles that. Fits the state
/// first (see `fit_to_buffer`) and does nothing when that fails.
void render_text(console_device& os, render_state& state, const char* bytes, std::int32_t count);

/// Puts `count` characters at the cursor, one piece of at most one row (and
/// at most `render_collect_capacity` cells) per `write_console_output`,
/// scrolling first whenever a piece would start below the region. A failed
/// write drops the rest of the run and leaves the cursor after the last piece
/// written. The cursor wraps to the next row's left edge as soon as a piece
/// fills its row. Expects a fitted state.
void put_run(console_device& os, render_state& state, const char* chars, std::int32_t count);

/// Brings a cursor lying `rows` rows below the region back into it as the
/// region's last row: a region that is the window first moves down into the
/// buffer's rows below it; what is left scrolls the whole buffer (region is
/// the window) or the region alone, and the rows that come free hold spaces
/// in the state's attribute. Does nothing for `rows` of 0 or less. Expects a
/// fitted state.
void scroll_text_region(console_device& os, render_state& state, std::int32_t rows);

}  // namespace quillward
