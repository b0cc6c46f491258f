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
    // The game is gone and writes nothing more: a change that was waiting for
    // the game's other file is backed up as it stands.
    if (change_waiting_) {
        const save_reading reading = read_save();
        if (reading != last_save_time) back_up_change(reading);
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
    last_save_time = read_save();
    previous_reading = last_save_time;
}

void save_watcher::check_for_change() {
    const save_reading reading = read_save();
    const bool stood_still = reading == previous_reading;
    previous_reading = reading;
    // Any difference at all is a save: a later or an earlier time, another
    // size, a file gone or back.
    if (reading == last_save_time) return;
    // A game writes both files for every save. Seeing one of them changed
    // means, most likely, that the other is still to come: a snapshot now
    // would pair the new file with the old one. Unless this reading stood
    // still for a whole cycle, the next cycle decides.
    const bool both_changed =
        reading.game != last_save_time.game && reading.save != last_save_time.save;
    // After a save in progress, the change is the rest of that save.
    change_waiting_ = !both_changed && !stood_still && !save_in_progress_;
    if (change_waiting_) return;
    back_up_change(reading);
}

void save_watcher::back_up_change(save_reading reading) {
    change_waiting_ = false;
    print(console_, change_text);
    make_backup_snapshot(reading);
    // The reading the copies were checked against: a write after it shows up
    // as a change in the next cycle instead of being swallowed here.
    last_save_time = reading;
}

namespace {

// How long the save must stand still, at the least, around its copies. A game
// writes a save in many pieces; a copy taken between two of them is torn,
// and the later pieces show as another time or size after this pause. Like
// the settling below, it is a plain sleep: a key pressed meanwhile is left
// for the cycle's wait.
constexpr std::uint32_t stand_still_ms = 99;

// How long ago the save's newest write must lie before it is copied. A game
// may stop inside its save for a moment (compressing the next part, say),
// and a copy taken in such a pause would stand still through its second look
// and be kept, torn. A newer save is first left to settle for the rest of
// this time: a pause shorter than it is always seen as the save in progress
// it is. At the usual one check a second, a finished save is seen this old
// half of the time anyway, so this delays a backup by 250 ms on average.
constexpr std::int64_t settle_ms = 500;

// Copies of a save the game is still writing are tried again at once, this
// many times in all: each try after the first waits for the save to settle,
// so a save that takes up to five seconds or so to write is backed up by the
// snapshot that first saw it, under one "Change detected" line. A save still
// being written after that is left to the next cycle.
constexpr int snapshot_attempts = 10;

// Suffixes tried after a folder name that is taken: _2 to _99.
constexpr int last_folder_suffix = 99;

// folder + separator + file name, NUL-terminated, into `out`; false when it
// does not fit.
bool destination_path(std::string_view folder, char separator, std::string_view name,
                      std::span<char> out) {
    if (folder.size() + 1 + name.size() >= out.size()) return false;
    char* end = std::copy(folder.begin(), folder.end(), out.data());
    *end++ = separator;
    *std::copy(name.begin(), name.end(), end) = '\0';
    return true;
}

}  // namespace

bool save_watcher::open_backup_folder(std::string&& name, std::int64_t clock_second,
                                      bool& made_now) {
    made_now = false;
    // The one folder a snapshot shares: the one this run's previous snapshot
    // made and filled in this same clock second (a key cut the wait short).
    if (folder_is_ours_ && clock_second == folder_clock_second_) {
        const directory_result result = os_.make_directory(backup_folder_name.c_str());
        made_now = result == directory_result::created;
        return result != directory_result::failed;
    }
    folder_is_ours_ = false;
    backup_folder_name = std::move(name);
    const std::size_t base_length = backup_folder_name.size();
    for (int suffix = 1; suffix <= last_folder_suffix; ++suffix) {
        if (suffix > 1) {
            // Within the room reserved for it: this allocates nothing.
            char digits[4];
            const int length = std::snprintf(digits, sizeof digits, "_%d", suffix);
            backup_folder_name.resize(base_length);
            backup_folder_name.append(digits, static_cast<std::size_t>(length));
        }
        switch (os_.make_directory(backup_folder_name.c_str())) {
            case directory_result::created:
                made_now = true;
                folder_clock_second_ = clock_second;
                return true;
            case directory_result::exists:
                // An earlier run's backup, one from before the clock was set
                // back or from the hour repeated when clocks fall back, or
                // anything else of that name: left as it is.
                continue;
            case directory_result::failed:
                return false;
        }
    }
    return false;
}

