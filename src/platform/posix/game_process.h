// The game's process as Linux shows it: held from the moment it is found, so
// that its end is told even after the system has given its id to another
// process, and found by its program's name where no window names it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

namespace quillward::posix {

/// What /proc/<pid>/stat says of a process.
struct process_status {
    bool known = false;                 ///< the process exists and its status could be read
    bool zombie = false;                ///< it has ended; only its parent has not collected it
    unsigned long long start_time = 0;  ///< clock ticks after boot at which it started
};
process_status status_of(pid_t pid);

/// One process, held: by a pidfd, which goes on meaning that process after
/// its end, whatever the id comes to mean; where the kernel has no pidfds
/// (before Linux 5.3), by its id and start time, which no later process of
/// the same id shares.
class held_process {
public:
    held_process() = default;
    ~held_process() { drop(); }
    held_process(const held_process&) = delete;
    held_process& operator=(const held_process&) = delete;

    /// Holds `pid` from now on, dropping any process held before; true when
    /// a process of that id runs now (the hold then means it).
    bool hold(pid_t pid);
    void drop();

    /// The id held; 0 for none.
    pid_t pid() const { return pid_; }

    /// Whether the process held still runs: false once it has ended, as a
    /// zombie or collected, and false for a process that has taken its id
    /// since.
    bool running() const;

private:
    pid_t pid_ = 0;
    int pidfd_ = -1;
    unsigned long long start_time_ = 0;
};

/// True when `name` (a process's name as the system keeps it, cut to 15
/// characters) is one of `programs`, cut the same way, without regard to
/// the case of ASCII letters.
bool name_is_one_of(const char* name, std::span<const char* const> programs);

/// True when process `pid` runs one of `programs` (its kept name, as above),
/// and is no zombie.
bool runs_program(pid_t pid, std::span<const char* const> programs);

/// A process other than this one, no zombie, that runs one of `programs`;
/// 0 when none does. Cost: a read of each process's name in /proc.
pid_t find_process_of(std::span<const char* const> programs);

/// `find_process_of` asked often (ten times a second, while the tool waits
/// for a game it cannot see), at a fraction of its cost. A game that starts
/// is a new process, which takes its program's name within moments of its
/// start (at its exec, or when Wine names it): a look is made at most once a
/// second, only while the system makes processes, and reads the names of
/// the processes younger than ten seconds; every ten seconds, those of all.
class process_finder {
public:
    /// As `find_process_of`, or 0 without a look where none is due.
    pid_t find(std::span<const char* const> programs, std::uint64_t now_ms);

private:
    struct seen {
        pid_t pid;
        std::uint64_t since_ms;  ///< first seen
    };
    bool looked_ = false;
    std::uint64_t looked_at_ms_ = 0;
    std::uint64_t all_looked_at_ms_ = 0;
    long last_made_ = -1;           ///< the id the system gave last, as last read; -1: unknown
    std::uint64_t made_at_ms_ = 0;  ///< when that id was first read
    std::vector<seen> seen_;        ///< the processes of the last look, by id
};

}  // namespace quillward::posix
