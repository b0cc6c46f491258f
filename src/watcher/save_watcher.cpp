#include "watcher/save_watcher.h"

namespace quillward {
save_watcher::save_watcher(platform& os, console_output& console, key_input& keys)
    : os_(os), console_(console), keys_(keys) {}
std::int32_t save_watcher::run_watcher() { (void)os_; (void)console_; (void)keys_; return 0; }
}  // namespace quillward
