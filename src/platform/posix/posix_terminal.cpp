// Key input from a terminal on standard input, and the control events that
// signals stand for.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/posix_platform.h"
#include "platform/posix/process_signals.h"
#include "platform/posix/terminal_keys.h"

namespace quillward::posix {
namespace {

constexpr std::uint32_t enable_line_input = 0x0002;

// How long an end by a close or shutdown waits for the lines said before it.
constexpr std::uint32_t end_lines_wait_ms = 1000;
constexpr std::uint32_t enable_echo_input = 0x0004;

// A terminal whose settings the tool may change and read from: changing or
// reading a terminal from a background process group would stop the process.
bool foreground_terminal(int fd) { return fd >= 0 && isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

// Whether the process has a controlling terminal at all: one to type into,
// close or stop it from. After setsid, or in a service, it has none.
bool has_controlling_terminal() {
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A pipe or socket: something may still come through it until its writers
// have all gone.
bool is_stream(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

constexpr short hang_up_events = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

bool hung_up(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & hang_up_events) != 0;
}

input_record key_record(const key_event& e) {
    input_record r;
    r.type = input_event_type::key;
    r.key = e;
    return r;
}

}  // namespace

bool posix_platform::get_console_mode(handle h, std::uint32_t& mode) {
    const int fd = fd_of(h);
    termios settings{};
    if (!foreground_terminal(fd) || tcgetattr(fd, &settings) != 0) return false;
    mode = 0;
    if (settings.c_lflag & ISIG) mode |= enable_processed_input;
    if (settings.c_lflag & ICANON) mode |= enable_line_input;
    if (settings.c_lflag & ECHO) mode |= enable_echo_input;
    return true;
}

bool posix_platform::set_console_mode(handle h, std::uint32_t mode) {
    const int fd = fd_of(h);
    termios settings{};
    if (!foreground_terminal(fd) || tcgetattr(fd, &settings) != 0) return false;
    remember_terminal(fd, settings);
    // Key events are read one by one whatever the line and echo bits say
    // (they govern cooked reads, which the tool never makes), so the terminal
    // always hands over each byte at once, unechoed, without waiting.
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN));
    if (mode & enable_processed_input) {
        settings.c_lflag |= ISIG;  // Ctrl+C and Ctrl+\ stay signals
    } else {
        settings.c_lflag &= static_cast<tcflag_t>(~ISIG);
    }
    // Enter arrives as CR, and Ctrl+S, Ctrl+Q and Ctrl+Z as the keys they are
    // on a Windows console.
    settings.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

void posix_platform::take_terminal_input(int fd) {
    const bool had_leftover = !pending_bytes_.empty();
    bool got_new = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0) break;
        unsigned char bytes[256];
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending_bytes_.insert(pending_bytes_.end(), bytes, bytes + n);
        got_new = true;
        if (pending_bytes_.size() >= 4096) break;
    }
    if (pending_bytes_.empty()) return;
    // An unfinished sequence gets one poll's grace to be completed; after
    // that (or when far too long), its bytes are taken for what they are.
    const bool flush = (had_leftover && !got_new) || pending_bytes_.size() >= 4096;
    std::vector<key_event> keys;
    std::size_t used = decode_terminal_keys(pending_bytes_, flush, keys);
    pending_bytes_.erase(pending_bytes_.begin(),
                         pending_bytes_.begin() + static_cast<std::ptrdiff_t>(used));
    for (key_event down : keys) {
        input_.push_back(key_record(down));
        key_event up = down;
        up.key_down = false;
        input_.push_back(key_record(up));
    }
}

bool posix_platform::peek_console_input(handle h, input_record& record, std::uint32_t& count) {
    const int fd = fd_of(h);
    if (fd < 0 || !isatty(fd)) return false;
    count = 0;
    if (input_.empty() && tcgetpgrp(fd) == getpgrp()) take_terminal_input(fd);
    if (input_.empty()) return true;
    record = input_.front();
    count = 1;
    return true;
}

bool posix_platform::read_console_input(handle h, input_record& record, std::uint32_t& count) {
    const int fd = fd_of(h);
    if (fd < 0 || !isatty(fd)) return false;
    count = 0;
    if (input_.empty()) return true;
    record = input_.front();
    input_.pop_front();
    count = 1;
    return true;
}

