#include "console/key_input.h"

#include <algorithm>
#include <limits>

#include "console/key_tables.h"

namespace quillward {

namespace {

// The flag the control handler sets. The handler runs on a thread of the
// system's (or inside a signal handler), so it reaches the instance only
// through this one lock-free pointer.
std::atomic<std::atomic<bool>*> active_key_press_flag{nullptr};

static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr std::uint32_t any_alt = control_key::right_alt_pressed | control_key::left_alt_pressed;
constexpr std::uint32_t any_ctrl = control_key::right_ctrl_pressed | control_key::left_ctrl_pressed;

// Close, logoff and shutdown: the bits 2, 5 and 6.
constexpr std::uint32_t key_press_control_types = 0x64;

constexpr std::uint16_t vk_numpad0 = 0x60;
constexpr std::uint16_t vk_numpad9 = 0x69;

constexpr std::int64_t check_slice_ms = 50;

// The longest single block of a wait for a key; with nothing arriving it
// blocks on for another stretch.
constexpr std::int64_t longest_block_ms = 60'000;

}  // namespace

key_input::key_input(console_device& device, clock_and_locale& clock, process_control& process,
                     console_output& console)
    : device_(device), clock_(clock), process_(process), console_(console) {}

key_input::~key_input() {
    remove_control_handler();
    std::atomic<bool>* mine = &key_press_flag;
    active_key_press_flag.compare_exchange_strong(mine, nullptr);
}

void key_input::interruptible_wait(std::int32_t duration_ms) {
    if (duration_ms == -1) {
        wait_with_checks(std::nullopt);
        return;
    }
    if (duration_ms >= 100) {
        wait_with_checks(duration_ms);
        return;
    }
    if (duration_ms >= 0) clock_.sleep(static_cast<std::uint32_t>(duration_ms));
}

void key_input::wait_with_checks(std::optional<std::int32_t> duration_ms) {
    // The checks fall at 0, 50, 100, ... ms into the wait: for a timed wait
    // of N ms the last one is the one before N - 50, so that the final 51 to
    // 100 ms pass unchecked and a key pressed in them is left for the next
    // wait. A check with nothing to judge would find nothing, so it is not
    // made: between checks the wait blocks until input or a handled control
    // event arrives, then sleeps on to the next check's moment and checks
    // there. With nothing arriving a wait costs one wake-up.
    install_control_handler();
    const handle input = console_.standard_handle(true);
    // Moments as milliseconds into the wait; 64 bits, as a wait for a key
    // may last for days.
    const std::int64_t end = duration_ms.value_or(0);
    const std::int64_t check_count =
        duration_ms ? (end - 1) / check_slice_ms : std::numeric_limits<std::int64_t>::max();
    std::int64_t now = 0;
    std::int64_t next_check = 0;  // index of the next check that may be made
    while (next_check < check_count) {
        // Where no key can ever come (input at its end or closed, no console
        // or terminal at all), a wait for one would never end: it ends now,
        // as a key would end it. Looked at again after every wake, as the
        // input may come to its end meanwhile.
        if (!duration_ms && device_.key_input_ended(input)) return;
        // The flag may be set already: by a control event whose wake an
        // earlier wait took, or by a caller. Then there is something to judge.
        bool woken = key_press_flag.load();
        if (!woken) {
            const std::int64_t left = duration_ms ? end - now : longest_block_ms;
            const auto timeout = static_cast<std::uint32_t>(std::min(left, longest_block_ms));
            const input_wait_result result = device_.wait_for_console_input(input, timeout);
            woken = result.woken;
            now += woken ? std::min(result.elapsed_ms, timeout) : timeout;
        }
        if (!woken) {
            if (duration_ms && now >= end) return;
            continue;  // a wait for a key blocks on
        }
        // The first check at or after the wake.
        next_check = std::max(next_check, (now + check_slice_ms - 1) / check_slice_ms);
        if (next_check >= check_count) break;
        const std::int64_t moment = next_check * check_slice_ms;
        if (moment > now) clock_.sleep(static_cast<std::uint32_t>(moment - now));
        now = moment;
        if (consume_key_press()) return;
        ++next_check;
    }
    if (now < end) clock_.sleep(static_cast<std::uint32_t>(end - now));
}

bool key_input::consume_key_press() {
    pump_console_input();
    return key_press_flag.exchange(false);
}

void key_input::install_control_handler() {
    if (control_handler_installed) return;
    control_handler_installed = true;
    process_.at_exit([weak = std::weak_ptr<key_input*>(self_)] {
        if (const auto self = weak.lock()) (*self)->remove_control_handler();
    });
    active_key_press_flag.store(&key_press_flag);
    device_.set_console_ctrl_handler(&key_input::console_control_handler, true);
}

void key_input::pump_console_input() {
    install_control_handler();

    const handle input = console_.standard_handle(true);
    for (;;) {
        input_record record;
        std::uint32_t count = 0;
        if (!device_.peek_console_input(input, record, count) || count == 0) return;
        count = 0;
        device_.read_console_input(input, record, count);
        // Nothing taken out means nothing to judge; the drain ends here so a
        // failing read can never spin.
        if (count == 0) return;
        if (record.type != input_event_type::key) continue;  // mouse, resize, menu, focus
        const key_event& key = record.key;
        // A key-down record standing for no press at all is noise.
        if (key.key_down && key.repeat_count == 0) continue;
        handle_key_event(key);
    }
}

void key_input::handle_key_event(const key_event& event) {
    const bool yields_key = event.key_down && translate_key_event(event);
    const std::uint32_t state = event.control_key_state;
    const bool alt_alone = (state & any_alt) != 0 && (state & any_ctrl) == 0 &&
                           (state & control_key::shift_pressed) == 0;

    if (alt_alone) {
        const std::uint16_t vk = event.virtual_key_code;
        if (vk >= vk_numpad0 && vk <= vk_numpad9) {
            // Unsigned arithmetic: a long composition wraps modulo 2^32.
            if (event.key_down) alt_numpad_value = alt_numpad_value * 10u + (vk - vk_numpad0);
            if (yields_key) record_key_press();
            return;
        }
        if (yields_key) {
            alt_numpad_value = 0;
            record_key_press();
        }
        return;
    }

    if (yields_key) {
        alt_numpad_value = 0;
        record_key_press();
    } else if (alt_numpad_value != 0) {
        // The composition ends: its character (the value modulo 256, which
        // may be 0) is a key press.
        record_key_press();
        alt_numpad_value = 0;
    }
}

bool key_input::translate_key_event(const key_event& event) {
    const bool enhanced = (event.control_key_state & control_key::enhanced_key) != 0;
    const unsigned char character = event.ascii_char;
    const std::uint16_t scan = event.virtual_scan_code;

    if (enhanced && character == 0) return is_enhanced_table_key(scan);
    if (character != 0) return true;
    if (scan > last_scanned_code) return false;
    const key_code code = cell_of(scan_key_table[scan], column_of(event.control_key_state));
    if (!is_extended_code(code)) return false;
    // A key with a character of its own (Ctrl+2, Alt+A typed without one)
    // is not a cursor or function key, whatever its cell says.
    return (device_.map_virtual_key(event.virtual_key_code, mapvk_vk_to_char) & 0xFFFFu) == 0;
}

void key_input::record_key_press() { key_press_flag.store(true); }

void key_input::remove_control_handler() {
    if (!control_handler_installed || control_handler_removed_) return;
    control_handler_removed_ = true;
    device_.set_console_ctrl_handler(&key_input::console_control_handler, false);
}

bool key_input::console_control_handler(std::uint32_t control_type) {
    if (control_type >= 32 || ((key_press_control_types >> control_type) & 1u) == 0) return false;
    if (std::atomic<bool>* flag = active_key_press_flag.load()) flag->store(true);
    return true;
}

}  // namespace quillward
