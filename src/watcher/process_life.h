// The process's whole life, from its entry to its exit.
#pragma once

#include "platform/platform.h"

namespace quillward {

/// Sets the character-type locale from the environment and the FPU's
/// extended precision, builds the console, the key input and the watcher in
/// its own frame, runs the watcher once, and ends the process through
/// `exit_process` with its result. Never returns.
[[noreturn]] void run_process(platform& os);

}  // namespace quillward
