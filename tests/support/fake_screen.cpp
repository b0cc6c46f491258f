#include "support/fake_platform.h"

namespace quillward::testing {

bool fake_platform::get_screen_buffer_info(handle, screen_info&) { return false; }
bool fake_platform::write_file(handle, const char*, std::uint32_t, std::uint32_t& written) {
    written = 0;
    return false;
}
bool fake_platform::write_console_output(handle, std::span<const cell>, small_rect&) {
    return false;
}
bool fake_platform::scroll_console_screen_buffer(handle, small_rect, coord, cell) { return false; }
bool fake_platform::fill_console_output_attribute(handle, std::uint16_t, std::uint32_t, coord,
                                                  std::uint32_t& written) {
    written = 0;
    return false;
}
bool fake_platform::fill_console_output_character(handle, char, std::uint32_t, coord,
                                                  std::uint32_t& written) {
    written = 0;
    return false;
}
bool fake_platform::set_console_cursor_position(handle, coord) { return false; }
bool fake_platform::set_console_window_info(handle, small_rect) { return false; }
bool fake_platform::beep(std::uint32_t, std::uint32_t) { return false; }

}  // namespace quillward::testing
