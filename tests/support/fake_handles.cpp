// The standard handles of the fake platform and the console input mode.
#include "support/fake_platform.h"

namespace quillward::testing {

handle fake_platform::get_std_handle(std_handle_kind which) {
    if (logging)
        log(which == std_handle_kind::input ? "GetStdHandle input" : "GetStdHandle output");
    return which == std_handle_kind::input ? std_input : std_output;
}

// Succeeds only for the console input handle while input is a console; on failure the caller's
// mode stays untouched.
bool fake_platform::get_console_mode(handle h, std::uint32_t& mode) {
    if (logging) log("GetConsoleMode");
    if (h != console_input_handle || !input_is_console) return false;
    mode = console_input_mode;
    return true;
}

bool fake_platform::set_console_mode(handle h, std::uint32_t mode) {
    if (logging) log("SetConsoleMode " + std::to_string(mode));
    if (h != console_input_handle || !input_is_console) return false;
    // Ctrl+C scripted with ctrl_c_at reads this mode: enable_processed_input makes it a control
    // event, otherwise it queues two key records.
    console_input_mode = mode;
    return true;
}

}  // namespace quillward::testing
