// Waits, key checks, the input pump and the control handler, on the fake
// platform's virtual clock.
#include "console/key_input.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"

namespace quillward {
namespace {

using testing::fake_platform;
using testing::make_key_event;

struct wait_never_ended : std::runtime_error {
    wait_never_ended() : std::runtime_error("the wait ran past its guard") {}
};

class key_input_test : public ::testing::Test {
protected:
    key_input_test() {
        // As in the tool, the title line has obtained the handles (and
        // switched processed input on) before the first wait.
        console.standard_handle(true);
        fake.calls.clear();
    }

    ~key_input_test() override {
        for (const auto& call : fake.calls)
            EXPECT_NE(call.what, "ReadConsoleInputA blocked") << "at " << call.at_ms << " ms";
    }

    /// The virtual times of the key checks: one per pump, however many
    /// records it reads.
    std::vector<std::int64_t> check_times() const {
        std::vector<std::int64_t> times;
        bool in_pump = false;
        for (const auto& call : fake.calls) {
            const bool peek = call.what.starts_with("PeekConsoleInputA");
            const bool read = call.what.starts_with("ReadConsoleInputA");
            if (peek && !in_pump) times.push_back(call.at_ms);
            in_pump = peek || read;
        }
        return times;
    }

    std::vector<std::uint32_t> sleeps() const { return numbers_of("sleep "); }

    /// The timeouts of the blocking waits for console input.
    std::vector<std::uint32_t> waits() const { return numbers_of("wait "); }

    std::vector<std::uint32_t> numbers_of(std::string_view prefix) const {
        std::vector<std::uint32_t> out;
        for (const auto& call : fake.calls_starting(prefix))
            out.push_back(static_cast<std::uint32_t>(std::stoul(call.what.substr(prefix.size()))));
        return out;
    }

    std::int64_t now() const { return fake.clock.elapsed_ms(); }

    /// Makes a wait that would never end fail the test instead of hanging.
    void guard_at(std::int64_t elapsed_ms) {
        fake.clock.at(elapsed_ms, [] { throw wait_never_ended(); });
    }

    void queue(const key_event& event) { fake.input.queue.push_back(testing::key_record(event)); }

