/*
 * Turns the raw bytes of a terminal into console key events, as if each key had been pressed on a
 * US keyboard. `decode_terminal_keys` walks the buffer: an Esc byte goes to `decode_escape`, which
 * tries the longer sequences and falls back to Alt with a character, and other bytes go to
 * `decode_character`. Each step appends its events and returns how many bytes it took, 0 meaning
 * that more must come. Nothing is kept between calls, so the caller holds on to the bytes not
 * taken and passes them again with later ones, setting `flush` once it will wait no longer.
 * `us_map_virtual_key` answers from the same tables, except for a few keys it lists itself.
 */
#include "platform/posix/terminal_keys.h"

#include <array>
#include <optional>

namespace quillward::posix {
namespace {

// Windows virtual-key codes of the keys a terminal can report.
constexpr std::uint16_t vk_back = 0x08, vk_tab = 0x09, vk_clear = 0x0C, vk_return = 0x0D;
constexpr std::uint16_t vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12, vk_escape = 0x1B;
constexpr std::uint16_t vk_space = 0x20, vk_prior = 0x21, vk_next = 0x22, vk_end = 0x23;
constexpr std::uint16_t vk_home = 0x24, vk_left = 0x25, vk_up = 0x26, vk_right = 0x27;
constexpr std::uint16_t vk_down = 0x28, vk_insert = 0x2D, vk_delete = 0x2E;
constexpr std::uint16_t vk_numpad0 = 0x60, vk_multiply = 0x6A, vk_add = 0x6B;
constexpr std::uint16_t vk_subtract = 0x6D, vk_decimal = 0x6E, vk_divide = 0x6F;
constexpr std::uint16_t vk_f1 = 0x70;
// Punctuation keys are named by their place on the US layout, one code for both characters:
// `vk_oem_1` is ';' and, with Shift, ':'. Letters and digits need no constants, since their codes
// equal 'A' to 'Z' and '0' to '9'.
constexpr std::uint16_t vk_oem_1 = 0xBA, vk_oem_plus = 0xBB, vk_oem_comma = 0xBC;
constexpr std::uint16_t vk_oem_minus = 0xBD, vk_oem_period = 0xBE, vk_oem_2 = 0xBF;
constexpr std::uint16_t vk_oem_3 = 0xC0, vk_oem_4 = 0xDB, vk_oem_5 = 0xDC, vk_oem_6 = 0xDD;
constexpr std::uint16_t vk_oem_7 = 0xDE;

// Bits that are ORed into one state. Terminal bytes do not tell the left key from the right, so
// Ctrl and Alt are reported as the left ones.
constexpr std::uint32_t shift = control_key::shift_pressed;
constexpr std::uint32_t ctrl = control_key::left_ctrl_pressed;
constexpr std::uint32_t alt = control_key::left_alt_pressed;
constexpr std::uint32_t enhanced = control_key::enhanced_key;

// Scan codes of the letters a to z on a PC keyboard.
constexpr std::array<std::uint8_t, 26> letter_scan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The US layout's other character keys: the character without and with Shift.
struct character_key {
    std::uint16_t vk;
    std::uint8_t scan;
    char plain;
    char shifted;
};
// Searched in order, the plain character before the shifted one. Space has the same character
// twice, so it matches as plain and gets no Shift.
constexpr std::array<character_key, 22> character_keys = {{
    {'1', 0x02, '1', '!'},          {'2', 0x03, '2', '@'},           {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'},          {'5', 0x06, '5', '%'},           {'6', 0x07, '6', '^'},
    {'7', 0x08, '7', '&'},          {'8', 0x09, '8', '*'},           {'9', 0x0A, '9', '('},
    {'0', 0x0B, '0', ')'},          {vk_oem_minus, 0x0C, '-', '_'},  {vk_oem_plus, 0x0D, '=', '+'},
    {vk_oem_4, 0x1A, '[', '{'},     {vk_oem_6, 0x1B, ']', '}'},      {vk_oem_1, 0x27, ';', ':'},
    {vk_oem_7, 0x28, '\'', '"'},    {vk_oem_3, 0x29, '`', '~'},      {vk_oem_5, 0x2B, '\\', '|'},
    {vk_oem_comma, 0x33, ',', '<'}, {vk_oem_period, 0x34, '.', '>'}, {vk_oem_2, 0x35, '/', '?'},
    {vk_space, 0x39, ' ', ' '},
}};

// Keys that make no character, with the scan code a PC keyboard gives them.
struct function_key {
    std::uint16_t vk;
    std::uint8_t scan;
    // Tells a key of the separate cluster from the numeric pad key with the same scan code: 0x48
    // is both Up and the pad's 8.
    bool enhanced;
};
constexpr function_key key_up{vk_up, 0x48, true}, key_down{vk_down, 0x50, true};
constexpr function_key key_right{vk_right, 0x4D, true}, key_left{vk_left, 0x4B, true};
constexpr function_key key_home{vk_home, 0x47, true}, key_end{vk_end, 0x4F, true};
constexpr function_key key_prior{vk_prior, 0x49, true}, key_next{vk_next, 0x51, true};
constexpr function_key key_insert{vk_insert, 0x52, true}, key_delete{vk_delete, 0x53, true};
constexpr function_key key_clear{vk_clear, 0x4C, false};
// A table because the codes are not contiguous: F10 is 0x44, but F11 is 0x57.
constexpr std::array<std::uint8_t, 12> f_key_scan = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                                     0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
// The index is not checked, so callers must keep to the range. `f_key(12)` gives virtual key 0x7B
// and scan code 0x58.
constexpr function_key f_key(int n) {  // n is 1 to 12
    return {static_cast<std::uint16_t>(vk_f1 + n - 1), f_key_scan[n - 1], false};
}

// Numeric pad: scan codes of 0 to 9.
constexpr std::array<std::uint8_t, 10> numpad_scan = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                      0x4C, 0x4D, 0x47, 0x48, 0x49};

// Builds the press only; the release is left to the caller. A `ch` of 0 means that the key makes
// no character.
key_event make_event(std::uint16_t vk, std::uint8_t scan, unsigned char ch, std::uint32_t state) {
    key_event e;
    e.key_down = true;
    e.repeat_count = 1;
    e.virtual_key_code = vk;
    e.virtual_scan_code = scan;
    e.ascii_char = ch;
    e.control_key_state = state;
    return e;
}

key_event make_function_event(function_key k, std::uint32_t modifiers) {
    return make_event(k.vk, k.scan, 0, modifiers | (k.enhanced ? enhanced : 0));
}

// The key an ASCII byte stands for when typed on a US layout.
key_event ascii_event(unsigned char c) {
    switch (c) {
        case 0x0D:
            return make_event(vk_return, 0x1C, 13, 0);
        case 0x09:
            return make_event(vk_tab, 0x0F, 9, 0);
        case 0x08:
        // Terminals differ in which of the two bytes Backspace sends; both become character 8.
        case 0x7F:
            return make_event(vk_back, 0x0E, 8, 0);
        case 0x1B:
            return make_event(vk_escape, 0x01, 27, 0);
        case 0x00:
            return make_event(vk_space, 0x39, ' ', ctrl);
        case 0x1C:
            return make_event(vk_oem_5, 0x2B, c, ctrl);
        case 0x1D:
            return make_event(vk_oem_6, 0x1B, c, ctrl);
        case 0x1E:
            // The character '^' is Shift+6 on a US keyboard, so Ctrl+^ carries Shift as well; the
            // same goes for '_' below.
            return make_event('6', 0x07, c, ctrl | shift);
        case 0x1F:
            return make_event(vk_oem_minus, 0x0C, c, ctrl | shift);
        default:
            break;
    }
    if (c < 0x20) {  // Ctrl with a letter
        // Byte 0x03 gives 'A' + 3 - 1 = 'C' with scan code 0x2E; the character stays 3.
        return make_event(static_cast<std::uint16_t>('A' + c - 1), letter_scan[c - 1], c, ctrl);
    }
    if (c >= 'a' && c <= 'z') {
        // The virtual key is the upper-case letter for either case; only the character and the
        // Shift bit differ.
        return make_event(static_cast<std::uint16_t>(c - 'a' + 'A'), letter_scan[c - 'a'], c, 0);
    }
    if (c >= 'A' && c <= 'Z') return make_event(c, letter_scan[c - 'A'], c, shift);
    // '!' matches the shifted side of the first entry: key '1', scan code 0x02, with Shift.
    for (const character_key& k : character_keys) {
        if (k.plain == static_cast<char>(c)) return make_event(k.vk, k.scan, c, 0);
        if (k.shifted == static_cast<char>(c)) return make_event(k.vk, k.scan, c, shift);
    }
    return make_event(0, 0, c, 0);  // not reached for ASCII
}

// Length of the UTF-8 character that `lead` begins; 1 for a byte that begins
// none.
std::size_t utf8_length(unsigned char lead) {
    // 0xC0, 0xC1 and bytes from 0xF5 up begin no valid UTF-8 character, and 0x80 to 0xBF only
    // continue one.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// One typed character: an ASCII byte, or a whole UTF-8 character, which no US
// key makes and which the console's code page shows as '?'. 0 when the bytes
// end inside a UTF-8 character and more may come.
std::size_t decode_character(std::span<const unsigned char> b, bool flush, std::uint32_t modifiers,
                             std::vector<key_event>& keys) {
    // Needs at least one byte in `b`.
    if (b[0] < 0x80) {
        key_event e = ascii_event(b[0]);
        // Added to what the byte itself implies: Esc followed by 0x01 becomes Ctrl+Alt+A.
        e.control_key_state |= modifiers;
        keys.push_back(e);
        return 1;
    }
    std::size_t length = utf8_length(b[0]);
    std::size_t have = 1;
    while (have < length && have < b.size() && (b[have] & 0xC0) == 0x80) ++have;
    // Waits only if the bytes ran out, not if a wrong byte broke the character. E2 82 at the end
    // of the buffer returns 0, or one '?' for both bytes when flushing; E2 41 gives '?' for the
    // first byte and leaves 'A' for the next round.
    if (have < length && have == b.size() && !flush) return 0;
    keys.push_back(make_event(0, 0, '?', modifiers));
    return have;  // a broken character is taken as far as it went
}

// The modifier number of an xterm sequence (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
std::uint32_t modifiers_from(int number) {
    // A missing parameter is -1 and lands here too.
    if (number < 2) return 0;
    // Number 6 gives bits 5, which is Shift and Ctrl. Meta has no bit of its own in the console
    // state and counts as Alt.
    int bits = number - 1;
    std::uint32_t m = 0;
    if (bits & 1) m |= shift;
    if (bits & (2 | 8)) m |= alt;
    if (bits & 4) m |= ctrl;
    return m;
}

// Up to two numeric parameters of a sequence, as "p0;p1".
struct parameters {
    // -1 marks a parameter without digits, which differs from a written 0.
    std::array<int, 2> value{-1, -1};
    // One past the position of the last parameter that had digits: ";5" gives 2, although the
    // first is missing.
    int count = 0;
    bool private_marker = false;
};
parameters parse_parameters(std::span<const unsigned char> text) {
    parameters p;
    // The bytes '<', '=', '>' and '?' in front mark a private sequence, whose numbers do not
    // describe a key.
    if (!text.empty() && text[0] >= 0x3C && text[0] <= 0x3F) p.private_marker = true;
    int index = 0;
    for (unsigned char c : text) {
        if (c == ';') {
            ++index;
            continue;
        }
        // Parameters after the second are dropped, which also keeps `index` within the array.
        if (c < '0' || c > '9' || index > 1) continue;
        if (p.value[index] < 0) p.value[index] = 0;
        // Growth stops once the value reaches 10000, so it cannot exceed 99999 and overflow,
        // however many digits arrive.
        if (p.value[index] < 10000) p.value[index] = p.value[index] * 10 + (c - '0');
        p.count = index + 1;
    }
    return p;
}

// Takes the number before the final byte; a missing one (-1) or an unknown one gives no key.
std::optional<function_key> tilde_key(int code) {
    switch (code) {
        case 1:
        case 7:
            return key_home;
        case 2:
            return key_insert;
        case 3:
            return key_delete;
        case 4:
        case 8:
            return key_end;
        case 5:
            return key_prior;
        case 6:
            return key_next;
        default:
            break;
    }
    // The numbering skips 16 and 22, hence three ranges with different offsets: 15 is F5, 17 is
    // F6, 21 is F10 and 23 is F11.
    if (code >= 11 && code <= 15) return f_key(code - 10);
    if (code >= 17 && code <= 21) return f_key(code - 11);
    if (code == 23 || code == 24) return f_key(code - 12);
    return std::nullopt;
}

// Shared by the Esc [ and Esc O forms, which use the same letters for these keys.
std::optional<function_key> letter_key(unsigned char final_byte) {
    switch (final_byte) {
        case 'A':
            return key_up;
        case 'B':
            return key_down;
        case 'C':
            return key_right;
        case 'D':
            return key_left;
        case 'H':
            return key_home;
        case 'F':
            return key_end;
        case 'E':
            return key_clear;
        case 'P':
            return f_key(1);
        case 'Q':
            return f_key(2);
        case 'R':
            return f_key(3);
        case 'S':
            return f_key(4);
        default:
            return std::nullopt;
    }
}

// Result of looking at one escape sequence: the bytes it takes, 0 when it is
// unfinished, or malformed when the bytes after Esc begin no sequence.
constexpr std::size_t malformed = static_cast<std::size_t>(-1);

// Esc [ ... : xterm, tmux and rxvt cursor and function keys; Esc [ [ A..E the
// Linux console's F1 to F5; Esc [ M and three bytes an X10 mouse report.
std::size_t decode_csi(std::span<const unsigned char> b, std::vector<key_event>& keys) {
    if (b.size() < 3) return 0;
    if (b[2] == '[') {
        if (b.size() < 4) return 0;
        // Another letter here is swallowed without a key.
        if (b[3] >= 'A' && b[3] <= 'E')
            keys.push_back(make_function_event(f_key(b[3] - 'A' + 1), 0));
        return 4;
    }
    // The report is taken whole, so that its three data bytes are not read as typed characters.
    if (b[2] == 'M') return b.size() < 6 ? 0 : 6;
    // Parameter bytes come first, then intermediate bytes, then one final byte. In Esc [ 1 ; 5 C,
    // `j` stops at 5, the index of 'C', and six bytes are used.
    std::size_t j = 2;
    while (j < b.size() && b[j] >= 0x30 && b[j] <= 0x3F) ++j;
    const std::size_t parameters_end = j;
    while (j < b.size() && b[j] >= 0x20 && b[j] <= 0x2F) ++j;
    if (j == b.size()) return 0;
    // A byte that can neither continue nor end the sequence; `decode_escape` then reads the start
    // as Alt+[.
    if (b[j] < 0x40 || b[j] > 0x7E) return malformed;
    const unsigned char final_byte = b[j];
    const std::size_t used = j + 1;
    const parameters p = parse_parameters(b.subspan(2, parameters_end - 2));
    // Taken without a key. The terminal reply Esc [ ? 1 ; 2 c would otherwise reach the 'c' case
    // below and count as Shift+Right.
    if (p.private_marker || parameters_end != j) return used;

    std::optional<function_key> key;
    std::uint32_t mods = modifiers_from(p.value[1]);
    switch (final_byte) {
        case '~':
            key = tilde_key(p.value[0]);
            break;
        // rxvt puts the modifier into the final byte: Esc [ 5 ^ is Ctrl+Page Up.
        case '^':
            key = tilde_key(p.value[0]);
            mods |= ctrl;
            break;
        case '$':
            key = tilde_key(p.value[0]);
            mods |= shift;
            break;
        case '@':
            key = tilde_key(p.value[0]);
            mods |= ctrl | shift;
            break;
        // Back-tab: the sequence itself means Shift, whether or not a modifier number says so.
        case 'Z':
            keys.push_back(make_event(vk_tab, 0x0F, 9, mods | shift));
            return used;
        // rxvt sends Shift with an arrow as a lower-case letter.
        case 'a':
            key = key_up;
            mods |= shift;
            break;
        case 'b':
            key = key_down;
            mods |= shift;
            break;
        case 'c':
            key = key_right;
            mods |= shift;
            break;
        case 'd':
            key = key_left;
            mods |= shift;
            break;
        // A missing first parameter is -1 and passes the test, so Esc [ A and Esc [ 1 ; 5 A both
        // give Up, the second with Ctrl.
        default:
            // A lone "R" with a row and column is a cursor report, no key.
            if (p.value[0] <= 1) key = letter_key(final_byte);
            break;
    }
    // A well-formed sequence for an unknown key is still used up, so its bytes do not turn into
    // typed text.
    if (key) keys.push_back(make_function_event(*key, mods));
    return used;
}

// Esc O x: keys in the terminal's application mode, with an optional
// modifier number before the final letter.
std::size_t decode_ss3(std::span<const unsigned char> b, std::vector<key_event>& keys) {
    std::size_t j = 2;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) ++j;
    // A bare Esc O ends here as well: it may be the start of a key or Alt+O, which only `flush`
    // settles.
    if (j == b.size()) return 0;
    const unsigned char final_byte = b[j];
    if (final_byte < 0x40 || final_byte > 0x7E) return malformed;
    const parameters p = parse_parameters(b.subspan(2, j - 2));
    // The modifier may stand alone or come second: Esc O 5 P and Esc O 1 ; 5 P are both Ctrl+F1.
    std::uint32_t mods = modifiers_from(p.count == 2 ? p.value[1] : p.value[0]);
    if (auto key = letter_key(final_byte)) {
        keys.push_back(make_function_event(*key, mods));
    } else if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt: Ctrl with an arrow
        // In the order of the final letters a, b, c, d. The same letters after Esc [ mean Shift
        // instead.
        constexpr std::array<function_key, 4> arrows = {key_up, key_down, key_right, key_left};
        keys.push_back(make_function_event(arrows[final_byte - 'a'], mods | ctrl));
    } else if (final_byte >= 'p' && final_byte <= 'y') {
        // The pad's digits follow in order from 'p': 't' is 4, virtual key 0x64 with scan code
        // 0x4B.
        const int digit = final_byte - 'p';
        keys.push_back(make_event(static_cast<std::uint16_t>(vk_numpad0 + digit),
                                  numpad_scan[digit], static_cast<unsigned char>('0' + digit),
                                  mods));
    } else {
        switch (final_byte) {
            case 'M':
                // The enhanced bit is what tells the pad's Enter from the main one, whose codes
                // are the same.
                keys.push_back(make_event(vk_return, 0x1C, 13, mods | enhanced));
                break;
            case 'j':
                keys.push_back(make_event(vk_multiply, 0x37, '*', mods));
                break;
            case 'k':
                keys.push_back(make_event(vk_add, 0x4E, '+', mods));
                break;
            case 'm':
                keys.push_back(make_event(vk_subtract, 0x4A, '-', mods));
                break;
            case 'n':
                keys.push_back(make_event(vk_decimal, 0x53, '.', mods));
                break;
            case 'o':
                // Scan code 0x35 is also the main '/' key, so this one needs the enhanced bit.
                keys.push_back(make_event(vk_divide, 0x35, '/', mods | enhanced));
                break;
            default:
                break;
        }
    }
    return j + 1;
}

std::size_t decode_escape(std::span<const unsigned char> b, bool flush,
                          std::vector<key_event>& keys) {
    // A lone Esc may be the key or the first byte of a sequence whose rest is still on its way, so
    // it becomes Escape only when flushing.
    if (b.size() == 1) {
        if (!flush) return 0;
        keys.push_back(ascii_event(0x1B));
        return 1;
    }
    // Only the first byte is taken, so the second Esc is decoded afresh: Esc Esc [ A gives Escape
    // and then Up.
    if (b[1] == 0x1B) {  // Esc, then whatever the second Esc begins
        keys.push_back(ascii_event(0x1B));
        return 1;
    }
    if (b[1] == '[' || b[1] == 'O') {
        std::size_t used = b[1] == '[' ? decode_csi(b, keys) : decode_ss3(b, keys);
        if (used == 0 && !flush) return 0;
        // `malformed` is the largest `std::size_t`, not 0, and must be ruled out before the value
        // is used as a length.
        if (used != 0 && used != malformed) return used;
        // Unfinished for good, or no sequence: Alt with the bracket or O.
    }
    // Esc x becomes Alt+X and takes two bytes. When flushing, an unfinished Esc [ 1 becomes Alt+[
    // here, and '1' is left to be decoded as its own key.
    std::size_t used = decode_character(b.subspan(1), flush, alt, keys);
    // 0 is passed on unchanged, so the Esc stays in the buffer together with the unfinished
    // character after it.
    return used == 0 ? 0 : used + 1;
}

}  // namespace

