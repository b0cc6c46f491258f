#include "watcher/save_watcher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string_view>

#include "timevalues/timestamp_text.h"

namespace quillward {

namespace {

constexpr const char* game_file = "BALDUR.gam";
constexpr const char* save_file = "BALDUR.SAV";
constexpr const char* game_window_title = "Baldur's Gate II - Enhanced Edition";
constexpr std::string_view folder_pattern = "yyyy_mm_dd_hh_mm_ss";

constexpr std::int32_t game_poll_ms = 100;
constexpr std::int32_t cycle_ms = 1000;
constexpr std::int32_t closing_pause_ms = 3000;
constexpr std::int32_t until_key_press = -1;

constexpr std::int32_t yes = -1;
constexpr std::int32_t no = 0;

// The title carries its own line feed, so the console shows an empty line
// after it once the line's CR LF follows.
constexpr std::string_view title_text = "Quillward\n";
constexpr std::string_view missing_files_text =
    "BALDUR.gam or BALDUR.SAV not found, move this executable inside a save folder, "
    "preferably inside your quicksave folder, usually in "
    "C:\\Users\\USERNAME\\Documents\\Baldur's Gate II - Enhanced Edition\\save\\"
    "000000001-Quick-Save\\";
constexpr std::string_view press_key_text = "Press a key to exit";
constexpr std::string_view saves_found_text = "Saves found, now start BG2EE please";
constexpr std::string_view game_found_text = "Game found, monitoring...";
constexpr std::string_view change_text = "Change detected, making a backup";
constexpr std::string_view game_closed_text = "Game closed, exiting ...";
constexpr std::string_view made_later_text = "Backup made on a later try";
constexpr std::string_view still_writing_text = "Backup not made: the save was still being written";

// Said when a snapshot keeps nothing for a reason the game's writing is not.
std::string_view problem_text(backup_problem problem) {
    switch (problem) {
        case backup_problem::no_room:
            return "Backup not made: not enough free disk space, will try again";
        case backup_problem::no_access:
            return "Backup not made: cannot write in this folder, will try again";
        case backup_problem::busy:
            return "Backup not made: the save is held by another program, will try again";
        case backup_problem::none:
        case backup_problem::failed:
            break;
    }
    return "Backup not made: a copy failed, will try again";
}

// A snapshot that could not be made is tried again after this long, then
// twice as long each time, up to the last.
constexpr std::uint32_t first_retry_ms = 5'000;
constexpr std::uint32_t last_retry_ms = 300'000;

static_assert(missing_files_text.size() == 221);
static_assert(std::string_view(game_window_title).size() == 35);
static_assert(folder_pattern.size() == 19);

void print(console_output& console, std::string_view text) {
    console.print_line(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace

save_watcher::save_watcher(platform& os, console_output& console, key_input& keys)
    : os_(os), console_(console), keys_(keys) {
    // Room for any name a snapshot publishes, so that keeping it allocates
    // nothing.
    backup_folder_name.reserve(40);
}

std::int32_t save_watcher::run_watcher() {
    print(console_, title_text);

    // Both files are always tried, the game file first, before anything is
    // decided: the user sees one message whichever is missing.
    const std::int32_t game_file_found = file_present(game_file);
    const std::int32_t save_file_found = file_present(save_file);
    if ((game_file_found & save_file_found) != yes) {
        print(console_, missing_files_text);
        print(console_, press_key_text);
        keys_.interruptible_wait(until_key_press);
        return -1;
    }
    print(console_, saves_found_text);

    // Every look comes after a wait, so "Saves found" always stands on screen
    // for a moment even when the game is already running.
    do {
        keys_.interruptible_wait(game_poll_ms);
    } while (!game_window_open());
    print(console_, game_found_text);

    start_change_watch();
    do {
        keys_.interruptible_wait(cycle_ms);
        // The change test comes before the look for the window, so a save the
        // game made just before quitting is still caught.
        check_for_change();
    } while (game_window_open());
    // The game is gone and writes nothing more: a change not yet backed up
    // (followed past a snapshot's time, or waiting to be tried again) is
    // backed up now, as it stands.
    if (pending) {
        const snapshot_result last = make_backup_snapshot(*pending, true);
        report(last);
        // Nothing is tried after this: a save still being written now is
        // left without a backup, and the player is told.
        if (last.outcome == snapshot_outcome::still_writing) print(console_, still_writing_text);
    }

    print(console_, game_closed_text);
    keys_.interruptible_wait(closing_pause_ms);
    return 0;
}

std::int32_t save_watcher::file_present(const char* path) {
    const stream file = os_.open_for_reading(path);
    if (file == stream::null) return no;
    os_.close_stream(file);
    return yes;
}

bool save_watcher::game_window_open() { return os_.find_window(game_window_title); }

save_reading save_watcher::read_save() {
    return save_reading{os_.examine_file(game_file), os_.examine_file(save_file)};
}

void save_watcher::start_change_watch() {
    tool_ms();
    last_save_time = read_save();
    remove_stale_staging_folders();
}

std::uint64_t save_watcher::tool_ms() {
    const std::uint64_t now = os_.monotonic_ms();
    if (now > last_monotonic_ms_) tool_clock_ms_ += now - last_monotonic_ms_;
    last_monotonic_ms_ = std::max(last_monotonic_ms_, now);
    return tool_clock_ms_;
}

void save_watcher::pause(std::uint32_t ms) {
    const std::uint64_t before = os_.monotonic_ms();
    os_.sleep(ms);
    if (os_.monotonic_ms() <= before) tool_clock_ms_ += ms;
}

void save_watcher::check_for_change() {
    // A cycle's wait that the monotonic clock did not see pass counts as
    // the cycle it was.
    if (last_monotonic_ms_ != 0 && os_.monotonic_ms() <= last_monotonic_ms_)
        tool_clock_ms_ += cycle_ms;
    const save_reading reading = read_save();
    if (!pending) {
        // Any difference at all is a save: a later or an earlier time, another
        // size, a file gone or back.
        if (reading == last_save_time) return;
        begin_change(reading);
    } else if (reading != pending->reading) {
        // The game saved again: whatever stood in the way of the last try
        // may be gone, so this one comes at once. (A full disk still costs
        // no copy: the room is looked at first.)
        pending->reading = reading;
        pending->still_since_ms = tool_ms();
    } else if (tool_ms() < pending->next_try_ms) {
        return;
    }
    report(make_backup_snapshot(*pending, false));
}

void save_watcher::begin_change(const save_reading& reading) {
    print(console_, change_text);
    pending_change change;
    change.seen_ms = tool_ms();
    change.still_since_ms = change.seen_ms;
    change.reading = reading;
    pending = change;
}

void save_watcher::report(const snapshot_result& result) {
    switch (result.outcome) {
        case snapshot_outcome::published:
            last_save_time = pending->reading;
            pending.reset();
            if (reported_problem != backup_problem::none) print(console_, made_later_text);
            reported_problem = backup_problem::none;
            return;
        case snapshot_outcome::not_made:
            if (result.problem != reported_problem) print(console_, problem_text(result.problem));
            reported_problem = result.problem;
            // Spaced out, so that a full disk or a folder that refuses the
            // tool costs one look now and then, never a copy every second.
            pending->retry_delay_ms = std::clamp<std::uint32_t>(pending->retry_delay_ms * 2,
                                                                first_retry_ms, last_retry_ms);
            pending->next_try_ms = tool_ms() + pending->retry_delay_ms;
            return;
        case snapshot_outcome::still_writing:
        case snapshot_outcome::ended:
            return;
    }
}

void run_process(platform& os) {
    os.set_ctype_locale_from_environment();
    os.set_extended_precision();

    // exit_process runs the exit hooks from inside this frame, so these are
    // still alive when the key input's hook removes its control handler.
    console_output console(os);
    key_input keys(os, console);
    save_watcher watcher(os, console, keys);
    const std::int32_t code = watcher.run_watcher();
    console.finish_output(exit_output_wait_ms);  // bounded: the console may be held
    os.exit_process(code);
    std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace quillward
