// Judging key events: which keys count as a key press, and Alt with digits on
// the numeric pad.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/key_input.h"
#include "support/fake_platform.h"

namespace quillward {
namespace {

using testing::fake_platform;
using testing::make_key_event;

constexpr std::uint32_t shift = control_key::shift_pressed;
constexpr std::uint32_t ctrl = control_key::left_ctrl_pressed;
constexpr std::uint32_t right_ctrl = control_key::right_ctrl_pressed;
constexpr std::uint32_t alt = control_key::left_alt_pressed;
constexpr std::uint32_t right_alt = control_key::right_alt_pressed;

class key_events_test : public ::testing::Test {
protected:
    /// Presses and releases the key as the console reports it; true when
    /// that counted as a key press.
    bool tap(const key_event& down) {
        key_event up = down;
        up.key_down = false;
        keys.handle_key_event(down);
        keys.handle_key_event(up);
        return keys.key_press_flag.exchange(false);
    }

    fake_platform fake;
    console_output console{fake, fake, fake};
    key_input keys{fake, fake, fake, console};
};

struct tap_case {
    const char* key;
    std::uint32_t modifiers;
    bool counts;
    bool without_enhanced = false;  // as Wine and some terminals report it
};

std::string describe(const tap_case& c) {
    return std::string(c.key) + " modifiers " + std::to_string(c.modifiers) +
           (c.without_enhanced ? " without ENHANCED_KEY" : "");
}

TEST_F(key_events_test, which_keys_count) {
    const tap_case cases[] = {
        // Keys that type a character, whatever is held.
        {"a", 0, true},
        {"a", shift, true},
        {"a", ctrl, true},
        {"a", alt, true},
        {"1", 0, true},
        {"/", shift, true},
        {"space", 0, true},
        {"enter", 0, true},
        {"tab", 0, true},
        {"backspace", 0, true},
        {"esc", 0, true},
        {"pad 7", 0, true},
        {"pad enter", 0, true},
        {"pad /", 0, true},
        // Function keys with any modifier.
        {"f1", 0, true},
        {"f1", shift, true},
        {"f5", ctrl, true},
        {"f4", alt, true},
        {"f10", ctrl | alt | shift, true},
        {"f11", 0, true},
        {"f12", shift, true},
        // The cursor block, with and without ENHANCED_KEY.
        {"up", 0, true},
        {"up", 0, true, true},
        {"down", 0, true, true},
        {"left", ctrl, true},
        {"left", ctrl, true, true},
        {"right", 0, true, true},
        {"home", 0, true},
        {"home", alt, true},
        {"end", shift, true},
        {"page up", 0, true},
        {"page down", 0, true, true},
        {"insert", 0, true},
        {"delete", 0, true},
        {"delete", ctrl | alt, true},
        // The numeric pad as a cursor pad (Num Lock off).
        {"pad 7 home", 0, true},
        {"pad 5 clear", 0, true},
        {"pad 5 clear", alt, true},
        {"pad . delete", ctrl, true},
        // Modifiers and locks alone.
        {"shift", 0, false},
        {"right shift", 0, false},
        {"ctrl", 0, false},
        {"right ctrl", 0, false},
        {"alt", 0, false},
        {"right alt", 0, false},
        {"caps lock", 0, false},
        {"num lock", 0, false},
        {"scroll lock", 0, false},
        // Other keys that type nothing and have no extended code.
        {"windows", 0, false},
        {"f13", 0, false},
        {"1", ctrl, false},
        {"pad 5 clear", shift, false},
        {"pad 8 up", shift, false},
        {"pad 8 up", alt, false},
        // An extended cell does not count for a key with a character of its own.
        {"2", ctrl, false},
    };
    for (const tap_case& c : cases) {
        SCOPED_TRACE(describe(c));
        key_event down = make_key_event(c.key, true, c.modifiers);
        if (c.without_enhanced) down.control_key_state &= ~control_key::enhanced_key;
        EXPECT_EQ(tap(down), c.counts);
        EXPECT_EQ(keys.alt_numpad_value, 0u);
    }
}

TEST_F(key_events_test, translation_rules_at_their_edges) {
    struct raw_case {
        const char* what;
        key_event event;
        bool yields;
    };
    auto raw = [](std::uint16_t vk, std::uint16_t scan, unsigned char c, std::uint32_t state) {
        return key_event{true, 1, vk, scan, c, state};
    };
    const std::uint32_t enhanced = control_key::enhanced_key;
    const raw_case cases[] = {
        {"enhanced, one of the twelve", raw(0, 0x53, 0, enhanced), true},
        {"enhanced, one of the twelve, all modifiers",
         raw(0, 0x1C, 0, enhanced | alt | right_alt | ctrl | right_ctrl | shift), true},
        {"enhanced, not one of the twelve", raw(0, 0x3B, 0, enhanced), false},
        {"enhanced, huge scan code", raw(0, 0xFFFF, 0, enhanced), false},
        {"enhanced with a character", raw(0, 0x5B, 'x', enhanced), true},
        {"character from any scan code", raw(0, 0xFFFF, 1, 0), true},
        {"character 255", raw(0, 0, 255, 0), true},
        {"last row", raw(0x7B, 0x58, 0, 0), true},
        {"past the last row", raw(0, 0x59, 0, 0), false},
        {"far past the last row", raw(0, 0xFFFF, 0, alt), false},
        {"row 0", raw(0, 0x00, 0, 0), false},
        // Row 0x0F (Tab) holds an extended code with Shift but not alone.
        {"row 0x0F with Shift", raw(0x00, 0x0F, 0, shift), true},
        {"row 0x0F with nothing held", raw(0x00, 0x0F, 0, 0), false},
        {"Shift+Tab without a character: Tab has one", raw(0x09, 0x0F, 0, shift), false},
        // Row 0x03 holds an extended code only under Ctrl; the virtual-key
        // code without a character lets it count.
        {"row 0x03 with Ctrl", raw(0x00, 0x03, 0, right_ctrl | shift), true},
        {"row 0x03 with Alt over Ctrl", raw(0x00, 0x03, 0, right_alt | ctrl), true},
        {"row 0x03 with Shift", raw(0x00, 0x03, 0, shift), false},
        {"Alt row 0x2B holds none", raw(0x00, 0x2B, 0, alt), false},
        {"Alt row 0x2C holds one", raw(0x00, 0x2C, 0, alt), true},
        {"Alt with a letter but no character", raw('A', 0x1E, 0, alt), false},
        // Bits other than the five modifiers and ENHANCED_KEY are not looked at.
        {"lock bits ignored", raw(0x70, 0x3B, 0, 0xFFFF'FE00 | 0xE0), true},
    };
    for (const raw_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys.translate_key_event(c.event), c.yields);
    }
}

// ---- Alt with digits on the numeric pad --------------------------------------

struct composition_case {
    std::string digits;
    std::uint32_t value;  // alt_numpad_value before Alt is released
    bool counts;
};
std::string name_of(const composition_case& c) { return "alt_" + c.digits; }
void PrintTo(const composition_case& c, std::ostream* os) { *os << name_of(c); }

class alt_composition_test : public key_events_test,
                             public ::testing::WithParamInterface<composition_case> {};

TEST_P(alt_composition_test, counts_once_when_alt_is_released) {
    const auto& [digits, value, counts] = GetParam();
    keys.handle_key_event(make_key_event("alt", true, alt));
    for (char digit : digits) {
        const std::string name = std::string("pad ") + digit;
        keys.handle_key_event(make_key_event(name, true, alt));
        keys.handle_key_event(make_key_event(name, false, alt));
    }
    EXPECT_FALSE(keys.key_press_flag.load()) << "no press before the release";
    EXPECT_EQ(keys.alt_numpad_value, value);

    keys.handle_key_event(make_key_event("alt", false));
    EXPECT_EQ(keys.key_press_flag.exchange(false), counts);
    EXPECT_EQ(keys.alt_numpad_value, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    numbers, alt_composition_test,
    ::testing::Values(composition_case{"64", 64, true}, composition_case{"0", 0, false},
                      composition_case{"000", 0, false}, composition_case{"256", 256, true},
                      composition_case{"065", 65, true},
                      // The value wraps modulo 2^32; a wrap to 0 is no composition.
                      composition_case{"4294967296", 0, false},
                      composition_case{"4294967297", 1, true},
                      composition_case{"99999999999", 1215752191, true}),
    [](const auto& info) { return name_of(info.param); });

TEST_F(key_events_test, composition_survives_keys_that_yield_nothing_with_alt_alone) {
    keys.handle_key_event(make_key_event("alt", true, alt));
    keys.handle_key_event(make_key_event("pad 6", true, alt));
    // Alt's own auto-repeat and the lock keys pass without ending it.
    keys.handle_key_event(make_key_event("alt", true, alt));
    keys.handle_key_event(make_key_event("scroll lock", true, alt));
    keys.handle_key_event(make_key_event("pad 5", true, alt));
    EXPECT_EQ(keys.alt_numpad_value, 65u);
    EXPECT_FALSE(keys.key_press_flag.load());
}

TEST_F(key_events_test, a_key_with_alt_alone_discards_the_composition) {
    keys.handle_key_event(make_key_event("pad 6", true, alt));
    keys.handle_key_event(make_key_event("f4", true, alt));
    EXPECT_EQ(keys.alt_numpad_value, 0u);
    EXPECT_TRUE(keys.key_press_flag.exchange(false));
    // Alt's release then has nothing left to count.
    keys.handle_key_event(make_key_event("alt", false));
    EXPECT_FALSE(keys.key_press_flag.load());
}

TEST_F(key_events_test, pad_digits_with_ctrl_or_shift_are_no_composition) {
    keys.handle_key_event(make_key_event("pad 6", true, alt | ctrl));
    keys.handle_key_event(make_key_event("pad 6", true, alt | shift));
    EXPECT_EQ(keys.alt_numpad_value, 0u);
}

TEST_F(key_events_test, composition_ends_at_the_first_event_without_alt_alone) {
    // Ctrl going down while Alt is held already ends it, although it is no key.
    keys.handle_key_event(make_key_event("pad 7", true, alt));
    keys.handle_key_event(make_key_event("ctrl", true, alt));
    EXPECT_TRUE(keys.key_press_flag.exchange(false));
    EXPECT_EQ(keys.alt_numpad_value, 0u);
}

}  // namespace
}  // namespace quillward
