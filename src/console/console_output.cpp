#include "console/console_output.h"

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

// Filled in with the renderer.
void console_output::print_line(const char*, std::int32_t) {}
void console_output::console_write(const char*, std::int32_t) {}
void console_output::refresh_console_area() {}

}  // namespace quillward
