// Process entry. `--version` and `--help` are answered here; any other
// argument is never looked at, and everything the process does, start-up
// and exit included, happens in run_process.
#include "platform/system_platform.h"
#include "watcher/command_line.h"
#include "watcher/process_life.h"

int main(int argc, char** argv) {
    quillward::platform& os = quillward::system_platform();
    if (const auto code = quillward::answer_command_line(os, argc, argv)) os.exit_process(*code);
    quillward::run_process(os);
}
