// The fake platform's answer to "does the game write this file?", which the
// backup's tests rely on: as the Linux backend tells it, for the file that
// has the name now, and unknown wherever the system could not say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fake_platform.h"

namespace quillward::testing {
namespace {

using writer_state = platform::writer_state;
constexpr const char* game = "Baldur's Gate II - Enhanced Edition";

TEST(fake_writers, answers_as_the_system_would) {
    fake_platform os;
    os.write_file_now("BALDUR.gam", "the save");
    os.write_file_now("BALDUR.SAV", "the other file");
    os.written_by_game.insert("BALDUR.gam");
    EXPECT_EQ(os.window_owner_writing(game, "BALDUR.gam"), writer_state::unknown) << "no window";

    os.windows.insert(game);
    EXPECT_EQ(os.window_owner_writing("BALDUR'S GATE II - ENHANCED EDITION", "BALDUR.gam"),
              writer_state::writing);
    EXPECT_EQ(os.window_owner_writing(game, "BALDUR.SAV"), writer_state::not_writing);
    EXPECT_EQ(os.window_owner_writing("Another game", "BALDUR.gam"), writer_state::unknown);

    os.unstatable.insert("BALDUR.SAV");
    EXPECT_EQ(os.window_owner_writing(game, "BALDUR.SAV"), writer_state::unknown);
    os.writers_unknown = true;
    EXPECT_EQ(os.window_owner_writing(game, "BALDUR.gam"), writer_state::unknown);
    os.writers_unknown = false;

    // Removed while listed: the name leads to no file the game holds.
    std::filesystem::remove(os.path_of("BALDUR.gam"));
    EXPECT_EQ(os.window_owner_writing(game, "BALDUR.gam"), writer_state::not_writing);

    ASSERT_FALSE(os.calls_starting("writers").empty());
    EXPECT_EQ(os.calls_starting("writers").front().what, "writers BALDUR.gam");
    EXPECT_TRUE(os.calls_starting("FindWindowA").empty()) << "no lookup the watcher would count";
}

// A file written in pieces is held for writing from its first piece until
// its last has been written, and no longer.
TEST(fake_writers, a_file_written_in_pieces_is_held_from_first_to_last) {
    fake_platform os;
    os.windows.insert(game);
    os.write_held_in_pieces_at(1000, "BALDUR.gam", std::string(300, 'g'), 3, 2000);
    const auto at = [&](std::int64_t ms) {
        os.clock.advance(ms - os.clock.elapsed_ms());
        return os.window_owner_writing(game, "BALDUR.gam");
    };
    EXPECT_EQ(at(999), writer_state::not_writing) << "no file yet";
    EXPECT_EQ(at(1000), writer_state::writing);
    EXPECT_EQ(os.read_file("BALDUR.gam").size(), 100u);
    EXPECT_EQ(at(2999), writer_state::writing);
    EXPECT_EQ(os.read_file("BALDUR.gam").size(), 200u);
    EXPECT_EQ(at(3000), writer_state::not_writing);
    EXPECT_EQ(os.read_file("BALDUR.gam").size(), 300u);
}

}  // namespace
}  // namespace quillward::testing