// Appends to `keys` without clearing it and returns how many leading bytes were used. With `flush`
// set, each step takes at least one byte, so the whole input is used up.
std::size_t decode_terminal_keys(std::span<const unsigned char> bytes, bool flush,
                                 std::vector<key_event>& keys) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::span<const unsigned char> rest = bytes.subspan(i);
        std::size_t used = rest[0] == 0x1B ? decode_escape(rest, flush, keys)
                                           : decode_character(rest, flush, 0, keys);
        // The bytes from here on are an unfinished sequence or character; taking none of them lets
        // a later call see it from its start.
        if (used == 0) break;
        i += used;
    }
    return i;
}

// Maps a virtual key to its unshifted character or its scan code; an unknown key or another kind
// of mapping gives 0.
std::uint32_t us_map_virtual_key(std::uint32_t code, std::uint32_t map_type) {
    constexpr std::uint32_t vk_to_vsc = 0;
    if (map_type != mapvk_vk_to_char && map_type != vk_to_vsc) return 0;
    const bool want_char = map_type == mapvk_vk_to_char;
    // A letter key maps to its upper-case character, although typing it without Shift gives the
    // lower-case one.
    if (code >= 'A' && code <= 'Z') return want_char ? code : letter_scan[code - 'A'];
    for (const character_key& k : character_keys) {
        if (k.vk == code) return want_char ? static_cast<unsigned char>(k.plain) : k.scan;
    }
    if (code >= vk_numpad0 && code <= vk_numpad0 + 9) {
        return want_char ? '0' + (code - vk_numpad0) : numpad_scan[code - vk_numpad0];
    }
    struct other {
        std::uint16_t vk;
        std::uint8_t scan;
        char ch;
    };
    // Keys outside the tables above, with 0 for those that make no character. Shift, Ctrl, Alt and
    // Caps Lock are listed for lookups alone, as the decoder reports no such key by itself. The
    // scan codes repeat those used in decoding and must stay equal to them.
    constexpr std::array<other, 24> others = {{
        {vk_back, 0x0E, 8},       {vk_tab, 0x0F, 9},        {vk_return, 0x1C, 13},
        {vk_escape, 0x01, 27},    {vk_multiply, 0x37, '*'}, {vk_add, 0x4E, '+'},
        {vk_subtract, 0x4A, '-'}, {vk_decimal, 0x53, '.'},  {vk_divide, 0x35, '/'},
        {vk_shift, 0x2A, 0},      {vk_control, 0x1D, 0},    {vk_menu, 0x38, 0},
        {vk_clear, 0x4C, 0},      {vk_up, 0x48, 0},         {vk_down, 0x50, 0},
        {vk_left, 0x4B, 0},       {vk_right, 0x4D, 0},      {vk_home, 0x47, 0},
        {vk_end, 0x4F, 0},        {vk_prior, 0x49, 0},      {vk_next, 0x51, 0},
        {vk_insert, 0x52, 0},     {vk_delete, 0x53, 0},     {0x14, 0x3A, 0},  // Caps Lock
    }};
    for (const other& k : others) {
        if (k.vk == code) return want_char ? static_cast<unsigned char>(k.ch) : k.scan;
    }
    // Function keys have a scan code but no character: `vk_f1` gives 0x3B or 0.
    if (code >= vk_f1 && code < vk_f1 + 12) return want_char ? 0 : f_key_scan[code - vk_f1];
    return 0;
}

}  // namespace quillward::posix
