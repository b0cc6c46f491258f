// The fake console input: a buffer of records that scripted events fill at
// virtual times, the control-handler list with events delivered on a thread
// of their own, and a US keyboard layout for MapVirtualKeyA.
#include "support/fake_input.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_platform.h"

namespace quillward::testing {

namespace {

// One physical key as a US-layout Windows console reports it.
struct physical_key {
    std::string_view name;
    std::uint16_t virtual_key;
    std::uint16_t scan_code;
    unsigned char plain;    // character with no modifier, 0 for none
    unsigned char shifted;  // character with Shift
    std::uint32_t state;    // bits the key itself adds while down
};

constexpr std::uint32_t enhanced = control_key::enhanced_key;
constexpr std::uint32_t num_lock = control_key::numlock_on;

constexpr auto us_keys = std::to_array<physical_key>({
    // Letters (the virtual-key code is the capital letter).
    {"q", 'Q', 0x10, 'q', 'Q', 0},
    {"w", 'W', 0x11, 'w', 'W', 0},
    {"e", 'E', 0x12, 'e', 'E', 0},
    {"r", 'R', 0x13, 'r', 'R', 0},
    {"t", 'T', 0x14, 't', 'T', 0},
    {"y", 'Y', 0x15, 'y', 'Y', 0},
    {"u", 'U', 0x16, 'u', 'U', 0},
    {"i", 'I', 0x17, 'i', 'I', 0},
    {"o", 'O', 0x18, 'o', 'O', 0},
    {"p", 'P', 0x19, 'p', 'P', 0},
    {"a", 'A', 0x1E, 'a', 'A', 0},
    {"s", 'S', 0x1F, 's', 'S', 0},
    {"d", 'D', 0x20, 'd', 'D', 0},
    {"f", 'F', 0x21, 'f', 'F', 0},
    {"g", 'G', 0x22, 'g', 'G', 0},
    {"h", 'H', 0x23, 'h', 'H', 0},
    {"j", 'J', 0x24, 'j', 'J', 0},
    {"k", 'K', 0x25, 'k', 'K', 0},
    {"l", 'L', 0x26, 'l', 'L', 0},
    {"z", 'Z', 0x2C, 'z', 'Z', 0},
    {"x", 'X', 0x2D, 'x', 'X', 0},
    {"c", 'C', 0x2E, 'c', 'C', 0},
    {"v", 'V', 0x2F, 'v', 'V', 0},
    {"b", 'B', 0x30, 'b', 'B', 0},
    {"n", 'N', 0x31, 'n', 'N', 0},
    {"m", 'M', 0x32, 'm', 'M', 0},
    // The top row.
    {"1", '1', 0x02, '1', '!', 0},
    {"2", '2', 0x03, '2', '@', 0},
    {"3", '3', 0x04, '3', '#', 0},
    {"4", '4', 0x05, '4', '$', 0},
    {"5", '5', 0x06, '5', '%', 0},
    {"6", '6', 0x07, '6', '^', 0},
    {"7", '7', 0x08, '7', '&', 0},
    {"8", '8', 0x09, '8', '*', 0},
    {"9", '9', 0x0A, '9', '(', 0},
    {"0", '0', 0x0B, '0', ')', 0},
    {"-", 0xBD, 0x0C, '-', '_', 0},
    {"=", 0xBB, 0x0D, '=', '+', 0},
    // Punctuation (the OEM keys).
    {"[", 0xDB, 0x1A, '[', '{', 0},
    {"]", 0xDD, 0x1B, ']', '}', 0},
    {";", 0xBA, 0x27, ';', ':', 0},
    {"'", 0xDE, 0x28, '\'', '"', 0},
    {"`", 0xC0, 0x29, '`', '~', 0},
    {"\\", 0xDC, 0x2B, '\\', '|', 0},
    {",", 0xBC, 0x33, ',', '<', 0},
    {".", 0xBE, 0x34, '.', '>', 0},
    {"/", 0xBF, 0x35, '/', '?', 0},
    // Keys with control characters.
    {"space", 0x20, 0x39, ' ', ' ', 0},
    {"enter", 0x0D, 0x1C, 13, 13, 0},
    {"tab", 0x09, 0x0F, 9, 9, 0},
    {"backspace", 0x08, 0x0E, 8, 8, 0},
    {"esc", 0x1B, 0x01, 27, 27, 0},
    // Function keys.
    {"f1", 0x70, 0x3B, 0, 0, 0},
    {"f2", 0x71, 0x3C, 0, 0, 0},
    {"f3", 0x72, 0x3D, 0, 0, 0},
    {"f4", 0x73, 0x3E, 0, 0, 0},
    {"f5", 0x74, 0x3F, 0, 0, 0},
    {"f6", 0x75, 0x40, 0, 0, 0},
    {"f7", 0x76, 0x41, 0, 0, 0},
    {"f8", 0x77, 0x42, 0, 0, 0},
    {"f9", 0x78, 0x43, 0, 0, 0},
    {"f10", 0x79, 0x44, 0, 0, 0},
    {"f11", 0x7A, 0x57, 0, 0, 0},
    {"f12", 0x7B, 0x58, 0, 0, 0},
    {"f13", 0x7C, 0x64, 0, 0, 0},
    // The cursor block, which the console marks as enhanced.
    {"up", 0x26, 0x48, 0, 0, enhanced},
    {"down", 0x28, 0x50, 0, 0, enhanced},
    {"left", 0x25, 0x4B, 0, 0, enhanced},
    {"right", 0x27, 0x4D, 0, 0, enhanced},
    {"home", 0x24, 0x47, 0, 0, enhanced},
    {"end", 0x23, 0x4F, 0, 0, enhanced},
    {"page up", 0x21, 0x49, 0, 0, enhanced},
    {"page down", 0x22, 0x51, 0, 0, enhanced},
    {"insert", 0x2D, 0x52, 0, 0, enhanced},
    {"delete", 0x2E, 0x53, 0, 0, enhanced},
    // The numeric pad with Num Lock on.
    {"pad 0", 0x60, 0x52, '0', '0', num_lock},
    {"pad 1", 0x61, 0x4F, '1', '1', num_lock},
    {"pad 2", 0x62, 0x50, '2', '2', num_lock},
    {"pad 3", 0x63, 0x51, '3', '3', num_lock},
    {"pad 4", 0x64, 0x4B, '4', '4', num_lock},
    {"pad 5", 0x65, 0x4C, '5', '5', num_lock},
    {"pad 6", 0x66, 0x4D, '6', '6', num_lock},
    {"pad 7", 0x67, 0x47, '7', '7', num_lock},
    {"pad 8", 0x68, 0x48, '8', '8', num_lock},
    {"pad 9", 0x69, 0x49, '9', '9', num_lock},
    {"pad .", 0x6E, 0x53, '.', '.', num_lock},
    // The numeric pad with Num Lock off: cursor keys without ENHANCED_KEY.
    {"pad 0 insert", 0x2D, 0x52, 0, 0, 0},
    {"pad 1 end", 0x23, 0x4F, 0, 0, 0},
    {"pad 2 down", 0x28, 0x50, 0, 0, 0},
    {"pad 3 page down", 0x22, 0x51, 0, 0, 0},
    {"pad 4 left", 0x25, 0x4B, 0, 0, 0},
    {"pad 5 clear", 0x0C, 0x4C, 0, 0, 0},
    {"pad 6 right", 0x27, 0x4D, 0, 0, 0},
    {"pad 7 home", 0x24, 0x47, 0, 0, 0},
    {"pad 8 up", 0x26, 0x48, 0, 0, 0},
    {"pad 9 page up", 0x21, 0x49, 0, 0, 0},
    {"pad . delete", 0x2E, 0x53, 0, 0, 0},
    // The pad's other keys.
    {"pad enter", 0x0D, 0x1C, 13, 13, enhanced},
    {"pad /", 0x6F, 0x35, '/', '/', enhanced},
    {"pad *", 0x6A, 0x37, '*', '*', 0},
    {"pad -", 0x6D, 0x4A, '-', '-', 0},
    {"pad +", 0x6B, 0x4E, '+', '+', 0},
    // Modifiers and locks; while down, a modifier adds its own bit.
    {"shift", 0x10, 0x2A, 0, 0, control_key::shift_pressed},
    {"right shift", 0x10, 0x36, 0, 0, control_key::shift_pressed},
    {"ctrl", 0x11, 0x1D, 0, 0, control_key::left_ctrl_pressed},
    {"right ctrl", 0x11, 0x1D, 0, 0, control_key::right_ctrl_pressed | enhanced},
    {"alt", 0x12, 0x38, 0, 0, control_key::left_alt_pressed},
    {"right alt", 0x12, 0x38, 0, 0, control_key::right_alt_pressed | enhanced},
    {"caps lock", 0x14, 0x3A, 0, 0, 0},
    {"num lock", 0x90, 0x45, 0, 0, enhanced},
    {"scroll lock", 0x91, 0x46, 0, 0, 0},
    {"windows", 0x5B, 0x5B, 0, 0, enhanced},
});

constexpr std::uint32_t modifier_bits =
    control_key::shift_pressed | control_key::left_ctrl_pressed | control_key::right_ctrl_pressed |
    control_key::left_alt_pressed | control_key::right_alt_pressed;

const physical_key& find_key(std::string_view name) {
    const auto it = std::ranges::find(us_keys, name, &physical_key::name);
    if (it == us_keys.end()) {
        std::fprintf(stderr, "make_key_event: no key named \"%.*s\"\n",
                     static_cast<int>(name.size()), name.data());
        std::abort();
    }
    return *it;
}

// The character Ctrl gives with a key: the control characters of letters and
// of [ \ ], Enter's line feed, Backspace's DEL; Space and Esc keep theirs.
unsigned char ctrl_character(const physical_key& key) {
    if (key.plain >= 'a' && key.plain <= 'z')
        return static_cast<unsigned char>(key.plain - 'a' + 1);
    switch (key.plain) {
        case '[':
            return 27;
        case '\\':
            return 28;
        case ']':
            return 29;
        case 13:
            return 10;
        case 8:
            return 127;
        case ' ':
            return ' ';
        case 27:
            return 27;
        default:
            return 0;
    }
}

// The unshifted characters of the US layout's keys (MAPVK_VK_TO_CHAR).
std::uint32_t us_character(std::uint32_t vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);
    switch (vk) {
        case 0x20:
            return ' ';
        case 0x0D:
            return 13;
        case 0x09:
            return 9;
        case 0x08:
            return 8;
        case 0x1B:
            return 27;
        case 0xBA:
            return ';';
        case 0xBB:
            return '=';
        case 0xBC:
            return ',';
        case 0xBD:
            return '-';
        case 0xBE:
            return '.';
        case 0xBF:
            return '/';
        case 0xC0:
            return '`';
        case 0xDB:
            return '[';
        case 0xDC:
            return '\\';
        case 0xDD:
            return ']';
        case 0xDE:
            return '\'';
        case 0x6A:
            return '*';
        case 0x6B:
            return '+';
        case 0x6D:
            return '-';
        case 0x6E:
            return '.';
        case 0x6F:
            return '/';
        default:
            return 0;
    }
}

bool is_console_input(const fake_platform& fake, handle h) {
    return fake.input_is_console && h == fake_platform::console_input_handle;
}

input_record record_of(input_event_type type) {
    input_record record;
    record.type = type;
    return record;
}

}  // namespace