    fake_platform fake;
    console_output console{fake, fake, fake};
    key_input keys{fake, fake, fake, console};
};

// ---- timing ------------------------------------------------------------------

// The checks of a timed wait fall at 0, 50, 100, ... ms, the last one before
// the final 51 to 100 ms. A check sees what arrived up to its moment; what a
// script brings at the wait's first moment comes after the check at 0.
std::int64_t check_that_sees(std::int64_t key_at) {
    return key_at == 0 ? 50 : (key_at + 49) / 50 * 50;
}

struct timed_wait_case {
    std::int32_t duration;
    std::int64_t last_check;
};
std::string name_of(const timed_wait_case& c) { return std::to_string(c.duration) + "_ms"; }
void PrintTo(const timed_wait_case& c, std::ostream* os) { *os << name_of(c); }

class timed_wait_test : public key_input_test,
                        public ::testing::WithParamInterface<timed_wait_case> {};

TEST_P(timed_wait_test, runs_its_length_in_one_block_when_nothing_comes) {
    const auto [duration, last_check] = GetParam();
    keys.interruptible_wait(duration);

    EXPECT_EQ(now(), duration);
    EXPECT_TRUE(check_times().empty());  // no check had anything to judge
    EXPECT_EQ(waits(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(duration)});
    EXPECT_TRUE(sleeps().empty());
}

// Every millisecond of the wait: a key ends it at the first check at or
// after the key, or, after the last check, is left for the next wait's first.
TEST_P(timed_wait_test, key_at_any_moment_ends_it_at_the_next_check_or_is_left) {
    const auto [duration, last_check] = GetParam();
    for (std::int64_t key_at = 0; key_at < duration; ++key_at) {
        SCOPED_TRACE("key at " + std::to_string(key_at));
        fake.calls.clear();
        const std::int64_t start = now();
        tap_key_at(fake, start + key_at, "a");
        keys.interruptible_wait(duration);

        const std::int64_t check = check_that_sees(key_at);
        if (check <= last_check) {
            ASSERT_EQ(now(), start + check);
            ASSERT_EQ(check_times(), std::vector<std::int64_t>{start + check});
            continue;
        }
        ASSERT_EQ(now(), start + duration);
        ASSERT_TRUE(check_times().empty());
        fake.calls.clear();
        keys.interruptible_wait(100);
        ASSERT_EQ(now(), start + duration);
        ASSERT_EQ(check_times(), std::vector<std::int64_t>{start + duration});
    }
}

INSTANTIATE_TEST_SUITE_P(durations, timed_wait_test,
                         ::testing::Values(timed_wait_case{100, 0}, timed_wait_case{101, 50},
                                           timed_wait_case{149, 50}, timed_wait_case{150, 50},
                                           timed_wait_case{151, 100}, timed_wait_case{1000, 900},
                                           timed_wait_case{3000, 2900}),
                         [](const auto& info) { return name_of(info.param); });

TEST_F(key_input_test, wait_for_a_key_ends_at_the_check_after_the_key) {
    struct key_case {
        std::int64_t key_at, ends_at;
    };
    // The last one comes after hours with nothing, through many blocks.
    const key_case cases[] = {
        {230, 250}, {250, 250}, {0, 50}, {3 * 3600'000 + 1, 3 * 3600'000 + 50}};
    for (const auto [key_at, ends_at] : cases) {
        SCOPED_TRACE(key_at);
        fake.calls.clear();
        const std::int64_t start = now();
        tap_key_at(fake, start + key_at, "a");
        keys.interruptible_wait(-1);

        EXPECT_EQ(now(), start + ends_at);
        EXPECT_EQ(check_times(), std::vector<std::int64_t>{start + ends_at});
    }
    // Blocks of a minute while nothing comes: a wake-up a minute.
    EXPECT_EQ(waits().size(), 3u * 60 + 1);
}

TEST_F(key_input_test, wait_for_a_key_returns_at_once_for_a_key_typed_before_it) {
    tap_key_at(fake, 0, "enter");
    fake.clock.advance(0);  // the key arrives before the wait begins
    keys.interruptible_wait(-1);

    EXPECT_EQ(now(), 0);
    EXPECT_TRUE(sleeps().empty());

    // A press recorded without any input or control event is seen as well.
    keys.record_key_press();
    keys.interruptible_wait(-1);
    keys.record_key_press();
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 0);
}

TEST_F(key_input_test, short_and_negative_durations_read_no_input) {
    struct short_case {
        std::int32_t duration;
        std::vector<std::uint32_t> sleeps;
    };
    const short_case cases[] = {{0, {0}},   {50, {50}},
                                {99, {99}}, {-2, {}},
                                {-5, {}},   {std::numeric_limits<std::int32_t>::min(), {}}};
    for (const auto& [duration, expected_sleeps] : cases) {
        SCOPED_TRACE(duration);
        fake.calls.clear();
        const std::int64_t start = now();
        tap_key_at(fake, start + 1, "a");
        keys.interruptible_wait(duration);

        EXPECT_EQ(sleeps(), expected_sleeps);
        EXPECT_TRUE(check_times().empty());
        EXPECT_TRUE(fake.calls_starting("SetConsoleCtrlHandler").empty());
        fake.input.queue.clear();
    }
}

// ---- a key press ending a wait -------------------------------------------------

TEST_F(key_input_test, key_ends_the_wait_at_the_next_check) {
    tap_key_at(fake, 420, "a");
    keys.interruptible_wait(1000);

    EXPECT_EQ(now(), 450);
    EXPECT_EQ(check_times(), std::vector<std::int64_t>{450});

    // The press was used up: the next wait runs its full length.
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1450);
}

