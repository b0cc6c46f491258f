#include "platform/posix/process_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quillward::posix {
namespace {

// Everything the handlers read is written before it is published through an
// atomic flag, and read only after the flag is seen.
int terminal_fd = -1;
termios terminal_settings{};
std::atomic<bool> terminal_remembered{false};

std::atomic<control_handler_routine> routine{nullptr};
volatile sig_atomic_t pending_signal = 0;
// When the pending close or shutdown came, in milliseconds of the monotonic
// clock; written by the handler before `pending_signal`.
std::atomic<std::int64_t> pending_since_ms{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// While a snapshot is in progress, an end is held off: the signal that would
// end the process waits here, and the watchdog's expiry is noted, until the
// snapshot has given up and cleaned up. Handlers run on the main thread, so
// each of these changes between two instructions of the snapshot, never
// inside one.
volatile sig_atomic_t end_held = 0;
volatile sig_atomic_t held_signal = 0;
volatile sig_atomic_t watchdog_expired = 0;

// The self-pipe that wakes a wait for console input after a handled signal.
int wake_pipe[2] = {-1, -1};

// On Windows the system ends a process a while after it handled a close or
// shutdown event; five seconds is its usual limit for a handler.
constexpr unsigned termination_watchdog_seconds = 5;

void clean_up() { restore_terminal(); }

std::int64_t monotonic_now_ms() {
    // clock_gettime may be called from a signal handler.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A close or shutdown is pending and its grace for a backup under way is
// over: it may not wait any longer.
bool grace_over() {
    return pending_signal != 0 && monotonic_now_ms() - pending_since_ms >= end_grace_ms;
}

[[noreturn]] void end_by(int signal_number) {
    clean_up();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // only if the default action did not end us
}

std::uint32_t control_type_of(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return control_event::ctrl_c;
        case SIGQUIT:
            return control_event::ctrl_break;
        case SIGHUP:
            return control_event::close;
        default:
            return control_event::shutdown;
    }
}

void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    control_handler_routine r = routine.load();
    if (r != nullptr && r(control_type_of(signal_number))) {
        if (signal_number == SIGHUP || signal_number == SIGTERM) {
            if (pending_signal == 0) {
                pending_since_ms = monotonic_now_ms();
                pending_signal = signal_number;
                alarm(termination_watchdog_seconds);
            }
        }
        if (wake_pipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t ignored =
                write(wake_pipe[1], &byte, 1);  // full: awake already
        }
        // A handled Ctrl+C or Ctrl+Break leaves the process running, as on
        // Windows.
        errno = saved_errno;
        return;
    }
    if (end_held != 0) {
        if (held_signal == 0) held_signal = signal_number;
        errno = saved_errno;
        return;
    }
    end_by(signal_number);
}

void on_watchdog(int) {
    if (pending_signal == 0) return;
    if (end_held != 0) {
        watchdog_expired = 1;
        return;
    }
    end_by(pending_signal);
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // e.g. nohup's SIGHUP
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_process_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) install(s, on_ending_signal);
    install(SIGALRM, on_watchdog);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A background job's write to a terminal set to `tostop` would stop the
    // whole process, backups and all, until it is brought to the foreground;
    // ignored, the write goes through instead.
    sigaction(SIGTTOU, &ignore, nullptr);
}

void remember_terminal(int fd, const termios& settings) {
    if (terminal_remembered.load()) return;
    terminal_fd = fd;
    terminal_settings = settings;
    terminal_remembered.store(true);
}

void restore_terminal() {
    if (!terminal_remembered.load()) return;
    // Only while the tool's process group owns the terminal: with SIGTTOU
    // ignored, a background tool's change would go through and overwrite
    // the settings of whatever program has the terminal by then (a shell,
    // an editor). Both calls are safe in a signal handler.
    const int saved_errno = errno;
    // TCSANOW: after a hang-up there is no one to drain output for.
    if (tcgetpgrp(terminal_fd) == getpgrp()) tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
    errno = saved_errno;
}

void set_control_routine(control_handler_routine r) { routine.store(r); }
control_handler_routine control_routine() { return routine.load(); }

int control_wake_descriptor() { return wake_pipe[0]; }

bool take_control_wake() {
    if (wake_pipe[0] < 0) return false;
    bool any = false;
    char bytes[64];
    ssize_t n;
    while ((n = read(wake_pipe[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
        any = any || n > 0;
    return any;
}

bool termination_pending() { return pending_signal != 0; }

bool hold_end() {
    // A close or shutdown lets a backup be made within its grace; Ctrl+C
    // and Ctrl+\ never wait.
    if (held_signal != 0 || watchdog_expired != 0 || grace_over()) return false;
    end_held = 1;
    return true;
}

bool end_requested() { return held_signal != 0 || watchdog_expired != 0 || grace_over(); }

void release_end() {
    end_held = 0;
    if (held_signal != 0) end_by(held_signal);
    if (watchdog_expired != 0) end_by(pending_signal);
}

void end_if_termination_pending() {
    if (pending_signal != 0) end_by(pending_signal);
}

}  // namespace quillward::posix
