// A test-binary replacement of the global operator new and delete that counts
// allocations and can be armed to make them fail with std::bad_alloc, so
// tests can count the allocations an operation makes and drive its
// out-of-memory path.
//
// AddressSanitizer replaces operator new itself; under it the hook is compiled
// out: counts stay 0, guards never fail anything and `allocation_hook_active()`
// is false. Tests that rely on the hook should GTEST_SKIP() when it is false.
#pragma once

#include <cstdint>

namespace quillward::testing {

/// True when the replacement operator new is in this binary (false under
/// AddressSanitizer).
bool allocation_hook_active();

/// Allocations through any global operator new since the process started,
/// on every thread (including the ones a guard made fail).
std::uint64_t allocation_count();

/// Deallocations of a non-null pointer through any global operator delete.
std::uint64_t deallocation_count();

/// While alive, lets the next `fail_after` allocations on the thread that
/// made it succeed and makes every one after that fail: the throwing forms
/// of operator new throw std::bad_alloc, the nothrow forms return null.
/// Other threads are unaffected. Guards do not nest: a new guard replaces the
/// arming of the one before, and destroying either disarms the thread.
class allocation_failure_guard {
public:
    explicit allocation_failure_guard(std::uint64_t fail_after);
    ~allocation_failure_guard();
    allocation_failure_guard(const allocation_failure_guard&) = delete;
    allocation_failure_guard& operator=(const allocation_failure_guard&) = delete;

    /// Allocations this thread was refused while the guard was armed.
    std::uint64_t failures() const;
};

}  // namespace quillward::testing
