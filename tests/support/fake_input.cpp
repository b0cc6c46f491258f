#include "support/fake_platform.h"

namespace quillward::testing {

bool fake_platform::peek_console_input(handle, input_record&, std::uint32_t& count) {
    count = 0;
    return false;
}
bool fake_platform::read_console_input(handle, input_record&, std::uint32_t& count) {
    count = 0;
    return false;
}
bool fake_platform::set_console_ctrl_handler(control_handler_routine, bool) { return false; }
std::uint32_t fake_platform::map_virtual_key(std::uint32_t, std::uint32_t) { return 0; }

}  // namespace quillward::testing