key_event make_key_event(std::string_view name, bool key_down, std::uint32_t modifiers) {
    const physical_key& key = find_key(name);
    key_event event;
    event.key_down = key_down;
    event.repeat_count = 1;
    event.virtual_key_code = key.virtual_key;
    event.virtual_scan_code = key.scan_code;
    // A modifier's own bit shows while it is down and is gone in its release.
    const std::uint32_t own = key_down ? key.state : key.state & ~modifier_bits;
    event.control_key_state = modifiers | own;
    const std::uint32_t held = event.control_key_state;
    const bool ctrl =
        (held & (control_key::left_ctrl_pressed | control_key::right_ctrl_pressed)) != 0;
    const bool alt = (held & (control_key::left_alt_pressed | control_key::right_alt_pressed)) != 0;
    // With Alt alone, the pad's digits compose a character code and type nothing.
    if (alt && !ctrl && key.virtual_key >= 0x60 && key.virtual_key <= 0x69)
        event.ascii_char = 0;
    else if (ctrl)
        event.ascii_char = ctrl_character(key);
    else if ((held & control_key::shift_pressed) != 0)
        event.ascii_char = key.shifted;
    else
        event.ascii_char = key.plain;
    return event;
}

input_record key_record(const key_event& event) {
    input_record record = record_of(input_event_type::key);
    record.key = event;
    return record;
}

