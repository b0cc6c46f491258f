// Process entry: set the locale's character types and the FPU mode, run the
// watcher once, and end the process with its exit code. Arguments are taken
// and never looked at.
#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/system_platform.h"
#include "watcher/save_watcher.h"

int main(int /*argc*/, char** /*argv*/) {
    quillward::platform& os = quillward::system_platform();
    os.set_ctype_locale_from_environment();
    os.set_extended_precision();

    // These live until the process ends: exit hooks may still reach them.
    static quillward::console_output console(os);
    static quillward::key_input keys(os, console);
    static quillward::save_watcher watcher(os, console, keys);
    os.exit_process(watcher.run_watcher());
}
