// The key tables against the keyboard's layout of extended codes.
#include "console/key_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace quillward {
namespace {

using ranges = std::vector<std::pair<int, int>>;

// Expands inclusive ranges into single codes: {0x47, 0x49} gives 0x47, 0x48 and 0x49, and a lone
// code is written as a range with equal ends, such as {0x0F, 0x0F}.
std::set<int> scan_codes_in(const ranges& list) {
    std::set<int> codes;
    for (const auto& [first, last] : list)
        for (int code = first; code <= last; ++code) codes.insert(code);
    return codes;
}

struct column_case {
    modifier_column column;
    const char* name;
    ranges extended_rows;
};

TEST(scan_key_table, exactly_the_listed_cells_hold_extended_codes) {
    const column_case columns[] = {
        {modifier_column::none,
         "none",
         {{0x3B, 0x44}, {0x57, 0x58}, {0x47, 0x49}, {0x4B, 0x4D}, {0x4F, 0x53}}},
        {modifier_column::shift, "shift", {{0x0F, 0x0F}, {0x3B, 0x44}, {0x57, 0x58}}},
        {modifier_column::ctrl,
         "ctrl",
         {{0x03, 0x03},
          {0x0F, 0x0F},
          {0x3B, 0x44},
          {0x57, 0x58},
          {0x47, 0x49},
          {0x4B, 0x4D},
          {0x4F, 0x53}}},
        {modifier_column::alt,
         "alt",
         {{0x01, 0x1C}, {0x1E, 0x29}, {0x2C, 0x35}, {0x3B, 0x44}, {0x4C, 0x4C}, {0x57, 0x58}}},
    };
    // Fatal on a mismatch, because the loop below indexes rows 0 to 0x58 (88) directly and would
    // read past the end of a shorter table.
    ASSERT_EQ(scan_key_table.size(), 89u);
    for (const auto& [column, name, extended_rows] : columns) {
        const std::set<int> expected = scan_codes_in(extended_rows);
        for (int scan = 0; scan <= 0x58; ++scan) {
            SCOPED_TRACE(::testing::Message() << name << " row 0x" << std::hex << scan);
            const key_code code = cell_of(scan_key_table[scan], column);
            // Checks both directions: a listed cell without an extended code fails, and so does an
            // extended code in a cell that no range lists.
            EXPECT_EQ(is_extended_code(code), expected.contains(scan));
            EXPECT_TRUE(!is_extended_code(code) || code % 256 == 0)
                << "an extended number times 256";
        }
    }
}

TEST(scan_key_table, modifier_and_unused_rows_are_empty) {
    for (int scan : {0x00, 0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46, 0x54, 0x55, 0x56}) {
        SCOPED_TRACE(scan);
        // The inner parentheses keep the commas of the braces from being taken as separators
        // between macro arguments.
        EXPECT_EQ(scan_key_table[scan], (key_row{0, 0, 0, 0}));
    }
}

TEST(scan_key_table, telling_rows) {
    // Cells stand in the order none, shift, ctrl, alt. Row 0x1E reads 97 ('a'), 65 ('A'), 1 and
    // extended 30, while row 0x4C is extended in all columns but shift, where it gives 53 ('5').
    const std::pair<int, key_row> rows[] = {
        {0x01, {27, 27, 27, extended(1)}},
        {0x0F, {9, extended(15), extended(148), extended(15)}},
        {0x1E, {97, 65, 1, extended(30)}},
        {0x39, {32, 32, 32, 32}},
        {0x3B, {extended(59), extended(84), extended(94), extended(104)}},
        {0x4C, {extended(76), 53, extended(143), extended(76)}},
        {0x57, {extended(133), extended(135), extended(137), extended(139)}},
    };
    for (const auto& [scan, row] : rows) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(scan_key_table[scan], row);
    }
}

TEST(enhanced_key_table, twelve_keys_in_order_with_no_empty_cell) {
    const std::uint16_t expected[] = {0x1C, 0x35, 0x47, 0x48, 0x49, 0x4B,
                                      0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
    ASSERT_EQ(enhanced_key_table.size(), std::size(expected));
    for (std::size_t i = 0; i < enhanced_key_table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(enhanced_key_table[i].scan_code, expected[i]);
        for (key_code code : enhanced_key_table[i].codes) EXPECT_NE(code, 0);
    }
    const std::set<int> members(std::begin(expected), std::end(expected));
    // Walks the whole 16-bit range, so a scan code outside the table that is wrongly accepted
    // shows up too. The fatal check stops at the first mismatch instead of reporting thousands.
    for (int scan = 0; scan <= 0xFFFF; ++scan)
        ASSERT_EQ(is_enhanced_table_key(static_cast<std::uint16_t>(scan)), members.contains(scan))
            << scan;
}

TEST(modifier_column, alt_before_ctrl_before_shift) {
    struct state_case {
        std::uint32_t state;
        modifier_column column;
    };
    // Only the five lowest bits matter. 0x0014 has a ctrl bit and the shift bit, and ctrl wins;
    // 0x001F has them all, and alt wins. 0xFFE0 sets none of the five, and 0xFFFF'FFF0 only 0x10,
    // which leaves shift.
    const state_case cases[] = {
        {0x0000, modifier_column::none}, {0x0010, modifier_column::shift},
        {0x0004, modifier_column::ctrl}, {0x0008, modifier_column::ctrl},
        {0x0014, modifier_column::ctrl}, {0x0001, modifier_column::alt},
        {0x0002, modifier_column::alt},  {0x001F, modifier_column::alt},
        {0xFFE0, modifier_column::none}, {0xFFFF'FFF0, modifier_column::shift},
    };
    for (const auto& [state, column] : cases) {
        SCOPED_TRACE(state);
        EXPECT_EQ(column_of(state), column);
    }
}

}  // namespace
}  // namespace quillward
