// Process entry. The command-line arguments are never looked at; everything
// the process does, start-up and exit included, happens in run_process.
#include "platform/system_platform.h"
#include "watcher/process_life.h"

int main(int /*argc*/, char** /*argv*/) { quillward::run_process(quillward::system_platform()); }