bool posix_platform::set_console_ctrl_handler(control_handler_routine routine, bool add) {
    if (add) {
        set_control_routine(routine);
        return true;
    }
    if (control_routine() != routine || routine == nullptr) return false;
    set_control_routine(nullptr);
    return true;
}

input_wait_result posix_platform::wait_for_console_input(handle input, std::uint32_t timeout_ms) {
    // A handled close or shutdown ends the process here, once the wait that
    // saw it has made its check, and once the lines said before it are out
    // (for a moment: the terminal may be gone with its hang-up).
    if (termination_pending()) let_the_worker_finish(end_lines_wait_ms);
    end_if_termination_pending();
    const int fd = fd_of(input);
    // Records taken from the terminal and not read yet, or the start of an
    // escape sequence that the next check completes or takes as it is.
    if (fd >= 0 && (!input_.empty() || !pending_bytes_.empty()) && isatty(fd)) return {0, true};

    pollfd watched[2] = {{control_wake_descriptor(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = watched[0].fd >= 0 ? 1 : 0;
    // Only a terminal the checks may read from: a file or /dev/null always
    // polls readable, and a background process group must not read.
    std::uint32_t block_ms = timeout_ms;
    if (fd >= 0 && isatty(fd)) {
        if (foreground_terminal(fd)) {
            watched[count++] = {fd, POLLIN, 0};
        } else if (block_ms > 1000) {
            block_ms = 1000;  // looks again once a second whether it came forward
        }
    } else if (fd >= 0 && !input_hang_up_seen_ && is_stream(fd)) {
        // A pipe is watched for its hang-up alone (whatever it holds is no
        // key), once: after that it would wake every wait.
        watched[count++] = {fd, POLLRDHUP, 0};
    }
    const std::int64_t start = static_cast<std::int64_t>(monotonic_ms());
    for (;;) {
        const std::int64_t passed = static_cast<std::int64_t>(monotonic_ms()) - start;
        const std::int64_t left = passed < block_ms ? block_ms - passed : 0;
        const int ready = poll(watched, count, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;  // a handled signal also fills the pipe
        if (ready <= 0) {
            if (ready < 0 && left > 0) {
                const timespec rest{static_cast<time_t>(left / 1000),
                                    static_cast<long>(left % 1000) * 1000000L};
                nanosleep(&rest, nullptr);  // never a busy loop
            }
            break;
        }
        bool woken = false;
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == control_wake_descriptor()) {
                woken = take_control_wake() || woken;
            } else {
                // Input, or a hang-up that the check will meet; a pipe's
                // hang-up is its end, which a wait for a key looks at.
                if (!isatty(fd) && (watched[i].revents & hang_up_events) != 0)
                    input_hang_up_seen_ = true;
                woken = true;
            }
        }
        if (!woken) continue;
        const std::int64_t elapsed = static_cast<std::int64_t>(monotonic_ms()) - start;
        return {static_cast<std::uint32_t>(elapsed < timeout_ms ? elapsed : timeout_ms), true};
    }
    // A shortened block ends as a wake with nothing to judge.
    if (block_ms < timeout_ms) return {block_ms, true};
    return {timeout_ms, false};
}

bool posix_platform::key_input_ended(handle input) {
    const int fd = fd_of(input);
    if (fd < 0) return true;  // closed when the tool started
    // Keys are read only from the controlling terminal, which a background
    // job may be brought to the foreground of; any other terminal never
    // gives one.
    if (isatty(fd)) return tcgetpgrp(fd) < 0;
    if (!has_controlling_terminal()) return true;
    struct stat status {};
    if (fstat(fd, &status) != 0) return true;
    if (S_ISREG(status.st_mode)) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        return at < 0 || at >= status.st_size;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return hung_up(fd);
    return true;  // the null device, another device that is no terminal, a folder
}

std::uint32_t posix_platform::map_virtual_key(std::uint32_t code, std::uint32_t map_type) {
    return us_map_virtual_key(code, map_type);
}

}  // namespace quillward::posix