input_record mouse_record() { return record_of(input_event_type::mouse); }
input_record window_buffer_size_record() { return record_of(input_event_type::window_buffer_size); }
input_record menu_record() { return record_of(input_event_type::menu); }
input_record focus_record() { return record_of(input_event_type::focus); }

void queue_input_at(fake_platform& fake, std::int64_t elapsed_ms, input_record record) {
    fake.clock.at(elapsed_ms, [&fake, record] { fake.input.queue.push_back(record); });
}

void tap_key_at(fake_platform& fake, std::int64_t elapsed_ms, std::string_view name,
                std::uint32_t modifiers) {
    queue_input_at(fake, elapsed_ms, key_record(make_key_event(name, true, modifiers)));
    queue_input_at(fake, elapsed_ms, key_record(make_key_event(name, false, modifiers)));
}

void deliver_control_event(fake_platform& fake, std::uint32_t control_type) {
    const std::vector<control_handler_routine> handlers = fake.input.handlers;
    bool handled = false;
    std::thread::id handler_thread;
    // The system runs the handlers on a new thread of the process.
    std::thread delivery([&] {
        handler_thread = std::this_thread::get_id();
        for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
            handled = (*it)(control_type);
    });
    delivery.join();
    fake.input.last_control_thread = handler_thread;
    if (handled) {
        fake.input.control_signalled = true;
        fake.log("control event " + std::to_string(control_type) + " handled");
    } else {
        fake.log("control event " + std::to_string(control_type) + " default handling");
        fake.input.ended_by_control_event = control_type;
    }
}