void save_watcher::make_backup_snapshot(save_reading& reading) {
    save_in_progress_ = false;
    const std::int64_t clock_second = os_.current_time();
    std::string name = format_serial(os_, clock_date_serial(os_, clock_second), folder_pattern);
    // Without a name the destinations would be a bare separator and a file
    // name, that is the root of the drive: better no snapshot than that.
    if (name.empty()) {
        backup_folder_name.clear();
        folder_is_ours_ = false;
        return;
    }
    bool made_now = false;
    if (!open_backup_folder(std::move(name), clock_second, made_now)) return;

    bool kept_any = false;
    for (int attempt = 1;; ++attempt) {
        const copy_outcome outcome = copy_standing_save(reading);
        if (outcome != copy_outcome::save_in_progress) {
            kept_any = outcome == copy_outcome::kept;
            break;
        }
        // The game was writing while the copies were taken. Its writes of a
        // save come close together, so the save has most likely stood still
        // since: copy it again as it is now, rather than a cycle later. After
        // the last try `reading` stays the one that was copied, so that the
        // next cycle sees the game's later writes as a change.
        save_in_progress_ = true;
        if (attempt == snapshot_attempts) break;
        reading = read_save();
    }
    if (kept_any) {
        folder_is_ours_ = true;
    } else if (made_now) {
        // The tool's own empty folder is no backup.
        os_.remove_directory(backup_folder_name.c_str());
    }
}

bool save_watcher::settled(const save_reading& reading) {
    std::int64_t age_ms = settle_ms;
    for (const file_state& file : {reading.game, reading.save}) {
        if (file.present) age_ms = std::min(age_ms, os_.milliseconds_since(file.write_time));
    }
    if (age_ms >= settle_ms) return true;
    // A time ahead of the clock (the clock set back, a file from elsewhere)
    // is waited for once, no longer: the clock only decides how long to wait.
    os_.sleep(static_cast<std::uint32_t>(settle_ms - std::max<std::int64_t>(age_ms, 0)));
    return read_save() == reading;
}

save_watcher::copy_outcome save_watcher::copy_standing_save(const save_reading& before) {
    if (!settled(before)) return copy_outcome::save_in_progress;
    // Both copies wait under temporary names until the save is known to have
    // stood still through them.
    std::array<staged_copy, 2> copies{};
    bool staged_any = false;
    const char* const sources[] = {game_file, save_file};
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Built on the stack: a snapshot must not fail, or throw, for want of
        // memory once its folder exists.
        std::array<char, 128> destination{};
        if (!destination_path(backup_folder_name, os_.path_separator(), sources[i], destination))
            continue;
        copies[i] = os_.stage_copy(sources[i], destination.data());
        staged_any = staged_any || copies[i] != staged_copy::none;
    }
    if (!staged_any) return copy_outcome::none_kept;

    os_.sleep(stand_still_ms);
    // Another time or size now means the game was writing while the copies
    // were taken: they may be torn, so none of them counts.
    const bool stood_still = read_save() == before;
    bool kept_any = false;
    for (const staged_copy copy : copies) {
        if (copy == staged_copy::none) continue;
        if (stood_still) {
            kept_any = os_.commit_copy(copy) || kept_any;
        } else {
            os_.discard_copy(copy);
        }
    }
    if (!stood_still) return copy_outcome::save_in_progress;
    return kept_any ? copy_outcome::kept : copy_outcome::none_kept;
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