TEST_F(key_input_test, key_after_the_last_check_is_left_for_the_next_wait) {
    struct carry_case {
        std::int32_t first, key_at, second;
    };
    const carry_case cases[] = {{1000, 950, 1000}, {1000, 901, -1}, {100, 60, 100}, {100, 1, 3000}};
    for (const auto& [first, key_at, second] : cases) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
        const std::int64_t start = now();
        tap_key_at(fake, start + key_at, "a");
        keys.interruptible_wait(first);
        ASSERT_EQ(now(), start + first);

        fake.calls.clear();
        keys.interruptible_wait(second);
        EXPECT_EQ(now(), start + first);
        EXPECT_TRUE(sleeps().empty());
        EXPECT_EQ(check_times().size(), 1u);
    }
}

TEST_F(key_input_test, plain_sleep_leaves_a_key_for_the_next_check) {
    tap_key_at(fake, 20, "a");
    keys.interruptible_wait(50);
    tap_key_at(fake, 60, "b");
    keys.interruptible_wait(0);
    keys.interruptible_wait(50);
    ASSERT_EQ(now(), 100);

    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 100);
    // Both keys went into the one check, which counts one press.
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1100);
}

TEST_F(key_input_test, release_of_an_earlier_press_never_counts) {
    // The Enter that started the tool: only its release reaches the console.
    queue(make_key_event("enter", false));
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1000);
}

TEST_F(key_input_test, each_check_reports_at_most_one_press) {
    // Auto-repeat as five records of one, or one record of five.
    key_event five = make_key_event("a");
    five.repeat_count = 5;
    for (int i = 0; i < 5; ++i) queue(make_key_event("a"));
    queue(five);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 0);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1000);
}

TEST_F(key_input_test, held_key_ends_one_wait_per_check) {
    for (std::int64_t at : {1010, 1060, 1110})
        testing::queue_input_at(fake, at, testing::key_record(make_key_event("a")));
    fake.clock.advance(1000);
    for (std::int64_t end : {1050, 1100, 1150}) {
        keys.interruptible_wait(1000);
        EXPECT_EQ(now(), end);
    }
}

TEST_F(key_input_test, key_down_with_no_repeats_is_dropped) {
    key_event none = make_key_event("a");
    none.repeat_count = 0;
    queue(none);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1000);
    EXPECT_TRUE(fake.input.queue.empty());
}

TEST_F(key_input_test, other_records_never_end_a_wait) {
    for (const input_record& noise : {testing::mouse_record(), testing::window_buffer_size_record(),
                                      testing::menu_record(), testing::focus_record()}) {
        testing::queue_input_at(fake, 10, noise);
    }
    testing::queue_input_at(fake, 10, testing::key_record(make_key_event("a", false)));
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1000);
    EXPECT_TRUE(fake.input.queue.empty());
    EXPECT_EQ(check_times(), std::vector<std::int64_t>{50});  // judged, and the wait went on
}

TEST_F(key_input_test, input_at_a_check_moment_is_judged_at_that_moment) {
    // Several records at 450, the key's release last: all are there for the
    // check at 450, and nothing is left to wake the next wait.
    testing::queue_input_at(fake, 450, testing::mouse_record());
    tap_key_at(fake, 450, "a");
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 450);
    EXPECT_TRUE(fake.input.queue.empty());
    fake.calls.clear();
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1450);
    EXPECT_TRUE(check_times().empty());
}

TEST_F(key_input_test, pump_reads_past_noise_to_a_key) {
    fake.input.queue.push_back(testing::mouse_record());
    fake.input.queue.push_back(testing::focus_record());
    queue(make_key_event("a"));
    fake.input.queue.push_back(testing::window_buffer_size_record());
    EXPECT_TRUE(keys.consume_key_press());
    EXPECT_TRUE(fake.input.queue.empty());
    EXPECT_FALSE(keys.consume_key_press());
}

TEST_F(key_input_test, failing_read_ends_the_drain_without_counting) {
    queue(make_key_event("a"));
    fake.input.fail_reads = true;
    keys.interruptible_wait(100);
    EXPECT_EQ(now(), 100);
    EXPECT_EQ(fake.calls_starting("ReadConsoleInputA").size(), 1u);

    fake.input.fail_reads = false;
    keys.interruptible_wait(100);
    EXPECT_EQ(now(), 100);
}

