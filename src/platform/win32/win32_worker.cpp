// The worker thread the console's writer runs on: a thread that sleeps on an
// auto-reset event until woken. A write it makes may be held back by the
// console (a selection in the classic console holds every write until it
// ends); only this thread waits for it then.
#include "platform/win32/win32_platform.h"

namespace quillward::win32 {

namespace {

// Room for the renderer's cells and the console calls below it; reserved,
// not committed.
constexpr SIZE_T worker_stack_bytes = 256 * 1024;

}  // namespace

bool win32_platform::start_worker(std::function<void()> work) {
    if (worker_wake_ != nullptr || !work) return false;
    worker_wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (worker_wake_ == nullptr) return false;
    worker_work_ = std::move(work);
    const HANDLE thread = CreateThread(nullptr, worker_stack_bytes, &win32_platform::run_worker,
                                       this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        CloseHandle(worker_wake_);
        worker_wake_ = nullptr;
        worker_work_ = nullptr;
        return false;
    }
    CloseHandle(thread);  // it runs on; nothing waits for its end
    return true;
}

DWORD WINAPI win32_platform::run_worker(LPVOID self) {
    auto& os = *static_cast<win32_platform*>(self);
    for (;;) {
        // A wake while the work ran left the event set: it runs once more.
        if (WaitForSingleObject(os.worker_wake_, INFINITE) != WAIT_OBJECT_0) Sleep(50);
        os.worker_work_();
    }
}

void win32_platform::wake_worker() {
    if (worker_wake_ != nullptr) SetEvent(worker_wake_);
}

}  // namespace quillward::win32
