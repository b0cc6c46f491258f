/*
 * Tests a replaced operator new and delete: their running counts, and a guard that makes
 * allocations fail once an allowance is spent. Each test passes its pointers through `keep`, so
 * the allocations really happen. Results under a guard go into plain variables and are checked
 * after its scope ends.
 */
#include "support/allocation_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

namespace quillward::testing {
namespace {

// Pointers escape through here so the compiler cannot drop a new/delete pair.
void* volatile sink = nullptr;

template <typename T>
T* keep(T* p) {
    sink = p;
    return static_cast<T*>(sink);
}

class allocation_hook : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!allocation_hook_active()) GTEST_SKIP() << "operator new belongs to the sanitizer";
    }
};

TEST_F(allocation_hook, counts_every_form_of_new_and_delete) {
    struct alignas(64) wide {
        char bytes[64];
    };
    const auto allocated = allocation_count();
    const auto freed = deallocation_count();
    delete keep(new int(7));
    delete[] keep(new char[40]);
    ::operator delete(keep(::operator new(16, std::nothrow)));
    // Alignment 64 is above the usual default for new, which selects the overloads taking
    // std::align_val_t.
    delete keep(new wide);
    // The counts are running totals, so only the difference counts: int, char array, nothrow and
    // over-aligned make 4.
    EXPECT_EQ(allocation_count() - allocated, 4u);
    EXPECT_EQ(deallocation_count() - freed, 4u);
}

// Runs `action` under a guard and reports whether it threw bad_alloc; no
// assertion runs while the guard is armed, since reporting allocates.
struct guarded_outcome {
    int allowed_ok = 0;
    bool refused_threw = false;
    bool nothrow_null = false;
    std::uint64_t failures = 0;
};

TEST_F(allocation_hook, guard_fails_allocations_after_the_allowance) {
    guarded_outcome outcome;
    int* first = nullptr;
    {
        allocation_failure_guard guard(1);
        first = keep(new int(1));  // the one allowed
        try {
            keep(new int(2));
        } catch (const std::bad_alloc&) {
            outcome.refused_threw = true;
        }
        outcome.nothrow_null = keep(::operator new(8, std::nothrow)) == nullptr;
        // Read while the guard still exists: the throwing new and the nothrow one make 2 failures.
        outcome.failures = guard.failures();
    }
    ASSERT_NE(first, nullptr);
    delete first;
    EXPECT_TRUE(outcome.refused_threw);
    EXPECT_TRUE(outcome.nothrow_null);
    EXPECT_EQ(outcome.failures, 2u);
    // Disarmed with the guard gone.
    EXPECT_NO_THROW(delete keep(new int(3)));
}

TEST_F(allocation_hook, guard_leaves_other_threads_alone) {
    std::atomic<bool> go{false};
    bool other_allocated = false;
    // Started before the guard is armed, since creating a thread may itself allocate on this one.
    std::thread other([&] {
        while (!go.load()) std::this_thread::yield();
        int* p = keep(new int(5));
        other_allocated = p != nullptr;
        delete p;
    });
    bool own_refused = false;
    {
        allocation_failure_guard guard(0);
        go.store(true);
        // Joining inside the scope keeps the other thread's allocation under the armed guard, and
        // makes the plain bool safe to read afterwards.
        other.join();
        own_refused = keep(::operator new(4, std::nothrow)) == nullptr;
    }
    EXPECT_TRUE(other_allocated);
    EXPECT_TRUE(own_refused);
}

}  // namespace
}  // namespace quillward::testing