// ---- Alt with the numeric pad, through the pump ----------------------------------

TEST_F(key_input_test, alt_composition_counts_once_at_the_release_of_alt) {
    const std::uint32_t alt = control_key::left_alt_pressed;
    testing::queue_input_at(fake, 10, testing::key_record(make_key_event("alt", true, alt)));
    for (const char* digit : {"pad 6", "pad 4"}) {
        testing::queue_input_at(fake, 10, testing::key_record(make_key_event(digit, true, alt)));
        testing::queue_input_at(fake, 10, testing::key_record(make_key_event(digit, false, alt)));
    }
    key_event release = make_key_event("alt", false);
    release.ascii_char = 64;  // the console hands over the composed '@' here
    testing::queue_input_at(fake, 210, testing::key_record(release));

    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 250);
    EXPECT_EQ(keys.alt_numpad_value, 0u);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 1250);
}

// ---- the control handler ------------------------------------------------------

TEST_F(key_input_test, handler_is_installed_once_at_the_start_of_the_first_checked_wait) {
    keys.interruptible_wait(50);
    EXPECT_TRUE(fake.calls_starting("SetConsoleCtrlHandler").empty());

    tap_key_at(fake, 170, "a");
    keys.interruptible_wait(100);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 200);
    EXPECT_TRUE(keys.control_handler_installed);
    ASSERT_EQ(fake.calls_starting("SetConsoleCtrlHandler add").size(), 1u);
    ASSERT_EQ(fake.calls_starting("atexit").size(), 1u);
    ASSERT_EQ(fake.input.handlers.size(), 1u);

    // The removal is registered first, and both come before the wait blocks
    // and before any input is read.
    std::vector<std::string> order;
    for (const auto& call : fake.calls)
        if (call.what == "atexit" || call.what.starts_with("SetConsoleCtrlHandler") ||
            call.what.starts_with("PeekConsoleInputA") || call.what.starts_with("wait "))
            order.push_back(call.what);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "atexit");
    EXPECT_EQ(order[1], "SetConsoleCtrlHandler add");
    EXPECT_EQ(order[2], "wait 100");
    EXPECT_TRUE(order.back().starts_with("PeekConsoleInputA"));

    EXPECT_TRUE(fake.run_exit_hooks());
    EXPECT_EQ(fake.calls_starting("SetConsoleCtrlHandler remove").size(), 1u);
    EXPECT_TRUE(fake.input.handlers.empty());
}

TEST_F(key_input_test, close_early_in_the_first_wait_is_the_handlers) {
    // No check comes before the close, yet the handler is in place.
    control_event_at(fake, 20, control_event::close);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 50);
    EXPECT_FALSE(fake.input.ended_by_control_event.has_value());
}

TEST_F(key_input_test, handler_is_installed_when_input_is_no_console) {
    fake.input_is_console = false;
    keys.interruptible_wait(100);
    EXPECT_EQ(fake.input.handlers.size(), 1u);
}

TEST(console_control_handler, counts_close_logoff_and_shutdown_only) {
    struct type_case {
        std::uint32_t type;
        bool handled;
    };
    const type_case cases[] = {{control_event::ctrl_c, false},
                               {control_event::ctrl_break, false},
                               {control_event::close, true},
                               {3, false},
                               {4, false},
                               {control_event::logoff, true},
                               {control_event::shutdown, true},
                               {7, false},
                               {32 + 2, false},
                               {64 + 6, false},
                               {0xFFFFFFFF, false}};
    fake_platform fake;
    console_output console(fake, fake, fake);
    key_input keys(fake, fake, fake, console);
    keys.pump_console_input();
    for (const auto& [type, handled] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(key_input::console_control_handler(type), handled);
        EXPECT_EQ(keys.consume_key_press(), handled);
    }
}

