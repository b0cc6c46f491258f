#include "platform/posix/game_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillward::posix {
namespace {

// The system's own limit for a process's kept name (TASK_COMM_LEN - 1).
constexpr std::size_t kept_name_length = 15;

// Reads a small file of /proc whole into `text`; its length, or -1.
ssize_t read_small(int at, const char* path, char* text, std::size_t room) {
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, text, room - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n >= 0) text[n] = '\0';
    return n;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // By the system call itself: the C library's wrapper is newer than the
    // oldest library the tool runs with.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The kept name of the process whose /proc folder is `entry` under `proc`.
bool kept_name(int proc, const char* entry, char (&name)[kept_name_length + 2]) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/comm", entry);
    const ssize_t n = read_small(proc, path, name, sizeof name);
    if (n <= 0) return false;
    if (name[n - 1] == '\n') name[n - 1] = '\0';
    return true;
}

}  // namespace

process_status status_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char text[512];
    if (read_small(AT_FDCWD, path, text, sizeof text) <= 0) return {};
    // "pid (name) state ppid ...": the name may hold any character, ')' too.
    const char* after_name = std::strrchr(text, ')');
    if (after_name == nullptr || after_name[1] != ' ' || after_name[2] == '\0') return {};
    process_status status{.known = true, .zombie = after_name[2] == 'Z'};
    // The start time is the 22nd field, the 20th after the name.
    const char* field = after_name + 2;
    for (int skipped = 0; skipped < 19 && field != nullptr; ++skipped) {
        field = std::strchr(field, ' ');
        if (field != nullptr) ++field;
    }
    if (field != nullptr) status.start_time = std::strtoull(field, nullptr, 10);
    return status;
}

bool held_process::hold(pid_t pid) {
    drop();
    if (pid <= 0) return false;
    pid_ = pid;
    pidfd_ = open_pidfd(pid);
    const process_status status = status_of(pid);
    start_time_ = status.start_time;
    if (pidfd_ >= 0) return running();
    return status.known && !status.zombie;
}

void held_process::drop() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = 0;
    start_time_ = 0;
}

bool held_process::running() const {
    if (pid_ == 0) return false;
    if (pidfd_ >= 0) {
        // Readable once the process has ended, collected or not.
        pollfd p{pidfd_, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        return ready == 0;
    }
    if (::kill(pid_, 0) != 0 && errno != EPERM) return false;
    const process_status status = status_of(pid_);
    if (!status.known) return true;  // /proc cannot tell: as kill says
    return !status.zombie && (start_time_ == 0 || status.start_time == start_time_);
}

bool name_is_one_of(const char* name, std::span<const char* const> programs) {
    const std::size_t length = std::strlen(name);
    for (const char* program : programs) {
        const std::size_t wanted = std::min(std::strlen(program), kept_name_length);
        if (wanted != length) continue;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) same = lower(name[i]) == lower(program[i]);
        if (same) return true;
    }
    return false;
}

bool runs_program(pid_t pid, std::span<const char* const> programs) {
    if (pid <= 0) return false;
    char entry[16];
    std::snprintf(entry, sizeof entry, "%d", static_cast<int>(pid));
    char name[kept_name_length + 2];
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    const bool named = kept_name(proc, entry, name) && name_is_one_of(name, programs);
    ::close(proc);
    if (!named) return false;
    const process_status status = status_of(pid);
    return status.known && !status.zombie;
}

pid_t find_process_of(std::span<const char* const> programs) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const pid_t self = ::getpid();
    pid_t found = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char name[kept_name_length + 2];
        if (!kept_name(::dirfd(proc), entry->d_name, name) || !name_is_one_of(name, programs))
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) continue;
        const process_status status = status_of(pid);
        if (status.known && !status.zombie) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

}  // namespace quillward::posix

namespace quillward::posix {
namespace {

// How long after a process was made the system's processes are still
// looked at for a game among them, and how often at most.
constexpr std::uint64_t names_settle_ms = 10'000;
constexpr std::uint64_t look_every_ms = 1000;

// The id the system gave last in this process-id namespace (the fifth field
// of /proc/loadavg); -1 when it cannot be read.
long last_process_made() {
    char text[128];
    if (read_small(AT_FDCWD, "/proc/loadavg", text, sizeof text) <= 0) return -1;
    const char* last = std::strrchr(text, ' ');
    return last != nullptr ? std::strtol(last + 1, nullptr, 10) : -1;
}

}  // namespace

pid_t process_finder::find(std::span<const char* const> programs, std::uint64_t now_ms) {
    const long last = last_process_made();
    if (last < 0 || last != last_made_) {
        last_made_ = last;
        made_at_ms_ = now_ms;
    }
    const bool processes_made = last < 0 || now_ms - made_at_ms_ < names_settle_ms;
    const bool all_due = !looked_ || now_ms - all_looked_at_ms_ >= names_settle_ms;
    if (looked_ && (now_ms - looked_at_ms_ < look_every_ms || (!processes_made && !all_due)))
        return 0;
    looked_ = true;
    looked_at_ms_ = now_ms;
    if (all_due) all_looked_at_ms_ = now_ms;

    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const pid_t self = ::getpid();
    std::vector<seen> now_seen;
    now_seen.reserve(seen_.size() + 16);
    pid_t found = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        const auto earlier = std::lower_bound(seen_.begin(), seen_.end(), pid,
                                              [](const seen& s, pid_t p) { return s.pid < p; });
        const std::uint64_t since =
            earlier != seen_.end() && earlier->pid == pid ? earlier->since_ms : now_ms;
        now_seen.push_back({pid, since});
        if (found != 0 || pid == self || (!all_due && now_ms - since >= names_settle_ms)) continue;
        char name[kept_name_length + 2];
        if (!kept_name(::dirfd(proc), entry->d_name, name) || !name_is_one_of(name, programs))
            continue;
        const process_status status = status_of(pid);
        if (status.known && !status.zombie) found = pid;
    }
    ::closedir(proc);
    std::sort(now_seen.begin(), now_seen.end(),
              [](const seen& a, const seen& b) { return a.pid < b.pid; });
    seen_ = std::move(now_seen);
    return found;
}

}  // namespace quillward::posix
