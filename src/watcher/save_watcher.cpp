#include "watcher/save_watcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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

static_assert(missing_files_text.size() == 221);
static_assert(std::string_view(game_window_title).size() == 35);
static_assert(folder_pattern.size() == 19);

void print(console_output& console, std::string_view text) {
    console.print_line(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace

save_watcher::save_watcher(platform& os, console_output& console, key_input& keys)
    : os_(os), console_(console), keys_(keys) {}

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

void save_watcher::start_change_watch() { last_save_time = file_date_serial(os_, save_file); }

void save_watcher::check_for_change() {
    const date_serial reading = file_date_serial(os_, save_file);
    // Exact comparison on purpose: readings are whole seconds, and any
    // difference at all, even back in time or to or from "no time", is a save.
    if (reading == last_save_time) return;
    print(console_, change_text);
    make_backup_snapshot();
    // The reading from before the snapshot: a write during the copies shows up
    // as a change in the next cycle instead of being swallowed here.
    last_save_time = reading;
}

void save_watcher::make_backup_snapshot() {
    backup_folder_name = format_serial(os_, now_date_serial(os_), folder_pattern);
    // Without a name the destinations would be a bare separator and a file
    // name, that is the root of the drive: better no snapshot than that.
    if (backup_folder_name.empty()) return;

    // A folder that exists already (a second snapshot in the same clock
    // second) still takes the copies; any other failure makes them fail too.
    os_.make_directory(backup_folder_name.c_str());
    for (const char* source : {game_file, save_file}) {
        // Built on the stack: a snapshot must not fail, or throw, for want of
        // memory once its folder name exists.
        std::array<char, 128> destination{};
        const std::string_view name(source);
        if (backup_folder_name.size() + 1 + name.size() >= destination.size()) continue;
        char* end =
            std::copy(backup_folder_name.begin(), backup_folder_name.end(), destination.begin());
        *end++ = os_.path_separator();
        *std::copy(name.begin(), name.end(), end) = '\0';
        os_.copy_file(source, destination.data());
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
    os.exit_process(watcher.run_watcher());
    std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace quillward
