#include "watcher/process_life.h"

#include <cstdlib>

#include "console/console_output.h"
#include "console/key_input.h"
#include "watcher/save_watcher.h"

namespace quillward {

void run_process(platform& os) {
    os.set_ctype_locale_from_environment();
    os.set_extended_precision();

    // exit_process runs the exit hooks from inside this frame, so these are
    // still alive when the key input's hook removes its control handler.
    console_output console(os, os, os);
    key_input keys(os, os, os, console);
    save_watcher watcher(os, console, keys);
    const std::int32_t code = watcher.run_watcher();
    console.finish_output(exit_output_wait_ms);  // bounded: the console may be held
    os.exit_process(code);
    std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace quillward
