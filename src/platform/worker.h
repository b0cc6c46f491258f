// A thread of the tool's own, for the console's writes.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// A thread of the tool's own, for the console's writes. No member throws.
class worker {
public:
    virtual ~worker() = default;

    /// Starts a thread of the process's own that runs `work` after each
    /// `wake_worker` and otherwise sleeps, at no cost while idle. A wake that
    /// comes while `work` runs makes it run once more after it returns;
    /// several wakes before it runs make one run; none is lost. Signals and
    /// console control events never run on it. One worker per process; it
    /// lives until the process ends, and the process may end while `work` is
    /// held up in a system call. False, starting nothing, when no thread can
    /// be made.
    virtual bool start_worker(std::function<void()> work) = 0;

    /// Makes the worker started by `start_worker` run its work. Never waits,
    /// whatever the worker is doing (held up in a write the console keeps
    /// back included).
    virtual void wake_worker() = 0;
};

}  // namespace quillward
