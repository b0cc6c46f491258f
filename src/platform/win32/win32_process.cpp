// The ends of the process: exit hooks, the console control handler, and the
// hold that lets a snapshot in progress give up and clean up before a
// control event ends the process.
#include <atomic>
#include <cstdlib>
#include <functional>

#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

// The C runtime only takes plain function pointers, so the hooks sit in a
// fixed list that one registered trampoline runs, last registered first, as
// atexit itself would.
constexpr int max_exit_hooks = 8;
std::function<void()> exit_hooks[max_exit_hooks];
int exit_hook_count = 0;
bool exit_trampoline_registered = false;

void run_exit_hooks() {
    while (exit_hook_count > 0) {
        std::function<void()> hook = std::move(exit_hooks[--exit_hook_count]);
        if (hook) hook();
    }
}

// The system calls the handler on a thread of its own, so the project's
// routine is reached through an atomic pointer.
std::atomic<control_handler_routine> installed_routine{nullptr};

// Every console control event ends the process once its handler returns:
// Ctrl+C and Ctrl+Break by the default handler, a close, logoff or shutdown
// by the system, which gives the handler 5 s. While a snapshot holds the
// end off, the handler waits (up to `hold_wait_ms`) for it to give up and
// remove its staging folder.
std::atomic<bool> end_requested{false};
std::atomic<bool> end_held{false};
constexpr DWORD hold_wait_ms = 4000;

// Manual-reset: set while no snapshot holds the end off.
HANDLE released_event() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return event;
}

BOOL WINAPI control_trampoline(DWORD control_type) {
    control_handler_routine routine = installed_routine.load();
    const bool handled = routine != nullptr && routine(control_type);
    if (handled) {
        if (const HANDLE wake = control_wake_event()) SetEvent(wake);
    }
    end_requested.store(true);
    if (end_held.load()) {
        if (const HANDLE released = released_event()) WaitForSingleObject(released, hold_wait_ms);
    }
    return handled ? TRUE : FALSE;
}

}  // namespace

std::uint64_t performance_ms() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

HANDLE control_wake_event() {
    static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

bool install_control_routine(control_handler_routine routine, bool add) {
    if (add) {
        control_wake_event();
        released_event();
        installed_routine.store(routine);
        return SetConsoleCtrlHandler(control_trampoline, TRUE) != FALSE;
    }
    if (installed_routine.load() != routine) return false;
    const BOOL ok = SetConsoleCtrlHandler(control_trampoline, FALSE);
    installed_routine.store(nullptr);
    return ok != FALSE;
}

bool end_under_way() { return end_requested.load(); }

bool win32_platform::at_exit(std::function<void()> hook) {
    if (exit_hook_count == max_exit_hooks) return false;
    if (!exit_trampoline_registered) {
        if (std::atexit(run_exit_hooks) != 0) return false;
        exit_trampoline_registered = true;
    }
    exit_hooks[exit_hook_count++] = std::move(hook);
    return true;
}

void win32_platform::exit_process(std::int32_t code) { std::exit(code); }

bool win32_platform::hold_process_end() {
    const HANDLE released = released_event();
    if (released == nullptr) return !end_requested.load();
    ResetEvent(released);
    end_held.store(true);
    // Seen here, or seen held by the handler: either way it waits its turn.
    if (end_requested.load()) {
        release_process_end();
        return false;
    }
    return true;
}

bool win32_platform::process_end_requested() { return end_requested.load(); }

void win32_platform::release_process_end() {
    end_held.store(false);
    if (const HANDLE released = released_event()) SetEvent(released);
}

std::uint64_t win32_platform::monotonic_ms() { return performance_ms(); }

}  // namespace quillward::win32
