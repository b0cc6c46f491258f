// When the game has closed: its process ended, or, where its window names
// none, its window gone for longer than a flicker. A window dropped and made
// anew, or one that another program shows under the game's title, is no
// game's close and no game.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/watcher_scenario.h"

namespace quillward::testing {
namespace {

struct close_case {
    const char* name;
    /// Sets up the game's process, its windows and its saves.
    std::function<void(fake_platform&)> script;
    std::int64_t closed_line_at_ms;  ///< when "Game closed, exiting ..." is said
    std::size_t backups;             ///< folders made: every save the game made
};

void PrintTo(const close_case& c, std::ostream* os) { *os << c.name; }

// The window drops away (for the look at 2100, 3100, ...) and comes back;
// the game saves after each return.
void flicker(fake_platform& os, std::int64_t gone_ms, std::int64_t back_ms) {
    os.close_window_at(gone_ms, game_title);
    os.open_window_at(back_ms, game_title);
}

void save_at(fake_platform& os, std::int64_t at_ms, const std::string& what) {
    os.write_file_at(at_ms, "BALDUR.gam", "gam " + what);
    os.write_file_at(at_ms, "BALDUR.SAV", "sav " + what);
}

const close_case close_cases[] = {
    {"window_gone_with_its_process_is_the_close_at_once",
     [](fake_platform& os) { os.close_window_at(2500, game_title); }, 3100, 0},
    {"window_dropped_for_a_second_and_a_half_while_the_process_runs",
     [](fake_platform& os) {
         os.owner_running = true;
         flicker(os, 2500, 4000);
         save_at(os, 5000, "2");
         flicker(os, 8500, 10'000);
         save_at(os, 11'000, "3");
         os.close_window_at(14'500, game_title);
         os.set_owner_running_at(14'500, false);
     },
     15'100, 2},
    {"window_dropped_eight_times_for_300_ms_while_the_process_runs",
     [](fake_platform& os) {
         os.owner_running = true;
         for (std::int64_t k = 0; k < 8; ++k) flicker(os, 2000 + 1000 * k, 2300 + 1000 * k);
         save_at(os, 4500, "2");
         save_at(os, 8500, "3");
         os.close_window_at(12'500, game_title);
         os.set_owner_running_at(12'500, false);
     },
     13'100, 2},
    {"process_slow_to_end_after_its_window_is_the_close_when_it_ends",
     [](fake_platform& os) {
         os.owner_running = true;
         os.close_window_at(2500, game_title);
         os.set_owner_running_at(9500, false);
     },
     10'100, 0},
    // The game's process held from when its window named it: an id the
    // system gives another process once the game has ended is no game.
    {"process_ended_and_its_id_taken_by_another_is_the_close_at_once",
     [](fake_platform& os) { os.reuse_owner_id_at(2500); }, 3100, 0},
    {"window_made_anew_by_another_process_names_that_one",
     [](fake_platform& os) {
         os.owner_running = true;
         os.close_window_at(2500, game_title);
         os.clock.at(2700, [&os] { os.window_owner = 6000; });
         os.open_window_at(2700, game_title);
         save_at(os, 4000, "2");
         os.close_window_at(8500, game_title);
         os.set_owner_running_at(8500, false);
     },
     8600, 1},  // the backup moved the cycle by half a second
    // A process the system lets the tool not hold (another user's, say):
    // its window gone is the close after a flicker's time, as where the
    // window names none.
    {"window_whose_process_cannot_be_held_gone_for_3_s_is_the_close",
     [](fake_platform& os) {
         os.owner_holdable = false;
         os.owner_running = true;
         os.close_window_at(2500, game_title);
     },
     6100, 0},
    {"window_naming_no_process_may_be_gone_for_less_than_3_s",
     [](fake_platform& os) {
         os.window_owner = 0;
         flicker(os, 2500, 4500);  // gone at the looks of 3100 and 4100
         save_at(os, 5000, "2");
         os.close_window_at(8500, game_title);
     },
     // The backup moved the cycle by half a second: seen gone at 8600, and
     // at the look of 11600 gone 3 s.
     11'600, 1},
    {"window_naming_no_process_gone_for_3_s_is_the_close",
     [](fake_platform& os) {
         os.window_owner = 0;
         os.close_window_at(2500, game_title);
         os.open_window_at(7000, game_title);  // too late: the tool has gone
     },
     6100, 0},
    // Only the window's own word names its maker (a _NET_WM_PID the system
    // could not confirm): its drop is no close for 3 s, whatever that id
    // means here, and an id that runs none of the game's programs (a
    // process of this namespace that a game in another one happens to
    // name, such as 1) is no game that still runs.
    {"unchecked_owner_naming_no_process_here_may_be_gone_for_less_than_3_s",
     [](fake_platform& os) {
         os.window_owner_unchecked = true;
         os.owner_running = false;
         flicker(os, 2500, 4000);
         save_at(os, 5000, "2");
         os.close_window_at(8500, game_title);
     },
     11'600, 1},
    {"unchecked_owner_running_another_program_is_no_game_after_3_s",
     [](fake_platform& os) {
         os.window_owner_unchecked = true;
         os.owner_running = true;  // say, pid 1
         os.process_programs[5150] = "systemd";
         os.close_window_at(2500, game_title);
     },
     6100, 0},
    {"unchecked_owner_running_the_games_program_is_waited_for",
     [](fake_platform& os) {
         os.window_owner_unchecked = true;
         os.owner_running = true;
         os.process_programs[5150] = "Baldur.exe";
         os.close_window_at(2500, game_title);
         os.set_owner_running_at(9500, false);
     },
     10'100, 0},
    // No window list at all (no X display): the game is its process, found
    // by its program's name, and its end is the close.
    {"no_window_list_the_game_is_its_process",
     [](fake_platform& os) {
         os.window_list = false;
         os.process_programs[777] = "BaldursGateII";
         os.running_processes.insert(777);
         save_at(os, 2500, "2");
         os.clock.at(7500, [&os] { os.running_processes.erase(777); });
     },
     // The backup moved the cycle by half a second: the look of 7600.
     7600, 1},
    // A Wayland session: the native game, a Wayland client, is in no X
    // window list; it is its process as well.
    {"wayland_session_the_game_without_an_x_window_is_its_process",
     [](fake_platform& os) {
         os.windows.clear();
         os.wayland_session = true;
         os.process_programs[777] = "BaldursGateII";
         os.running_processes.insert(777);
         save_at(os, 2500, "2");
         os.clock.at(7500, [&os] { os.running_processes.erase(777); });
     },
     7600, 1},
};

class game_close : public watcher_scenario, public ::testing::WithParamInterface<close_case> {};

TEST_P(game_close, is_the_game_process_end_or_a_window_gone_for_good) {
    const close_case& c = GetParam();
    os.windows.insert(game_title);
    c.script(os);

    run();

    std::string changes;
    for (std::size_t i = 0; i < c.backups; ++i) changes += change_line;
    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + changes + game_closed_line);
    EXPECT_EQ(line_times().back(), c.closed_line_at_ms);
    EXPECT_EQ(ended_at_ms, c.closed_line_at_ms + 3000) << "the closing pause is kept";
    EXPECT_EQ(folders().size(), c.backups);
    EXPECT_EQ(exit_code, 0);
    EXPECT_LE(os.most_owners_held, 1) << "a hold on an earlier owner is let go";
}

INSTANTIATE_TEST_SUITE_P(cases, game_close, ::testing::ValuesIn(close_cases),
                         [](const auto& info) { return std::string(info.param.name); });

using close_test = watcher_scenario;

// A snapshot waiting for the game's other file looks at the window; a window
// gone for a moment there is no close, which would have it copy the new
// BALDUR.SAV with the old BALDUR.gam at once.
TEST_F(close_test, window_gone_while_a_snapshot_awaits_the_other_file_is_no_close) {
    os.windows.insert(game_title);
    os.owner_running = true;
    os.write_file_at(5000, "BALDUR.SAV", "sav 2");
    flicker(os, 5550, 6500);
    os.write_file_at(7000, "BALDUR.gam", "gam 2");
    os.close_window_at(12'500, game_title);
    os.set_owner_running_at(12'500, false);

    run();

    EXPECT_EQ(output(),
              title_line + saves_found_line + game_found_line + change_line + game_closed_line);
    ASSERT_EQ(folders().size(), 1u);
    EXPECT_EQ(folders().begin()->second,
              (folder_files{{"BALDUR.gam", "gam 2"}, {"BALDUR.SAV", "sav 2"}}));
}

// With no window list, no process of the game's programs is no game: the
// tool waits, looking for one at each look, until one runs.
TEST_F(close_test, no_window_list_waits_for_a_process_of_the_games_program) {
    os.window_list = false;
    os.process_programs[777] = "BaldursGateII-launcher";
    os.process_programs[778] = "baldursgateii";
    os.running_processes.insert(777);
    os.clock.at(2050, [this] { os.running_processes.insert(778); });
    os.clock.at(4500, [this] { os.running_processes.erase(778); });

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(line_times(), (std::vector<std::int64_t>{0, 0, 2100, 5100}));
    EXPECT_EQ(os.calls_starting("find process").size(), 21u) << "one look each 100 ms until found";
}

// A file manager shows the game's folder under Documents with the game's
// title: it is never taken for the game, before the game or after it.
TEST_F(close_test, file_manager_window_with_the_title_is_not_the_game) {
    os.file_manager_windows.insert(game_title);
    os.open_window_at(6050, game_title);
    os.close_window_at(8500, game_title);

    run();

    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line + game_closed_line);
    EXPECT_EQ(line_times(), (std::vector<std::int64_t>{0, 0, 6100, 9100}));
    EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace quillward::testing
