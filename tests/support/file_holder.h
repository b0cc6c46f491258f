// A child process that holds a file open (POSIX only): a stand-in for a game
// in the middle of writing its save, for the backend's look at another
// process's open files.
#pragma once
#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quillward::testing {

class file_holder {
public:
    /// Forks a child that opens `extra_descriptors` other files (/dev/null),
    /// then `path` with `flags` (none when `flags` is -1), and holds them
    /// until the holder is destroyed. `ready()` tells whether it got there.
    file_holder(const std::string& path, int flags, int extra_descriptors = 0) {
        int ready_pipe[2], release_pipe[2];
        if (pipe(ready_pipe) != 0) return;
        if (pipe(release_pipe) != 0) {
            close(ready_pipe[0]);
            close(ready_pipe[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready_pipe[0]);
            close(release_pipe[1]);
            for (int i = 0; i < extra_descriptors; ++i) {
                if (open("/dev/null", O_RDWR) < 0) _exit(2);
            }
            if (flags != -1 && open(path.c_str(), flags, 0644) < 0) _exit(3);
            const char yes = 'y';
            if (write(ready_pipe[1], &yes, 1) != 1) _exit(4);
            char byte = 0;
            while (read(release_pipe[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready_pipe[1]);
        close(release_pipe[0]);
        release_fd_ = release_pipe[1];
        char byte = 0;
        ready_ = pid_ > 0 && read(ready_pipe[0], &byte, 1) == 1;
        close(ready_pipe[0]);
    }
    ~file_holder() { release(); }
    file_holder(const file_holder&) = delete;
    file_holder& operator=(const file_holder&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    /// Lets the child close everything and end; waits for it.
    void release() {
        if (release_fd_ >= 0) close(release_fd_);
        release_fd_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool ready_ = false;
};

}  // namespace quillward::testing

#endif
