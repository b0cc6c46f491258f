// Runs a program as a Windows parent would and prints its exit code as the
// unsigned 32-bit number GetExitCodeProcess gives: "exit code <n>".
// Usage: exit_code_probe <program> [arguments...]
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // a bare LF, like the tool's own lines
    if (argc < 2) {
        std::fputs("usage: exit_code_probe <program> [arguments...]\n", stderr);
        return 2;
    }
    char command_line[32768] = "";
    std::size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        int n = std::snprintf(command_line + used, sizeof command_line - used, "%s\"%s\"",
                              i > 1 ? " " : "", argv[i]);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof command_line - used) return 2;
        used += static_cast<std::size_t>(n);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "exit_code_probe: cannot start %s (error %lu)\n", argv[1],
                     GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::fflush(stdout);
    std::fprintf(stdout, "exit code %lu\n", static_cast<unsigned long>(code));
    std::fflush(stdout);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
