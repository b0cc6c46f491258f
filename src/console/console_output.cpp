#include "console/console_output.h"

namespace quillward {
console_output::console_output(platform& os) : os_(os) {}
void console_output::print_line(const char*, std::int32_t) {}
handle console_output::standard_handle(bool for_input) { return for_input ? input_ : output_; }
void console_output::console_write(const char*, std::int32_t) { (void)handles_obtained_; (void)os_; }
void console_output::refresh_console_area() {}
}  // namespace quillward
