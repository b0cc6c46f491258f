// Console line output: the standard handles, and message lines written either
// into the console's screen buffer by the tool's own renderer or unchanged to
// redirected standard output.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillward {

class console_output {
public:
    explicit console_output(platform& os);

    /// Writes `length` bytes of `text` (none when null or length <= 0), then
    /// CR LF, as two writes. Reports nothing.
    void print_line(const char* text, std::int32_t length);

    /// The standard input (for_input) or output handle. The first call obtains
    /// both and switches processed input on for a console input.
    handle standard_handle(bool for_input);

    // The rest is public for the renderer's tests.

    /// Writes `count` bytes (none when null or count <= 0) to standard output:
    /// unchanged through `write_file` when `console_area` has no room to render
    /// in (redirected output, a one-column buffer, a one-row window), else
    /// into the screen buffer by the renderer, which then re-reads the area.
    void console_write(const char* bytes, std::int32_t count);

    /// Reads the output's screen-buffer geometry into `console_area` (all 0
    /// when the read fails).
    void refresh_console_area();

    small_rect console_area{};      ///< geometry as last read; all 0 at start
    std::int32_t region_rows = -1;  ///< -1 until the first console write
    bool pending_new_line = false;

private:
    void write_redirected(const char* bytes, std::int32_t count);
    void write_to_console(const char* bytes, std::int32_t count);

    platform& os_;
    bool handles_obtained_ = false;
    bool first_line_done_ = false;
    handle input_ = handle::null;
    handle output_ = handle::null;
};

}  // namespace quillward
