// The console's writer: lines handed over without waiting, written by a
// thread of their own in their order once the console takes output again,
// exactly as they would have been written at once; the queue's bounds; the
// bounded wait at the end of the process; and a whole run of the watcher
// while the console holds its output back, which must change nothing but
// when the lines appear.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/key_input.h"
#include "support/fake_input.h"
#include "support/fake_platform.h"
#include "support/watcher_scenario.h"
#include "watcher/save_watcher.h"

namespace quillward::testing {
namespace {

void print(console_output& out, std::string_view text) {
    out.print_line(text.data(), static_cast<std::int32_t>(text.size()));
}

/// The logged calls' texts, without their times.
std::vector<std::string> call_texts(const fake_platform& os) {
    std::vector<std::string> out;
    for (const auto& call : os.calls) out.push_back(call.what);
    return out;
}

// ---- lines held back ------------------------------------------------------------

struct held_case {
    const char* name;
    bool console;  ///< a screen buffer; else redirected output
};
void PrintTo(const held_case& c, std::ostream* os) { *os << c.name; }

class held_lines : public ::testing::TestWithParam<held_case> {};

// Lines printed while the console holds its output cost the caller nothing,
// and come out when the hold ends with the very calls, cells and bytes that
// a console taking them at once would have got.
TEST_P(held_lines, wait_without_the_caller_and_come_out_as_they_would_have) {
    const held_case& c = GetParam();
    const std::vector<std::string> lines = {"Quillward\n",
                                            "Saves found, now start BG2EE please",
                                            std::string(45, 'w'),  // wraps twice in 20 columns
                                            "",
                                            "tab\tbell\a",
                                            "Game closed, exiting ..."};
    const auto prepare = [&c](fake_platform& os) {
        os.screen.reset(20, 6, 4);
        os.screen.is_console = c.console;
    };

    fake_platform direct;
    prepare(direct);
    console_output direct_out(direct, direct, direct);
    for (const auto& line : lines) print(direct_out, line);

    fake_platform held;
    prepare(held);
    held.hold_output(0, 5000);
    const auto blank = held.screen.cells;
    console_output held_out(held, held, held);
    for (const auto& line : lines) print(held_out, line);
    EXPECT_EQ(held.clock.elapsed_ms(), 0);
    EXPECT_EQ(held.screen.cells, blank);
    EXPECT_EQ(held.screen.sink, "");
    EXPECT_EQ(held.worker_runs, 0);

    held.clock.advance(4999);
    EXPECT_EQ(held.screen.sink, "");
    held.clock.advance(1);
    EXPECT_EQ(held.worker_runs, 1);  // one run writes them all
    EXPECT_EQ(held.screen.text_rows(), direct.screen.text_rows());
    EXPECT_EQ(held.screen.cursor, direct.screen.cursor);
    EXPECT_EQ(held.screen.window, direct.screen.window);
    EXPECT_EQ(held.screen.sink, direct.screen.sink);
    EXPECT_EQ(held.screen.beep_count, direct.screen.beep_count);
    EXPECT_EQ(call_texts(held), call_texts(direct));
    for (const auto& call : held.calls) {
        if (!call.what.starts_with("GetStdHandle") && !call.what.starts_with("GetConsoleMode") &&
            !call.what.starts_with("SetConsoleMode")) {
            EXPECT_EQ(call.at_ms, 5000) << call.what;
        }
    }
    EXPECT_TRUE(held.output_calls_blocked.empty());
}

INSTANTIATE_TEST_SUITE_P(outputs, held_lines,
                         ::testing::Values(held_case{"screen_buffer", true},
                                           held_case{"redirected", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The input side is set up on the caller's thread at the first line, before
// any wait for a key can read through it; everything else is the writer's.
TEST(console_writer, first_line_sets_up_the_input_on_the_callers_thread) {
    fake_platform os;
    os.hold_output(0, 1000);
    console_output out(os, os, os);
    print(out, "Quillward\n");
    EXPECT_EQ(call_texts(os), (std::vector<std::string>{"GetStdHandle input", "GetStdHandle output",
                                                        "GetConsoleMode", "SetConsoleMode 503"}));
    EXPECT_EQ(os.console_input_mode & enable_processed_input, enable_processed_input);
}

// Lines of every length, from none to thousands of bytes, through a queue
// that fills and wraps around at ever other places: each comes out whole
// and in its place.
TEST(console_writer, queue_wraps_around_keeping_each_line_whole_and_in_order) {
    fake_platform os;
    os.screen.is_console = false;
    console_output out(os, os, os);
    std::mt19937 random(20131117);
    std::string expected;
    std::int64_t at = 0;
    for (int round = 0; round < 200; ++round) {
        os.hold_output(at, at + 10);
        std::uint32_t queued = 0;
        const int count = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < count; ++i) {
            const int length = std::uniform_int_distribution<int>(0, 9)(random) == 0
                                   ? std::uniform_int_distribution<int>(1000, 3000)(random)
                                   : std::uniform_int_distribution<int>(0, 40)(random);
            // Kept below what the queue holds, whatever the padding.
            if (queued + static_cast<std::uint32_t>(length) + 8 > line_queue_bytes / 2) break;
            queued += static_cast<std::uint32_t>(length) + 8;
            std::string line(static_cast<std::size_t>(length), ' ');
            for (auto& ch : line)
                ch = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            print(out, line);
            expected += line + "\r\n";
        }
        at += 10;
        os.clock.advance(at - os.clock.elapsed_ms());
    }
    EXPECT_EQ(out.dropped_lines(), 0u);
    EXPECT_EQ(os.screen.sink, expected);
}

// A console held back long enough to fill the queue: the lines that find no
// room are dropped and counted, never waited for; the caller goes on; what
// was queued comes out in order, then how many were dropped, and later lines
// find room again.
TEST(console_writer, full_queue_drops_what_finds_no_room) {
    fake_platform os;
    os.screen.is_console = false;
    os.hold_output(0, 1000);
    console_output out(os, os, os);
    const std::string line(100, 'x');  // 104 bytes in the queue
    const std::uint32_t fitting = line_queue_bytes / 104;
    for (std::uint32_t i = 0; i < fitting + 5; ++i) print(out, line);
    EXPECT_EQ(out.dropped_lines(), 5u);
    EXPECT_EQ(os.clock.elapsed_ms(), 0);

    os.clock.advance(1000);
    std::string expected;
    for (std::uint32_t i = 0; i < fitting; ++i) expected += line + "\r\n";
    expected += "Output was held: 5 lines not shown\r\n";
    EXPECT_TRUE(os.screen.sink == expected) << os.screen.sink.substr(expected.size() - 100);

    print(out, "after");
    EXPECT_TRUE(os.screen.sink == expected + "after\r\n");
    // A line that could never fit is dropped at once as well.
    print(out, std::string(line_queue_bytes, 'y'));
    EXPECT_EQ(out.dropped_lines(), 6u);
}

// ---- what a full queue drops ------------------------------------------------------

/// Lines printed while the console is held: `count` times `text`.
struct printed {
    line_kind kind;
    std::string text;
    int count = 1;
};

struct overflow_case {
    const char* name;
    std::vector<printed> held;   ///< printed while the console holds its output
    std::vector<printed> after;  ///< printed once it has taken the rest
    /// The output, each run of equal lines as "text x N".
    std::vector<std::string> expected;
};
void PrintTo(const overflow_case& c, std::ostream* os) { *os << c.name; }

const std::string change = "Change detected, making a backup";
const std::string refused = "Backup not made: cannot write in this folder, will try again";
const std::string made_later = "Backup made on a later try";
const std::string closed = "Game closed, exiting ...";
// Droppable lines fill the queue up to its reserve: 398 of 36 bytes.
constexpr int droppable_fitting = (line_queue_bytes - kept_reserve_bytes) / 36;

const overflow_case overflow_cases[] = {
    {"failure_after_hundreds_of_saves_is_kept_and_the_dropped_counted_in_place",
     {{line_kind::droppable, change, 480},
      {line_kind::kept, refused},
      {line_kind::droppable, change, 2},
      {line_kind::kept, made_later},
      {line_kind::kept, closed}},
     {},
     {change + " x " + std::to_string(droppable_fitting),
      "Output was held: " + std::to_string(480 - droppable_fitting) + " lines not shown", refused,
      "Output was held: 2 lines not shown", made_later, closed}},
    {"dropped_lines_are_counted_as_soon_as_output_resumes",
     {{line_kind::droppable, change, 420}},
     {{line_kind::droppable, change}},
     {change + " x " + std::to_string(droppable_fitting),
      "Output was held: " + std::to_string(420 - droppable_fitting) + " lines not shown", change}},
    {"one_dropped_line_is_one_line",
     {{line_kind::droppable, change, droppable_fitting + 1}, {line_kind::kept, closed}},
     {},
     {change + " x " + std::to_string(droppable_fitting), "Output was held: 1 line not shown",
      closed}},
};

/// Output lines, each run of equal lines as "text x N" (one alone as itself).
std::vector<std::string> condensed(const std::string& sink) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < sink.size();) {
        const std::size_t end = sink.find("\r\n", at);
        lines.push_back(sink.substr(at, end - at));
        at = end == std::string::npos ? sink.size() : end + 2;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i;
        while (j < lines.size() && lines[j] == lines[i]) ++j;
        out.push_back(j - i == 1 ? lines[i] : lines[i] + " x " + std::to_string(j - i));
        i = j;
    }
    return out;
}

class queue_overflow : public ::testing::TestWithParam<overflow_case> {};

TEST_P(queue_overflow, drops_only_droppable_lines_and_says_how_many) {
    const overflow_case& c = GetParam();
    fake_platform os;
    os.screen.is_console = false;
    os.hold_output(0, 1000);
    console_output out(os, os, os);
    const auto print_all = [&out](const std::vector<printed>& lines) {
        for (const printed& p : lines)
            for (int i = 0; i < p.count; ++i)
                out.print_line(p.text.data(), static_cast<std::int32_t>(p.text.size()), p.kind);
    };
    print_all(c.held);
    os.clock.advance(1000);
    print_all(c.after);
    EXPECT_TRUE(out.finish_output(1000));
    EXPECT_EQ(condensed(os.screen.sink), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, queue_overflow, ::testing::ValuesIn(overflow_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the end of the process ---------------------------------------------------------

struct finish_case {
    const char* name;
    std::optional<std::int64_t> held_until;
    bool all_written;
    std::int64_t returns_at;
};
void PrintTo(const finish_case& c, std::ostream* os) { *os << c.name; }

class finishing : public ::testing::TestWithParam<finish_case> {};

TEST_P(finishing, waits_for_the_lines_at_most_its_limit) {
    const finish_case& c = GetParam();
    fake_platform os;
    os.screen.is_console = false;
    if (c.held_until) os.hold_output(0, *c.held_until);
    console_output out(os, os, os);
    print(out, "Game closed, exiting ...");
    EXPECT_EQ(out.finish_output(1000), c.all_written);
    EXPECT_EQ(os.clock.elapsed_ms(), c.returns_at);
    EXPECT_EQ(os.screen.sink, c.all_written ? "Game closed, exiting ...\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    holds, finishing,
    ::testing::Values(finish_case{"nothing_held", std::nullopt, true, 0},
                      finish_case{"let_go_within_the_limit", 420, true, 420},
                      finish_case{"let_go_just_after_the_limit", 1001, false, 1000},
                      finish_case{"held_for_a_day", 24 * 3600 * 1000, false, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- no thread to be had -------------------------------------------------------------

// Where the system gives no thread, the caller writes each line itself, as
// the tool did before it had a writer; a held console then holds it up.
TEST(console_writer, without_a_thread_the_caller_writes_and_waits) {
    fake_platform os;
    os.worker_available = false;
    os.screen.is_console = false;
    os.hold_output(100, 2500);
    console_output out(os, os, os);
    print(out, "Quillward\n");
    EXPECT_EQ(os.screen.sink, "Quillward\n\r\n");
    os.clock.advance(100);
    print(out, "Saves found, now start BG2EE please");
    EXPECT_EQ(os.clock.elapsed_ms(), 2500);
    EXPECT_EQ(os.output_calls_blocked, std::vector<std::int64_t>{100});
    EXPECT_EQ(os.screen.sink, "Quillward\n\r\nSaves found, now start BG2EE please\r\n");
    EXPECT_TRUE(out.finish_output(1000));
    EXPECT_EQ(os.worker_runs, 0);
}

// ---- whole runs with the console held back ---------------------------------------------

/// One run of the watcher on a fresh fake with a script; the same script
/// with and without a hold on the console's output must give the same
/// backups at the same moments.
struct scripted_run {
    fake_platform os;
    console_output console{os, os, os};
    key_input keys{os, os, os, console};
    save_watcher watcher{os, console, keys};
    std::optional<std::int32_t> code;
    std::int64_t ended_at_ms = -1;

    scripted_run(const std::function<void(fake_platform&)>& script,
                 std::optional<std::pair<std::int64_t, std::int64_t>> hold) {
        os.set_local_time(2013, 11, 17, 22, 49, 0);
        os.write_file_now("BALDUR.gam", "gam at start");
        os.write_file_now("BALDUR.SAV", "sav at start");
        os.screen.is_console = false;
        script(os);
        if (hold) os.hold_output(hold->first, hold->second);
        os.clock.at(3600 * 1000, [] { throw run_away{}; });
        code = watcher.run_watcher();
        ended_at_ms = os.clock.elapsed_ms();
    }

    /// The virtual time of each line's text write.
    std::vector<std::int64_t> line_times() const {
        std::vector<std::int64_t> out;
        const auto writes = os.calls_starting("WriteFile ");
        for (std::size_t i = 0; i < writes.size(); i += 2) out.push_back(writes[i].at_ms);
        return out;
    }
};

void save_at(fake_platform& os, std::int64_t at, const std::string& what) {
    os.write_file_at(at, "BALDUR.gam", "gam " + what);
    os.write_file_at(at, "BALDUR.SAV", "sav " + what);
}

struct cause_case {
    const char* name;
    std::function<void(fake_platform&)> script;
    std::string output;
};
void PrintTo(const cause_case& c, std::ostream* os) { *os << c.name; }

class held_console_run : public ::testing::TestWithParam<cause_case> {};

constexpr std::int64_t hold_from = 200;
constexpr std::int64_t hold_until = 30'000;

// Whatever a backup is made for (a save, a save that could not be backed up
// at first, the game's last save as it closes), it is made at the moment it
// would be made with a console that takes every line at once; the lines of
// the hold come out after it, in their order.
TEST_P(held_console_run, backs_up_as_if_nothing_held_it) {
    const cause_case& c = GetParam();
    scripted_run direct(c.script, std::nullopt);
    scripted_run held(c.script, std::pair{hold_from, hold_until});
    ASSERT_EQ(direct.code, 0);
    ASSERT_LT(held.ended_at_ms, hold_until) << "the script must end inside the hold";
    EXPECT_EQ(held.code, 0);
    EXPECT_EQ(held.ended_at_ms, direct.ended_at_ms);
    EXPECT_EQ(watcher_calls_of(held.os), watcher_calls_of(direct.os));
    EXPECT_TRUE(held.os.output_calls_blocked.empty());

    EXPECT_EQ(direct.os.screen.sink, c.output);
    EXPECT_EQ(held.os.screen.sink, title_line + saves_found_line);
    held.os.clock.advance(hold_until - held.os.clock.elapsed_ms());
    EXPECT_EQ(held.os.screen.sink, c.output);
    const auto times = held.line_times();
    ASSERT_GE(times.size(), 2u);
    for (std::size_t i = 2; i < times.size(); ++i) EXPECT_EQ(times[i], hold_until) << i;
}

INSTANTIATE_TEST_SUITE_P(
    causes, held_console_run,
    ::testing::Values(cause_case{"saves",
                                 [](fake_platform& os) {
                                     os.open_window_at(300, game_title);
                                     os.close_window_at(12'000, game_title);
                                     save_at(os, 2'100, "one");
                                     save_at(os, 5'300, "two");
                                     save_at(os, 8'700, "three");
                                 },
                                 title_line + saves_found_line + game_found_line + change_line +
                                     change_line + change_line + game_closed_line},
                      cause_case{"made_on_a_later_try",
                                 [](fake_platform& os) {
                                     os.open_window_at(300, game_title);
                                     os.close_window_at(16'000, game_title);
                                     os.free_space = 1000;
                                     os.clock.at(6'000, [&os] { os.free_space.reset(); });
                                     save_at(os, 2'100, "one");
                                 },
                                 title_line + saves_found_line + game_found_line + change_line +
                                     no_room_line + made_later_line + game_closed_line},
                      cause_case{"last_save_as_the_game_closes",
                                 [](fake_platform& os) {
                                     os.open_window_at(300, game_title);
                                     os.close_window_at(4'000, game_title);
                                     // The save is still being written when the window goes.
                                     os.write_in_pieces_at(3'500, "BALDUR.SAV",
                                                           std::string(4000, 's'), 4, 1200);
                                     os.write_file_at(3'600, "BALDUR.gam", "gam last");
                                 },
                                 title_line + saves_found_line + game_found_line + change_line +
                                     game_closed_line}),
    [](const auto& info) { return std::string(info.param.name); });

// The guard of the comparison above: where the caller writes its own lines
// (no thread to be had), a hold from before a save keeps its backup waiting
// with the "Change detected" line, as every backup waited before the tool
// had a writer.
TEST(held_console_without_writer, holds_the_backups_too) {
    const auto script = [](fake_platform& os) {
        os.worker_available = false;
        os.open_window_at(300, game_title);
        os.close_window_at(40'000, game_title);
        save_at(os, 2'100, "one");
    };
    scripted_run held(script, std::pair{std::int64_t{1000}, hold_until});
    EXPECT_FALSE(held.os.output_calls_blocked.empty());
    const auto copies = held.os.calls_starting("copy ");
    ASSERT_FALSE(copies.empty());
    EXPECT_GE(copies.front().at_ms, hold_until);
}

// ---- the end of the process with lines held -------------------------------------------

struct exit_case {
    const char* name;
    std::optional<std::int64_t> let_go_after_pause;  ///< ms after the closing pause
    bool closing_line_written;
    std::int64_t exit_after_pause;
};
void PrintTo(const exit_case& c, std::ostream* os) { *os << c.name; }

class exit_with_held_lines : public watcher_scenario,
                             public ::testing::WithParamInterface<exit_case> {};

// The closing line held back: the process waits for it a second at most
// after the closing pause, then ends with its code all the same.
TEST_P(exit_with_held_lines, waits_a_second_at_most_then_exits_with_its_code) {
    const exit_case& c = GetParam();
    game_runs(0, 1500);
    // Found at 100, the close seen at the cycle at 2100, the pause to 5100.
    constexpr std::int64_t pause_end = 5100;
    os.hold_output(1000,
                   c.let_go_after_pause ? pause_end + *c.let_go_after_pause : 24 * 3600 * 1000);
    std::optional<std::int32_t> code;
    try {
        run_process(os);
    } catch (const process_exited& exited) {
        code = exited.code;
    }
    EXPECT_EQ(code, 0);
    const auto exits = os.calls_starting("exit ");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].at_ms, pause_end + c.exit_after_pause);
    EXPECT_EQ(output(), title_line + saves_found_line + game_found_line +
                            (c.closing_line_written ? game_closed_line : ""));
}

INSTANTIATE_TEST_SUITE_P(holds, exit_with_held_lines,
                         ::testing::Values(exit_case{"let_go_during_the_pause", -2000, true, 0},
                                           exit_case{"let_go_after_the_pause", 420, true, 420},
                                           exit_case{"never_let_go", std::nullopt, false, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillward::testing
