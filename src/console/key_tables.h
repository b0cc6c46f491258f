// The key tables: for each scan code of the PC keyboard, the key code it gives
// with no modifier, Shift, Ctrl or Alt held; and the same for the keys the
// console marks as enhanced (the cursor block, numeric-pad Enter and /).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillward {

/// A key code: 0 for none, 1 to 255 for a character, 256 and more for an
/// extended code (the PC keyboard's extended key number times 256).
using key_code = std::uint16_t;

/// The extended code of extended key number `number`.
constexpr key_code extended(std::uint8_t number) { return static_cast<key_code>(number * 256); }

/// True when `code` is an extended code rather than a character or none.
constexpr bool is_extended_code(key_code code) { return code >= 256; }

/// The four columns of both tables, in table order.
enum class modifier_column : std::size_t { none = 0, shift = 1, ctrl = 2, alt = 3 };

/// The column of a key event with these control-key bits: Alt when either
/// Alt bit is set, else Ctrl when either Ctrl bit is set, else Shift, else
/// none. Bits other than those five are not looked at.
modifier_column column_of(std::uint32_t control_key_state);

/// One row of key codes, indexed by `modifier_column`.
using key_row = std::array<key_code, 4>;

/// The code in `row` for `column`.
constexpr key_code cell_of(const key_row& row, modifier_column column) {
    return row[static_cast<std::size_t>(column)];
}

/// The highest scan code with a row in `scan_key_table`.
inline constexpr std::uint16_t last_scanned_code = 0x58;

/// Rows for the scan codes 0x00 to 0x58, indexed by scan code.
extern const std::array<key_row, last_scanned_code + 1> scan_key_table;

/// A row of `enhanced_key_table`: a scan code and its four codes, none 0.
struct enhanced_key_row {
    std::uint16_t scan_code;
    key_row codes;
};

/// The twelve keys the console marks with ENHANCED_KEY that produce a key,
/// in scan-code order.
extern const std::array<enhanced_key_row, 12> enhanced_key_table;

/// True when `scan_code` is one of the twelve rows of `enhanced_key_table`.
bool is_enhanced_table_key(std::uint16_t scan_code);

}  // namespace quillward