TEST_F(key_input_test, close_logoff_and_shutdown_end_a_wait_from_another_thread) {
    for (std::uint32_t type :
         {control_event::close, control_event::logoff, control_event::shutdown}) {
        SCOPED_TRACE(type);
        const std::int64_t start = now();
        control_event_at(fake, start + 420, type);
        keys.interruptible_wait(1000);
        EXPECT_EQ(now(), start + 450);
        EXPECT_NE(fake.input.last_control_thread, std::this_thread::get_id());
        EXPECT_NE(fake.input.last_control_thread, std::thread::id());
        EXPECT_FALSE(fake.input.ended_by_control_event.has_value());
    }
    // A later wait after a control event between waits returns at its first check.
    const std::int64_t start = now();
    testing::deliver_control_event(fake, control_event::close);
    keys.interruptible_wait(3000);
    EXPECT_EQ(now(), start);
}

TEST_F(key_input_test, ctrl_c_and_ctrl_break_go_to_the_default_handling) {
    ASSERT_NE(fake.console_input_mode & enable_processed_input, 0u);
    testing::ctrl_c_at(fake, 120);
    keys.interruptible_wait(1000);
    EXPECT_EQ(fake.input.ended_by_control_event, control_event::ctrl_c);
    EXPECT_EQ(now(), 1000);  // the fake's process goes on; the wait was not cut short

    fake.input.ended_by_control_event.reset();
    control_event_at(fake, 1120, control_event::ctrl_break);
    keys.interruptible_wait(1000);
    EXPECT_EQ(fake.input.ended_by_control_event, control_event::ctrl_break);
    EXPECT_EQ(now(), 2000);
}

TEST_F(key_input_test, ctrl_c_is_a_key_when_processed_input_is_off) {
    fake.console_input_mode &= ~enable_processed_input;
    testing::ctrl_c_at(fake, 120);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 150);
    EXPECT_FALSE(fake.input.ended_by_control_event.has_value());
}

TEST_F(key_input_test, handlers_run_last_installed_first) {
    keys.pump_console_input();
    static std::atomic<int> earlier_calls{0};
    earlier_calls = 0;
    fake.input.handlers.insert(fake.input.handlers.begin(), [](std::uint32_t) {
        ++earlier_calls;
        return true;
    });
    testing::deliver_control_event(fake, control_event::close);
    EXPECT_EQ(earlier_calls, 0);  // ours handled it first
    EXPECT_TRUE(keys.consume_key_press());

    testing::deliver_control_event(fake, control_event::ctrl_c);
    EXPECT_EQ(earlier_calls, 1);  // ours passed it on
    EXPECT_FALSE(keys.consume_key_press());
}

// ---- standard input that is no console ------------------------------------------

TEST_F(key_input_test, without_console_input_timed_waits_run_their_length) {
    fake.input_is_console = false;
    tap_key_at(fake, 10, "a");
    for (std::int32_t duration : {100, 1000, 3000}) keys.interruptible_wait(duration);
    EXPECT_EQ(now(), 4100);
}