void control_event_at(fake_platform& fake, std::int64_t elapsed_ms, std::uint32_t control_type) {
    fake.clock.at(elapsed_ms, [&fake, control_type] { deliver_control_event(fake, control_type); });
}

void ctrl_c_at(fake_platform& fake, std::int64_t elapsed_ms) {
    fake.clock.at(elapsed_ms, [&fake] {
        if ((fake.console_input_mode & enable_processed_input) != 0) {
            deliver_control_event(fake, control_event::ctrl_c);
            return;
        }
        fake.input.queue.push_back(
            key_record(make_key_event("c", true, control_key::left_ctrl_pressed)));
        fake.input.queue.push_back(
            key_record(make_key_event("c", false, control_key::left_ctrl_pressed)));
    });
}

// ---- the seam ----------------------------------------------------------------

bool fake_platform::peek_console_input(handle h, input_record& record, std::uint32_t& count) {
    count = 0;
    if (!is_console_input(*this, h)) {
        log("PeekConsoleInputA failed");
        return false;
    }
    if (!input.queue.empty()) {
        record = input.queue.front();
        count = 1;
    }
    if (logging) log("PeekConsoleInputA " + std::to_string(count));
    return true;
}

bool fake_platform::read_console_input(handle h, input_record& record, std::uint32_t& count) {
    count = 0;
    if (!is_console_input(*this, h) || input.fail_reads) {
        log("ReadConsoleInputA failed");
        return false;
    }
    if (input.queue.empty()) {
        // The real call would wait here for input that may never come.
        log("ReadConsoleInputA blocked");
        return false;
    }
    record = input.queue.front();
    input.queue.pop_front();
    count = 1;
    log("ReadConsoleInputA");
    return true;
}

bool fake_platform::set_console_ctrl_handler(control_handler_routine routine, bool add) {
    log(add ? "SetConsoleCtrlHandler add" : "SetConsoleCtrlHandler remove");
    auto& handlers = input.handlers;
    if (add) {
        handlers.push_back(routine);
        return true;
    }
    // Removes the latest registration; removing one never added fails.
    const auto it = std::find(handlers.rbegin(), handlers.rend(), routine);
    if (it == handlers.rend()) return false;
    handlers.erase(std::next(it).base());
    return true;
}

input_wait_result fake_platform::wait_for_console_input(handle h, std::uint32_t timeout_ms) {
    // An end the system asked for ends the process as the next wait begins.
    if (graced_end_since) throw process_ended{};
    if (logging) log("wait " + std::to_string(timeout_ms));
    // Only console input wakes the wait: a redirected handle is not waited on.
    const bool console = is_console_input(*this, h);
    // Input that is no console wakes it once, when it comes to its end.
    const auto waiting = [this, console] {
        return (console && !input.queue.empty()) || input.control_signalled ||
               (!console && input.end_signalled);
    };
    const auto take_wake = [this, console] {
        input.control_signalled = false;
        if (!console) input.end_signalled = false;
    };
    const std::int64_t start = clock.now_ms();
    if (waiting()) {
        take_wake();
        if (logging) log("woken at once");
        return {0, true};
    }
    if (!clock.advance_until(timeout_ms, waiting)) return {timeout_ms, false};
    // What a scripted event brings at the very moment the wait began comes
    // after that moment's check, as it does for a check followed by a sleep:
    // the wake is 1 ms in.
    if (clock.now_ms() == start && timeout_ms > 0) clock.advance(1);
    take_wake();
    if (logging) log("woken");
    return {static_cast<std::uint32_t>(clock.now_ms() - start), true};
}

bool fake_platform::key_input_ended(handle h) {
    const bool ended =
        h == handle::null || (!is_console_input(*this, h) && (!has_console || input_at_end));
    if (logging) log(ended ? "input ended: yes" : "input ended: no");
    return ended;
}

void fake_platform::end_input_at(std::int64_t elapsed_ms) {
    clock.at(elapsed_ms, [this] {
        input_at_end = true;
        input.end_signalled = true;
    });
}

std::uint32_t fake_platform::map_virtual_key(std::uint32_t code, std::uint32_t map_type) {
    if (logging) log("MapVirtualKeyA " + std::to_string(code));
    return map_type == mapvk_vk_to_char ? us_character(code) : 0;
}

}  // namespace quillward::testing
