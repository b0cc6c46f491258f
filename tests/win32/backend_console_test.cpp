// Contract tests of the Windows backend's worker thread and of its judgement
// of whether a key can still come through an input, run under Wine by the
// end-to-end suite, once without a console and once in one. Each check
// prints "ok" or "FAIL"; the exit code is the number of failures.
//
// Usage: backend_console_test FOLDER          (a folder to make files in)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/system_platform.h"

namespace {

using quillward::handle;

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

handle of(HANDLE h) { return static_cast<handle>(reinterpret_cast<std::uintptr_t>(h)); }

std::atomic<int> latest{0};
std::atomic<int> seen{0};
std::atomic<int> runs{0};
std::atomic<bool> held{false};
std::atomic<DWORD> worker_thread{0};

bool seen_within(int value, DWORD ms) {
    const DWORD start = GetTickCount();
    while (seen.load() != value && GetTickCount() - start < ms) Sleep(1);
    return seen.load() == value;
}

// The work runs on a thread of its own; no wake is lost, several close
// together may make one run; a wake never waits, not even while the work is
// held up (as in a write a selection holds back).
void worker_checks(quillward::platform& os) {
    check(os.start_worker([] {
        worker_thread = GetCurrentThreadId();
        while (held.load()) Sleep(1);
        ++runs;
        seen = latest.load();
    }),
          "a worker is started");
    check(!os.start_worker([] {}), "and only one");
    for (int i = 1; i <= 2000; ++i) {
        latest = i;
        os.wake_worker();
    }
    check(seen_within(2000, 3000), "the last wake's value is seen");
    check(runs.load() >= 1 && runs.load() <= 2000, "wakes close together make fewer runs");
    check(worker_thread.load() != GetCurrentThreadId(), "on a thread of its own");

    held = true;
    latest = 2001;
    os.wake_worker();
    Sleep(20);
    const DWORD start = GetTickCount();
    for (int i = 2002; i <= 2100; ++i) {
        latest = i;
        os.wake_worker();
    }
    check(GetTickCount() - start < 100, "waking never waits");
    held = false;
    check(seen_within(2100, 3000), "a wake while the work was held up runs it again");
}

// No key can come through a closed or invalid input, nor through any input
// that is no console while there is no console at all; with a console, a
// file not read to its end and a pipe still open may still bring something.
void key_input_checks(quillward::platform& os, const char* folder) {
    const bool console = GetConsoleWindow() != nullptr;
    std::printf("console: %s\n", console ? "yes" : "no");
    check(os.key_input_ended(handle::null), "the null handle");
    check(os.key_input_ended(of(INVALID_HANDLE_VALUE)), "an invalid handle");

    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%s\\input.txt", folder);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    check(file != INVALID_HANDLE_VALUE && WriteFile(file, "abc", 3, &written, nullptr),
          "a file of three bytes");
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    check(os.key_input_ended(of(file)) == !console, "a file not read to its end");
    SetFilePointer(file, 0, nullptr, FILE_END);
    check(os.key_input_ended(of(file)), "a file read to its end");
    CloseHandle(file);

    HANDLE null_device = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    check(os.key_input_ended(of(null_device)), "the null device");
    CloseHandle(null_device);

    HANDLE reader = nullptr, writer = nullptr;
    check(CreatePipe(&reader, &writer, nullptr, 0) != FALSE, "a pipe");
    check(os.key_input_ended(of(reader)) == !console, "a pipe still open");
    CloseHandle(writer);
    check(os.key_input_ended(of(reader)), "a pipe whose writer has closed it");
    CloseHandle(reader);

    if (console) {
        HANDLE input =
            CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        check(input != INVALID_HANDLE_VALUE && !os.key_input_ended(of(input)), "console input");
        CloseHandle(input);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: backend_console_test FOLDER\n");
        return 100;
    }
    quillward::platform& os = quillward::system_platform();
    key_input_checks(os, argv[1]);
    worker_checks(os);
    std::printf("%d failed\n", failures);
    std::fflush(stdout);
    return failures;
}
