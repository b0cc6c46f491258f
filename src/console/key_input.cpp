#include "console/key_input.h"

namespace quillward {
key_input::key_input(platform& os, console_output& console) : os_(os), console_(console) {}
key_input::~key_input() = default;
void key_input::interruptible_wait(std::int32_t) { (void)os_; (void)console_; }
}  // namespace quillward
