#include "platform/posix/process_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillward::posix {
namespace {

using writer_state = platform::writer_state;

// Closes a descriptor when the scan returns, however it returns.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open flags of descriptor `name` of `pid`, from the "flags:" line of
// its fdinfo (octal); -1 when they cannot be read (the descriptor closed).
long open_flags(pid_t pid, const char* name) {
    char path[32 + sizeof dirent64::d_name];
    std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), name);
    const descriptor info{::open(path, O_RDONLY | O_CLOEXEC)};
    if (info.fd < 0) return -1;
    // "pos:", "flags:", "mnt_id:" come first; file kinds add lines after.
    char text[256];
    ssize_t length;
    do {
        length = ::read(info.fd, text, sizeof text - 1);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) return -1;
    text[length] = '\0';
    const char* line = std::strstr(text, "flags:");
    if (line == nullptr) return -1;
    line += std::strlen("flags:");
    while (*line == ' ' || *line == '\t') ++line;
    long flags = 0;
    int digits = 0;
    for (; *line >= '0' && *line <= '7' && digits < 12; ++line, ++digits)
        flags = flags * 8 + (*line - '0');
    return digits > 0 ? flags : -1;
}

bool opened_for_writing(long flags) {
    const long mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

}  // namespace

writer_state process_writes(pid_t pid, const char* path) {
    if (pid <= 0 || path == nullptr) return writer_state::unknown;
    char folder[32];
    std::snprintf(folder, sizeof folder, "/proc/%d/fd", static_cast<int>(pid));
    // Refused for another user's process (or one that made itself
    // undumpable), absent for a process of another PID namespace, one hidden
    // by hidepid, or one gone.
    const descriptor fds{::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fds.fd < 0) return writer_state::unknown;

    struct stat wanted {};
    if (::stat(path, &wanted) != 0)
        return errno == ENOENT || errno == ENOTDIR ? writer_state::not_writing
                                                   : writer_state::unknown;

    // Each entry is a descriptor's number, a link to what it is open on;
    // fstatat follows it to that file's device and inode without opening it.
    alignas(8) char entries[4096];
    for (;;) {
        const ssize_t length = ::getdents64(fds.fd, entries, sizeof entries);
        if (length == 0) return writer_state::not_writing;
        if (length < 0) return writer_state::unknown;  // the process ended while listed
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '0' || name[0] > '9') continue;  // "." and ".."
            struct stat open_file {};
            if (::fstatat(fds.fd, name, &open_file, 0) != 0) {
                // Closed since the listing: it holds nothing now. Any other
                // failure (access refused) leaves the answer untold.
                if (errno == ENOENT) continue;
                return writer_state::unknown;
            }
            if (!same_file(open_file, wanted)) continue;
            const long flags = open_flags(pid, name);
            if (flags < 0 || !opened_for_writing(flags)) continue;
            // The number may have been closed and reused between the two
            // looks: the flags count only if it still leads to the file.
            struct stat again {};
            if (::fstatat(fds.fd, name, &again, 0) == 0 && same_file(again, wanted))
                return writer_state::writing;
        }
    }
}

}  // namespace quillward::posix
