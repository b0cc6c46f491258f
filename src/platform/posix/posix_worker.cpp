// The worker thread the console's writer runs on: a detached thread that
// sleeps on a semaphore until woken. It takes no signal, so that every
// signal's handler still runs on the main thread, between two of its steps.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/posix_platform.h"

namespace quillward::posix {

bool posix_platform::start_worker(std::function<void()> work) {
    if (worker_started_ || !work) return false;
    if (sem_init(&worker_wake_, 0, 0) != 0) return false;
    worker_work_ = std::move(work);

    // The thread inherits the creator's signal mask: every signal blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    bool made = pthread_attr_init(&attributes) == 0;
    if (made) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        made = pthread_create(&thread, &attributes, &posix_platform::run_worker, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (!made) {
        sem_destroy(&worker_wake_);
        worker_work_ = nullptr;
        return false;
    }
    worker_started_ = true;
    return true;
}

void* posix_platform::run_worker(void* self) {
    auto& os = *static_cast<posix_platform*>(self);
    for (;;) {
        while (sem_wait(&os.worker_wake_) != 0 && errno == EINTR) {
        }
        // Cleared before the work looks at anything: a wake that comes from
        // here on posts again, and the work runs once more. The clear is a
        // read-modify-write that acquires: a wake whose exchange found the
        // flag still set (and so posted nothing) wrote it before this, and
        // what that waker queued is then seen by the work. A plain store
        // followed by the work's loads could take an old queue with the wake
        // lost, which only x86-64's ordering forbids.
        os.worker_woken_.exchange(false, std::memory_order_acq_rel);
        os.worker_busy_.store(true);
        os.worker_work_();
        os.worker_busy_.store(false);
    }
    return nullptr;
}

void posix_platform::wake_worker() {
    if (!worker_started_) return;
    // One post at a time: a worker held up for days in a write is woken once,
    // however many lines wait, and the count can never overflow.
    if (!worker_woken_.exchange(true, std::memory_order_acq_rel)) sem_post(&worker_wake_);
}

}  // namespace quillward::posix

namespace quillward::posix {

void posix_platform::let_the_worker_finish(std::uint32_t limit_ms) {
    if (!worker_started_) return;
    for (std::uint32_t waited = 0;
         (worker_woken_.load() || worker_busy_.load()) && waited < limit_ms; waited += 10) {
        const timespec slice{0, 10'000'000};
        nanosleep(&slice, nullptr);
    }
}

}  // namespace quillward::posix
