// Arbitrary console key records through the key judging and the input pump,
// from fixed seeds: no table is read out of bounds, nothing is undefined
// (run under the sanitizers), and the few facts that hold for every record
// hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "console/key_input.h"
#include "console/key_tables.h"
#include "support/fake_platform.h"

namespace quillward {
namespace {

// Feeds seeded random console key records to key_input and checks relations between input and
// result rather than exact keys. One test hands single events to translate_key_event and
// handle_key_event and compares alt_numpad_value and key_press_flag around the latter; the other
// queues batches in the fake platform and drains them through consume_key_press. Each test keeps
// one key_input throughout, so a half-typed Alt composition carries over from one event or batch
// to the next.
constexpr std::uint32_t seeds[] = {1, 2, 3, 20131117, 0xC0FFEE};
constexpr int iterations = 100'000;

class record_source {
public:
    explicit record_source(std::uint32_t seed) : random_(seed) {}

    key_event key() {
        key_event event;
        event.key_down = bits(1) != 0;
        event.repeat_count = pick(4) ? 1 : static_cast<std::uint16_t>(bits(16));
        // About half the codes fall in 0x60 to 0x6F: the ten numpad digits up to 0x69, and six
        // codes just past them that must not compose.
        event.virtual_key_code = pick(2) ? static_cast<std::uint16_t>(0x60 + bits(4))
                                         : static_cast<std::uint16_t>(bits(16));
        // Mostly scan codes near the tables' rows, but the whole range too.
        event.virtual_scan_code = static_cast<std::uint16_t>(pick(2) ? bits(7) : bits(16));
        event.ascii_char = pick(2) ? 0 : static_cast<unsigned char>(bits(8));
        event.control_key_state = pick(2) ? bits(9) : bits(32);
        return event;
    }

    input_record record() {
        input_record record;
        record.type = static_cast<input_event_type>(pick(2) ? 1u << bits(3) : bits(16));
        record.key = key();
        return record;
    }

    std::uint32_t bits(int count) {
        // Keeps the top bits: bits(4) shifts by 28 and gives 0 to 15. The count must be at least
        // 1, since 0 would shift by 32, the full width of a 32-bit type.
        return count >= 32 ? random_() : static_cast<std::uint32_t>(random_() >> (32 - count));
    }

private:
    bool pick(int one_in) { return random_() % static_cast<std::uint32_t>(one_in) == 0; }

    std::mt19937 random_;
};

// Either Alt bit (0x3) with no Ctrl (0xC) and no Shift (0x10): 0x1 passes, 0x9 and 0x11 do not.
bool alt_alone(std::uint32_t state) {
    return (state & 0x3) != 0 && (state & 0xC) == 0 && (state & 0x10) == 0;
}

class keys_fuzz : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(keys_fuzz, judging_arbitrary_key_events) {
    testing::fake_platform fake;
    console_output console(fake, fake, fake);
    key_input keys(fake, fake, fake, console);
    record_source source(GetParam());

    for (int i = 0; i < iterations; ++i) {
        const key_event event = source.key();
        const unsigned char c = event.ascii_char;
        const bool enhanced = (event.control_key_state & control_key::enhanced_key) != 0;

        if (event.key_down) {
            const bool yields = keys.translate_key_event(event);
            ASSERT_TRUE(c == 0 || yields);
            if (c == 0 && enhanced) {
                ASSERT_EQ(yields, is_enhanced_table_key(event.virtual_scan_code));
            }
            if (c == 0 && !enhanced && event.virtual_scan_code > last_scanned_code) {
                ASSERT_FALSE(yields);
            }
        }

        const std::uint32_t before = keys.alt_numpad_value;
        // Cleared so that the flag read below speaks for this event alone; alt_numpad_value is
        // left to build up.
        keys.key_press_flag = false;
        keys.handle_key_event(event);
        const std::uint32_t after = keys.alt_numpad_value;
        const bool pressed = keys.key_press_flag.load();

        const std::uint16_t vk = event.virtual_key_code;
        const bool composing_digit =
            alt_alone(event.control_key_state) && vk >= 0x60 && vk <= 0x69 && event.key_down;
        if (composing_digit) {
            // Unsigned arithmetic wraps at 2^32, so long digit runs stay defined. With 12 before
            // and code 0x63 the value becomes 123, whatever repeat_count holds.
            ASSERT_EQ(after, before * 10u + (vk - 0x60u));
        } else {
            ASSERT_TRUE(after == before || after == 0) << before << " -> " << after;
        }
        // A release counts only as the end of a composition.
        ASSERT_TRUE(event.key_down || !pressed || before != 0);
        if (i % 4096 == 0) fake.calls.clear();
    }
}

TEST_P(keys_fuzz, pumping_arbitrary_records) {
    testing::fake_platform fake;
    console_output console(fake, fake, fake);
    key_input keys(fake, fake, fake, console);
    console.standard_handle(true);
    // The XOR gives this test a different record sequence from the one the other test draws from
    // the same seed.
    record_source source(GetParam() ^ 0x5A5A5A5A);

    for (int round = 0; round < iterations / 16; ++round) {
        // From 0 to 15 records, so some rounds pump an empty queue.
        const int count = static_cast<int>(source.bits(4));
        bool any_key = false;
        for (int i = 0; i < count; ++i) {
            const input_record record = source.record();
            any_key = any_key || record.type == input_event_type::key;
            fake.input.queue.push_back(record);
        }
        const bool pressed = keys.consume_key_press();
        ASSERT_TRUE(fake.input.queue.empty());
        // Without key records only an unfinished composition could count, and
        // nothing but key records changes it.
        ASSERT_TRUE(any_key || !pressed);
        fake.calls.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(seeds, keys_fuzz, ::testing::ValuesIn(seeds));

}  // namespace
}  // namespace quillward
