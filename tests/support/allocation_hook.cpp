/*
 * Replaces the global operator new and delete with counting forms built on malloc, aligned_alloc
 * and free. Requests for memory pass through admit, which counts them process-wide and then
 * consults the calling thread's arming; a guard only writes those thread-local variables. The
 * delete forms all end in release, whichever form of new made the block.
 */
#include "support/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLWARD_ALLOCATION_HOOK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This test is nested because a compiler without __has_feature could not parse the call inside the
// outer condition.
#define QUILLWARD_ALLOCATION_HOOK 0
#endif
#endif
#ifndef QUILLWARD_ALLOCATION_HOOK
#define QUILLWARD_ALLOCATION_HOOK 1
#endif

namespace quillward::testing {
namespace {

// Constant-initialised, so allocations made by static constructors before main are already
// counted.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> deallocations{0};

// Per thread, so a test's guard never fails the allocations of a thread it
// does not own. Plain integers: constant-initialised, so reading them inside
// operator new cannot itself allocate.
thread_local bool armed = false;
// Counts down while armed: with fail_after 2, two requests pass and leave 0, and the third is
// refused.
thread_local std::uint64_t allowed = 0;
// Outlives the disarming; only the next guard made on the thread resets it.
thread_local std::uint64_t refused = 0;

}  // namespace

bool allocation_hook_active() { return QUILLWARD_ALLOCATION_HOOK != 0; }
std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }
std::uint64_t deallocation_count() { return deallocations.load(std::memory_order_relaxed); }

allocation_failure_guard::allocation_failure_guard(std::uint64_t fail_after) {
    armed = QUILLWARD_ALLOCATION_HOOK != 0;
    allowed = fail_after;
    refused = 0;
}

allocation_failure_guard::~allocation_failure_guard() { armed = false; }

// Reads the calling thread's count, not state held in the guard, so call it on the thread that
// made the guard.
std::uint64_t allocation_failure_guard::failures() const { return refused; }

}  // namespace quillward::testing

#if QUILLWARD_ALLOCATION_HOOK

namespace {

using namespace quillward::testing;

// Counts the allocation and says whether it may go ahead.
bool admit() {
    // Relaxed order is enough because the counters publish no other memory.
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (!armed) return true;
    if (allowed > 0) {
        --allowed;
        return true;
    }
    ++refused;
    return false;
}

void* allocate(std::size_t size) noexcept {
    if (!admit()) return nullptr;
    // malloc(0) may return null, which the callers would take for a failure, so an empty request
    // asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (!admit()) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
    // With alignment 32, size 40 becomes (40 + 31) / 32 * 32 = 64, and size 0 becomes 32.
    return std::aligned_alloc(align, rounded);
}

// free accepts blocks from both malloc and aligned_alloc, so aligned and plain deletes can share
// this.
void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    deallocations.fetch_add(1, std::memory_order_relaxed);
    std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) {
    // Null means either a refusal by the guard or an exhausted malloc; both end in the same
    // exception.
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocate_aligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = allocate_aligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size is ignored, since free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#endif