TEST_F(key_input_test, without_console_input_only_a_control_event_ends_the_key_wait) {
    fake.input_is_console = false;
    tap_key_at(fake, 10, "a");
    control_event_at(fake, 5'730, control_event::close);
    guard_at(60'000);
    keys.interruptible_wait(-1);
    EXPECT_EQ(now(), 5'750);
}

TEST_F(key_input_test, null_standard_input_behaves_like_no_console) {
    fake_platform other;
    other.std_input = handle::null;
    console_output other_console(other, other, other);
    key_input other_keys(other, other, other, other_console);
    tap_key_at(other, 10, "a");
    other_keys.interruptible_wait(1000);
    EXPECT_EQ(other.clock.elapsed_ms(), 1000);
}

// ---- where no key can ever come -----------------------------------------------------

struct no_key_case {
    const char* name;
    handle input;
    bool input_is_console;
    bool at_end;
    bool has_console;
    bool waits;  ///< a key can still come: the wait goes on
};
void PrintTo(const no_key_case& c, std::ostream* os) { *os << c.name; }

class key_wait_without_keys : public key_input_test,
                              public ::testing::WithParamInterface<no_key_case> {};

// A wait for a key that nothing could ever end but the end of the process
// ends at once, as a key would; where a key, or the input's end, may still
// come, it waits as before (here until a close event at 5730 ms).
TEST_P(key_wait_without_keys, ends_at_once_only_where_no_key_can_come) {
    const no_key_case& c = GetParam();
    fake.std_input = c.input;
    fake.input_is_console = c.input_is_console;
    fake.input_at_end = c.at_end;
    fake.has_console = c.has_console;
    console_output fresh(fake, fake, fake);
    key_input fresh_keys(fake, fake, fake, fresh);
    control_event_at(fake, 5'730, control_event::close);
    guard_at(60'000);
    fresh_keys.interruptible_wait(-1);
    EXPECT_EQ(now(), c.waits ? 5'750 : 0);
    if (!c.waits) {
        EXPECT_TRUE(sleeps().empty());
        EXPECT_TRUE(waits().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    inputs, key_wait_without_keys,
    ::testing::Values(no_key_case{"closed", handle::null, true, false, true, false},
                      no_key_case{"redirected_at_its_end", fake_platform::console_input_handle,
                                  false, true, true, false},
                      no_key_case{"redirected_without_a_console",
                                  fake_platform::console_input_handle, false, false, false, false},
                      no_key_case{"redirected_still_open", fake_platform::console_input_handle,
                                  false, false, true, true},
                      // Console input gives keys whatever else is so.
                      no_key_case{"console", fake_platform::console_input_handle, true, true, false,
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe still open when the wait begins, whose writer closes it later: the
// wait wakes for that end and ends at its next check, as for a key. Blocks
// before it stay a minute long.
TEST_F(key_input_test, key_wait_ends_when_the_input_comes_to_its_end) {
    fake.input_is_console = false;
    fake.end_input_at(150'020);
    guard_at(600'000);
    keys.interruptible_wait(-1);
    EXPECT_EQ(now(), 150'050);
    EXPECT_EQ(waits(), (std::vector<std::uint32_t>{60'000, 60'000, 60'000}));
}

// Only the wait for a key ends: timed waits run their length, so that the
// cycles of a run keep their pace whatever standard input is.
TEST_F(key_input_test, timed_waits_keep_their_length_where_no_key_can_come) {
    fake.input_is_console = false;
    fake.input_at_end = true;
    for (std::int32_t duration : {100, 1000, 3000}) keys.interruptible_wait(duration);
    EXPECT_EQ(now(), 4100);
    fake.input_at_end = false;
    fake.end_input_at(4'500);
    keys.interruptible_wait(1000);
    EXPECT_EQ(now(), 5100);
}

// ---- lifetime of the handler's target ------------------------------------------

TEST(key_input_lifetime, destroyed_instance_leaves_nothing_for_the_handler_or_hook) {
    fake_platform fake;
    console_output console(fake, fake, fake);
    {
        key_input keys(fake, fake, fake, console);
        keys.pump_console_input();
    }
    EXPECT_TRUE(fake.input.handlers.empty());
    // Neither a late control event nor the exit hook may reach the freed object.
    EXPECT_TRUE(key_input::console_control_handler(control_event::close));
    fake.run_exit_hooks();
    EXPECT_EQ(fake.calls_starting("SetConsoleCtrlHandler remove").size(), 1u);
}

TEST(key_input_lifetime, destroying_an_older_instance_keeps_the_newer_one_active) {
    fake_platform fake;
    console_output console(fake, fake, fake);
    auto older = std::make_unique<key_input>(fake, fake, fake, console);
    older->pump_console_input();
    key_input newer(fake, fake, fake, console);
    newer.pump_console_input();
    older.reset();

    testing::deliver_control_event(fake, control_event::close);
    EXPECT_TRUE(newer.consume_key_press());
}

}  // namespace
}  // namespace quillward
