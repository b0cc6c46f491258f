// Save files shaped like the ones the game really writes, made from what is
// known of them: a BALDUR.SAV of a few hundred small entries compressed at
// zlib's highest level, in the order of their names and ending with the
// world map; a BALDUR.gam whose sections come in the game's order, whose
// empty sections point at the end of the file, and whose word at 0x48 is
// 0xFFFFFFFF. The format check's tests, its fuzz target and its benchmark
// use them beside the plainer files of save_files.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/save_files.h"

namespace quillward::testing {

/// What a real-shaped archive holds: `areas` area files ("AR0011.are" ...),
/// `stores` store files, then "DEFAULT.toh" and "WORLDMAP.wmp". The defaults
/// are those of a measured save: 280 entries, 107 bytes to 297 KB inflated.
/// Area names have four digits: at most 700 areas.
struct archive_shape {
    std::uint32_t areas = 212;
    std::uint32_t stores = 66;
    std::uint32_t seed = 1;
    std::uint32_t largest = 297'000;  ///< the largest entry's inflated size
};

/// The entries of a real-shaped archive, in the order the game writes them.
std::vector<archive_entry_fields> real_archive_entries(const archive_shape& shape = {});

/// A real-shaped game file: the header, the party's records at 0xB4 and
/// their creature data, the non-party characters' records and theirs, the
/// global variables, the journal and the familiar information, which ends
/// the file. Stored and pocket-plane locations are empty, with their offsets
/// at the end of the file. `size` is met exactly when the counts leave room.
struct game_shape {
    std::string_view signature = "GAMEV2.0";
    std::uint32_t party = 6;
    std::uint32_t others = 20;
    std::uint32_t globals = 1405;
    std::uint32_t journal = 188;
    std::uint32_t size = 318'688;
};

/// The late-game file measured, and the two smaller ones (the second from
/// an Enhanced Edition save, signed "GAMEV2.1").
inline constexpr game_shape late_game{};
inline constexpr game_shape early_game{"GAMEV2.0", 3, 4, 380, 20, 71'724};
inline constexpr game_shape enhanced_game{"GAMEV2.1", 4, 4, 400, 24, 77'960};

game_file_bytes real_game_file(const game_shape& shape = late_game);

}  // namespace quillward::testing
