// The key tables: scan codes and the keys they stand for.
//
// The rows follow the PC keyboard's own codes: a key that types a character
// holds that character, Ctrl with a letter holds its control character, and
// the keys that type nothing (function keys, the numeric pad used as a cursor
// pad, most Alt combinations) hold the keyboard's extended number times 256.
#include "console/key_tables.h"

#include <algorithm>

namespace quillward {

namespace {

constexpr key_code e(std::uint8_t number) { return extended(number); }
constexpr key_code c(char character) { return static_cast<unsigned char>(character); }

// A letter key: the letter, its capital, its control character, Alt's code.
constexpr key_row letter(char lower, std::uint8_t alt_number) {
    return {c(lower), static_cast<key_code>(lower - 'a' + 'A'),
            static_cast<key_code>(lower - 'a' + 1), e(alt_number)};
}

// A top-row or punctuation key without a Ctrl character of its own.
constexpr key_row symbol(char plain, char shifted, std::uint8_t alt_number) {
    return {c(plain), c(shifted), 0, e(alt_number)};
}

// F1 to F10 run in four blocks of extended numbers, one block per column.
constexpr key_row function_key(std::uint8_t index) {
    return {e(59 + index), e(84 + index), e(94 + index), e(104 + index)};
}

// A numeric-pad key that doubles as a cursor key: the cursor code unshifted
// and with Ctrl, the digit with Shift; with Alt it types a digit of a
// composed character and so holds nothing.
constexpr key_row cursor_pad(std::uint8_t number, char digit, std::uint8_t ctrl_number) {
    return {e(number), c(digit), e(ctrl_number), 0};
}

constexpr key_row none{0, 0, 0, 0};

}  // namespace

modifier_column column_of(std::uint32_t control_key_state) {
    if ((control_key_state & 0x0003) != 0) return modifier_column::alt;
    if ((control_key_state & 0x000C) != 0) return modifier_column::ctrl;
    if ((control_key_state & 0x0010) != 0) return modifier_column::shift;
    return modifier_column::none;
}

constexpr std::array<key_row, last_scanned_code + 1> scan_key_table{{
    /* 0x00          */ none,
    /* 0x01 Esc      */ {27, 27, 27, e(1)},
    /* 0x02 1        */ symbol('1', '!', 120),
    /* 0x03 2        */ {c('2'), c('@'), e(3), e(121)},
    /* 0x04 3        */ symbol('3', '#', 122),
    /* 0x05 4        */ symbol('4', '$', 123),
    /* 0x06 5        */ symbol('5', '%', 124),
    /* 0x07 6        */ {c('6'), c('^'), 30, e(125)},
    /* 0x08 7        */ symbol('7', '&', 126),
    /* 0x09 8        */ symbol('8', '*', 127),
    /* 0x0A 9        */ symbol('9', '(', 128),
    /* 0x0B 0        */ symbol('0', ')', 129),
    /* 0x0C -        */ {c('-'), c('_'), 31, e(130)},
    /* 0x0D =        */ symbol('=', '+', 131),
    /* 0x0E Backsp.  */ {8, 8, 127, e(14)},
    /* 0x0F Tab      */ {9, e(15), e(148), e(15)},
    /* 0x10 Q        */ letter('q', 16),
    /* 0x11 W        */ letter('w', 17),
    /* 0x12 E        */ letter('e', 18),
    /* 0x13 R        */ letter('r', 19),
    /* 0x14 T        */ letter('t', 20),
    /* 0x15 Y        */ letter('y', 21),
    /* 0x16 U        */ letter('u', 22),
    /* 0x17 I        */ letter('i', 23),
    /* 0x18 O        */ letter('o', 24),
    /* 0x19 P        */ letter('p', 25),
    /* 0x1A [        */ {c('['), c('{'), 27, e(26)},
    /* 0x1B ]        */ {c(']'), c('}'), 29, e(27)},
    /* 0x1C Enter    */ {13, 13, 10, e(28)},
    /* 0x1D Ctrl     */ none,
    /* 0x1E A        */ letter('a', 30),
    /* 0x1F S        */ letter('s', 31),
    /* 0x20 D        */ letter('d', 32),
    /* 0x21 F        */ letter('f', 33),
    /* 0x22 G        */ letter('g', 34),
    /* 0x23 H        */ letter('h', 35),
    /* 0x24 J        */ letter('j', 36),
    /* 0x25 K        */ letter('k', 37),
    /* 0x26 L        */ letter('l', 38),
    /* 0x27 ;        */ symbol(';', ':', 39),
    /* 0x28 '        */ symbol('\'', '"', 40),
    /* 0x29 `        */ symbol('`', '~', 41),
    /* 0x2A L Shift  */ none,
    /* 0x2B \        */ {c('\\'), c('|'), 28, 0},
    /* 0x2C Z        */ letter('z', 44),
    /* 0x2D X        */ letter('x', 45),
    /* 0x2E C        */ letter('c', 46),
    /* 0x2F V        */ letter('v', 47),
    /* 0x30 B        */ letter('b', 48),
    /* 0x31 N        */ letter('n', 49),
    /* 0x32 M        */ letter('m', 50),
    /* 0x33 ,        */ symbol(',', '<', 51),
    /* 0x34 .        */ symbol('.', '>', 52),
    /* 0x35 /        */ symbol('/', '?', 53),
    /* 0x36 R Shift  */ none,
    /* 0x37 pad *    */ {c('*'), c('*'), 0, 0},
    /* 0x38 Alt      */ none,
    /* 0x39 Space    */ {32, 32, 32, 32},
    /* 0x3A Caps     */ none,
    /* 0x3B F1       */ function_key(0),
    /* 0x3C F2       */ function_key(1),
    /* 0x3D F3       */ function_key(2),
    /* 0x3E F4       */ function_key(3),
    /* 0x3F F5       */ function_key(4),
    /* 0x40 F6       */ function_key(5),
    /* 0x41 F7       */ function_key(6),
    /* 0x42 F8       */ function_key(7),
    /* 0x43 F9       */ function_key(8),
    /* 0x44 F10      */ function_key(9),
    /* 0x45 Num Lock */ none,
    /* 0x46 Scroll   */ none,
    /* 0x47 pad 7    */ cursor_pad(71, '7', 119),
    /* 0x48 pad 8    */ cursor_pad(72, '8', 141),
    /* 0x49 pad 9    */ cursor_pad(73, '9', 132),
    /* 0x4A pad -    */ {c('-'), c('-'), 0, 0},
    /* 0x4B pad 4    */ cursor_pad(75, '4', 115),
    /* 0x4C pad 5    */ {e(76), c('5'), e(143), e(76)},
    /* 0x4D pad 6    */ cursor_pad(77, '6', 116),
    /* 0x4E pad +    */ {c('+'), c('+'), 0, 0},
    /* 0x4F pad 1    */ cursor_pad(79, '1', 117),
    /* 0x50 pad 2    */ cursor_pad(80, '2', 145),
    /* 0x51 pad 3    */ cursor_pad(81, '3', 118),
    /* 0x52 pad 0    */ cursor_pad(82, '0', 146),
    /* 0x53 pad .    */ cursor_pad(83, '.', 147),
    /* 0x54          */ none,
    /* 0x55          */ none,
    /* 0x56          */ none,
    /* 0x57 F11      */ {e(133), e(135), e(137), e(139)},
    /* 0x58 F12      */ {e(134), e(136), e(138), e(140)},
}};

// The cursor block's keys keep their cursor codes with Shift (there is no
// digit under them), and have Alt codes of their own.
constexpr std::array<enhanced_key_row, 12> enhanced_key_table{{
    {0x1C, {13, 13, 10, e(166)}},              // numeric-pad Enter
    {0x35, {c('/'), c('/'), e(149), e(164)}},  // numeric-pad /
    {0x47, {e(71), e(71), e(119), e(151)}},    // Home
    {0x48, {e(72), e(72), e(141), e(152)}},    // Up
    {0x49, {e(73), e(73), e(132), e(153)}},    // Page Up
    {0x4B, {e(75), e(75), e(115), e(155)}},    // Left
    {0x4D, {e(77), e(77), e(116), e(157)}},    // Right
    {0x4F, {e(79), e(79), e(117), e(159)}},    // End
    {0x50, {e(80), e(80), e(145), e(160)}},    // Down
    {0x51, {e(81), e(81), e(118), e(161)}},    // Page Down
    {0x52, {e(82), e(82), e(146), e(162)}},    // Insert
    {0x53, {e(83), e(83), e(147), e(163)}},    // Delete
}};

static_assert(std::ranges::all_of(enhanced_key_table, [](const enhanced_key_row& row) {
    return std::ranges::none_of(row.codes, [](key_code code) { return code == 0; });
}));

bool is_enhanced_table_key(std::uint16_t scan_code) {
    return std::ranges::any_of(enhanced_key_table, [scan_code](const enhanced_key_row& row) {
        return row.scan_code == scan_code;
    });
}

}  // namespace quillward
