// The fake's worker thread and a console that holds output back. The worker
// runs where the caller is, in virtual time: at once when woken, as a thread
// that is scheduled at once would; while the console holds output, when the
// hold ends, as a thread held up in its write would, the caller going on
// meanwhile. An output call the caller makes on its own thread during a hold
// blocks it instead, as it would block a real thread.
#include "support/fake_platform.h"

namespace quillward::testing {

void fake_platform::hold_output(std::int64_t from_ms, std::int64_t until_ms) {
    output_holds_.emplace_back(from_ms, until_ms);
}

std::optional<std::int64_t> fake_platform::output_held_until() const {
    const std::int64_t now = clock.elapsed_ms();
    std::optional<std::int64_t> until;
    // Holds that follow on from one another hold as one.
    for (bool longer = true; longer;) {
        longer = false;
        const std::int64_t at = until.value_or(now);
        for (const auto& [from, to] : output_holds_) {
            if (from <= at && at < to && to > until.value_or(now)) {
                until = to;
                longer = true;
            }
        }
    }
    return until;
}

void fake_platform::wait_while_output_held(handle h) {
    if (worker_running_ || h != console_output_handle) return;
    const auto until = output_held_until();
    if (!until) return;
    output_calls_blocked.push_back(clock.elapsed_ms());
    clock.advance(*until - clock.elapsed_ms());
}

bool fake_platform::start_worker(std::function<void()> work) {
    if (!worker_available || worker_work_ || !work) return false;
    worker_work_ = std::move(work);
    return true;
}

void fake_platform::wake_worker() { run_worker_when_free(); }

void fake_platform::run_worker_when_free() {
    if (!worker_work_) return;
    if (worker_running_) {
        worker_again_ = true;
        return;
    }
    if (worker_deferred_) return;  // the run at the hold's end takes this wake too
    if (const auto until = output_held_until()) {
        worker_deferred_ = true;
        ++worker_runs_held;
        clock.at(*until, [this] {
            worker_deferred_ = false;
            run_worker_when_free();
        });
        return;
    }
    worker_running_ = true;
    do {
        worker_again_ = false;
        ++worker_runs;
        worker_work_();
    } while (worker_again_);
    worker_running_ = false;
}

}  // namespace quillward::testing
