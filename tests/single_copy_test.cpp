// One copy of the tool per save folder and rotation: the claim it makes is
// its rotation's name (or its folder's own, outside a rotation), and a copy
// whose claim another holds says so and ends, having done nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

struct claim_case {
    const char* folder;   ///< the start folder's name
    const char* claimed;  ///< the name its saves are claimed by
};
void PrintTo(const claim_case& c, std::ostream* os) { *os << c.folder; }

class single_copy : public ::testing::TestWithParam<claim_case> {};

struct session {
    explicit session(const std::string& folder) : os(folder) {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        os.open_window_at(500, game_title);
        os.write_file_at(2200, "BALDUR.gam", "gam 2");
        os.write_file_at(2200, "BALDUR.SAV", "sav 2");
        os.close_window_at(4500, game_title);
        os.clock.at(24 * 3600 * 1000, [] { throw run_away{}; });
    }
    fake_platform os;
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};
};

TEST_P(single_copy, the_first_copy_claims_the_rotation_and_watches) {
    session first(GetParam().folder);
    EXPECT_EQ(first.watcher.run_watcher(), 0);
    EXPECT_EQ(first.os.claimed, std::vector<std::string>{GetParam().claimed});
    EXPECT_EQ(first.os.screen.sink,
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
}

// A second copy, started in the same folder or in another slot of the
// rotation: one line, the closing pause, exit code 0; it looks at no save
// and no window, and makes and removes nothing.
TEST_P(single_copy, a_second_copy_says_so_and_ends_leaving_nothing) {
    session second(GetParam().folder);
    second.os.claimed_elsewhere.insert(GetParam().claimed);
    EXPECT_EQ(second.watcher.run_watcher(), 0);
    EXPECT_EQ(second.os.screen.sink,
              title_line + "Another Quillward already watches these saves, exiting ...\r\n");
    EXPECT_EQ(second.os.clock.elapsed_ms(), 3000) << "the closing pause";
    EXPECT_TRUE(second.os.calls_starting("FindWindowA").empty());
    EXPECT_TRUE(second.os.calls_starting("examine").empty());
    EXPECT_TRUE(second.os.calls_starting("_mkdir").empty());
    EXPECT_TRUE(second.os.calls_starting("rmdir").empty());
}

INSTANTIATE_TEST_SUITE_P(
    folders, single_copy,
    ::testing::Values(claim_case{"000000001-Quick-Save", "000000001-Quick-Save"},
                      claim_case{"000000001-Quick-Save-3", "000000001-Quick-Save"},
                      claim_case{"000000004-Quick-Save-TOB", "000000004-Quick-Save-TOB"},
                      claim_case{"000000000-Auto-Save", "000000000-Auto-Save"},
                      claim_case{"my own saves", "my own saves"}),
    [](const auto& info) {
        std::string name = info.param.folder;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace quillward::testing
