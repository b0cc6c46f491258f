#include "watcher/save_watcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "watcher/build_texts.h"
#include "watcher/game_files.h"
#include "watcher/staging_folder.h"

namespace quillward {

namespace {

constexpr std::int32_t game_poll_ms = 100;
constexpr std::int32_t cycle_ms = 1000;
constexpr std::int32_t closing_pause_ms = 3000;
constexpr std::int32_t until_key_press = -1;

// The folders beside the start folder are listed for slots of its rotation
// that have appeared when the folder holding them shows a new write time (a
// folder added or removed there), on the cycle after that (a second folder
// made within the same tick), and, where that time cannot be told or does
// not move (some network shares), every this many cycles. A listing costs
// the system more than the look at that time (under Wine, a few round trips
// to its server); a slot already watched is looked at by its path every
// cycle, gone or not.
constexpr std::uint32_t listing_cycles = 10;

constexpr std::int32_t yes = -1;
constexpr std::int32_t no = 0;

// The title carries its own line feed, so the console shows an empty line
// after it once the line's CR LF follows.
constexpr std::string_view title_text = "Quillward\n";
constexpr std::string_view press_key_text = "Press a key to exit";
constexpr std::string_view saves_found_text = "Saves found, now start BG2EE please";
constexpr std::string_view game_found_text = "Game found, monitoring...";
constexpr std::string_view change_text = "Change detected, making a backup";
constexpr std::string_view game_closed_text = "Game closed, exiting ...";
constexpr std::string_view made_later_text = "Backup made on a later try";
constexpr std::string_view still_writing_text = "Backup not made: the save was still being written";
constexpr std::string_view folder_replaced_text =
    "Save folder was replaced, a save may have no backup";
constexpr std::string_view save_replaced_text =
    "A save got no backup: the game replaced it before it could be copied";
constexpr std::string_view made_again_text = "Backup made again, of a newer save";
constexpr std::string_view ended_text =
    "Backup not made: the tool was ended before it could be made";
constexpr std::string_view another_copy_text =
    "Another Quillward already watches these saves, exiting ...";

// Said when a snapshot keeps nothing for a reason the game's writing is not:
// while the game runs, the save is tried again; once it has closed, nothing
// more is tried, and the line says only the cause.
std::string_view problem_text(backup_problem problem, bool final) {
    switch (problem) {
        case backup_problem::no_room:
            return final ? "Backup not made: not enough free disk space"
                         : "Backup not made: not enough free disk space, will try again";
        case backup_problem::no_access:
            return final ? "Backup not made: cannot write in this folder"
                         : "Backup not made: cannot write in this folder, will try again";
        case backup_problem::busy:
            return final ? "Backup not made: the save is held by another program"
                         : "Backup not made: the save is held by another program, will try again";
        case backup_problem::unreadable:
            return final ? "Backup not made: the save cannot be read"
                         : "Backup not made: the save cannot be read, will try again";
        case backup_problem::none:
        case backup_problem::failed:
            break;
    }
    return final ? "Backup not made: a copy failed"
                 : "Backup not made: a copy failed, will try again";
}

static_assert(std::string_view(game_window_title).size() == 35);

// True when both files' write times fall on whole seconds (every backend
// gives nanoseconds since 1970): a file system that keeps no finer times (a
// finer one does so only by a rare chance, which costs a question). Where
// the system cannot tell what the game writes (Windows), the question says
// so and costs nothing more.
bool times_of_whole_seconds(const save_reading& reading) {
    constexpr std::int64_t second_in_nanoseconds = 1'000'000'000;
    return reading.game.write_time % second_in_nanoseconds == 0 &&
           reading.save.write_time % second_in_nanoseconds == 0;
}

// True when a file that read `before` has since changed: the game has saved
// over it. A file `before` could not examine tells nothing, and neither does
// one gone since: the game may have moved the save to another slot of its
// rotation, where it is backed up yet; a slot it cleared to write again
// shows the replacement once the new save is there.
bool replaced(const save_reading& before, const save_reading& now) {
    const auto file_replaced = [](const file_state& was, const file_state& is) {
        return !was.unknown && is.present && was != is;
    };
    return file_replaced(before.game, now.game) || file_replaced(before.save, now.save);
}

void print(console_output& console, std::string_view text, line_kind kind = line_kind::kept) {
    console.print_line(text.data(), static_cast<std::int32_t>(text.size()), kind);
}

// Makes this copy the one that watches the start folder's saves: those of
// its rotation, or its own where it belongs to none. False when another copy
// watches them already.
bool claim_the_saves(save_folder& os) {
    std::array<char, longest_slot_name + 1> name{};
    if (!os.start_folder_name(name)) return true;
    const std::string_view rotation = rotation_of(name.data());
    if (!rotation.empty()) name[rotation.size()] = '\0';
    return os.claim_saves(name.data());
}

}  // namespace

save_watcher::save_watcher(platform& os, console_output& console, key_input& keys)
    : os_(os), console_(console), keys_(keys), clock_(os) {
    slots_[0].emplace();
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
    // One copy of the tool per save folder and rotation: a second would
    // back every save up twice.
    if (!claim_the_saves(os_)) {
        print(console_, another_copy_text);
        keys_.interruptible_wait(closing_pause_ms);
        return 0;
    }
    print(console_, saves_found_text);

    // Every look comes after a wait, so "Saves found" always stands on screen
    // for a moment even when the game is already running.
    do {
        keys_.interruptible_wait(game_poll_ms);
    } while (!game_window_open());
    print(console_, game_found_text);

    start_change_watch();
    bool game_runs = true;
    do {
        keys_.interruptible_wait(cycle_ms);
        clock_.waited(cycle_ms);
        // The change test comes before the look for the window, so a save the
        // game made just before quitting is still caught.
        check_for_change();
        game_runs = game_window_open();
        for (std::optional<save_slot>& slot : slots())
            if (game_runs && slot->pending) slot->pending->game_running();
    } while (game_runs);
    // The game's window is gone; its process may still finish a save. A
    // change not yet backed up (followed past a snapshot's time, or waiting
    // to be tried again) is backed up now, once it stands whole. Nothing is
    // tried after this.
    // A slot folder the game made in its last moments holds a save too.
    if (rotation_[0] != '\0') {
        const std::size_t watched = slot_count_;
        find_rotation_members(false);
        for (std::optional<save_slot>& slot : slots().subspan(watched)) {
            if (!slot->fits()) continue;
            const save_reading reading = read_save(os_, slot->paths(), slot->last_reading);
            if (reading != slot->last_reading && (reading.game.present || reading.save.present))
                begin_change(*slot, reading);
        }
    }
    for (std::optional<save_slot>& slot : slots()) {
        if (!slot->pending) continue;
        slot->pending->game_closed();
        report(*slot, slot->pending->make_backup_snapshot(), true);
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

bool save_watcher::game_window_open() { return presence_.look(); }
void save_watcher::start_change_watch() {
    clock_.now_ms();
    // A folder made anew while the tool waited for the game is the one the
    // game saves in: nothing was seen of it yet.
    os_.follow_save_folder();
    save_slot& start = *slots_[0];
    start.last_reading = read_save(os_, nothing_known);
    start.writer_open_at_backup = game_writes_save(os_);
    start.game_was_writing =
        times_of_whole_seconds(start.last_reading) && start.writer_open_at_backup;
    remove_stale_staging_folders(os_);
    find_rotation_members(true);
}

void save_watcher::find_rotation_members(bool at_start) {
    if (at_start) {
        if (!os_.start_folder_name(start_name_)) return;
        const std::string_view rotation = rotation_of(start_name_.data());
        std::copy(rotation.begin(), rotation.end(), rotation_.begin());
        if (rotation_[0] != '\0') parent_time_ = os_.parent_folder_write_time();
    }
    if (rotation_[0] == '\0') return;
    const std::size_t watched = slot_count_;
    // Two captures: the listing's callable fits in place, no heap.
    os_.list_parent_folders(rotation_.data(), [this, at_start](const char* name) {
        if (!in_rotation(rotation_.data(), name) || std::strcmp(name, start_name_.data()) == 0 ||
            std::strlen(name) > longest_slot_name || slot_count_ == slots_.size())
            return;
        for (const std::optional<save_slot>& slot : slots())
            if (std::strcmp(slot->folder(), name) == 0) return;
        save_slot& slot = slots_[slot_count_++].emplace(name, os_.path_separator());
        // A folder that appears later may already hold the save the game
        // made it for: all it holds is a change.
        if (!at_start || !slot.fits()) return;
        slot.last_reading = read_save(os_, slot.paths(), nothing_known);
        slot.game_was_writing =
            times_of_whole_seconds(slot.last_reading) && game_writes_save(os_, slot.paths());
    });
    if (!at_start || slot_count_ == watched) return;
    // The saves that stand in the rotation now are no new saves, wherever
    // the game moves or copies them.
    for (std::optional<save_slot>& slot : slots())
        if (const auto digest = digest_standing(os_, slot->paths(), slot->last_reading))
            known_saves_.add(*digest);
}

void save_watcher::check_for_change() {
    // The save folder removed (or moved aside) and made anew under its name:
    // the tool goes on in the new one, where the game saves. A change still
    // pending then had its save in the old folder, or was tried while the
    // folder was gone: unless the new folder holds that very save, it has no
    // backup, and the player is told. With nothing pending, the latest
    // backup holds the last save seen, and the new folder's save is a change
    // like any other.
    const bool new_folder = os_.follow_save_folder();
    if (rotation_[0] != '\0') {
        const std::optional<std::int64_t> parent_time = os_.parent_folder_write_time();
        const bool parent_changed = parent_time != parent_time_;
        if (parent_changed || list_again_ || ++cycles_since_listing_ >= listing_cycles) {
            parent_time_ = parent_time;
            list_again_ = parent_changed;
            cycles_since_listing_ = 0;
            find_rotation_members(false);
        }
    }
    for (std::optional<save_slot>& slot : slots())
        if (slot->fits()) check_slot(*slot, new_folder && slot->is_start_folder());
}

void save_watcher::check_slot(save_slot& slot, bool new_folder) {
    const save_paths paths = slot.paths();
    // A file that cannot be examined keeps what the last look saw of it.
    const save_reading reading =
        read_save(os_, paths, slot.pending ? slot.pending->reading() : slot.last_reading);
    if (new_folder && slot.pending && reading != slot.pending->reading()) {
        print(console_, folder_replaced_text);
        slot.failed_reading.reset();
    }
    // A save file the game has begun to write since the last cycle is a save
    // under way, even where neither its size nor its time shows it: on a file
    // system of whole seconds, a rewrite in place at the same size within
    // the second. Elsewhere the time shows every write, and an idle cycle
    // spares itself the question.
    const bool writing = times_of_whole_seconds(reading) && game_writes_save(os_, paths);
    const bool writing_began = writing && !slot.game_was_writing;
    slot.game_was_writing = writing;
    if (!slot.pending) {
        // Any difference at all is a save: a later or an earlier time, another
        // size, a file gone or back.
        if (reading == slot.last_reading && !writing_began) return;
        // Both files gone is no save: the game empties its slot before it
        // writes it again (or the player deleted it). The change is the save
        // that comes back.
        if (!reading.game.present && !reading.save.present) return;
        begin_change(slot, reading);
    } else {
        // A save that could not be backed up, replaced by the game's next:
        // it will have no backup.
        if (slot.failed_reading && replaced(*slot.failed_reading, reading)) {
            print(console_, save_replaced_text);
            slot.failed_reading.reset();
        }
        slot.pending->follow(reading);
        if (!slot.pending->due()) return;
        // A slot beside the start folder that the game has cleared holds
        // nothing to wait for: its snapshot would only hold up the others'.
        if (!slot.is_start_folder() && !reading.game.present && !reading.save.present) return;
    }
    report(slot, slot.pending->make_backup_snapshot(), false);
}

void save_watcher::begin_change(save_slot& slot, const save_reading& reading) {
    const bool rotation = slot_count_ > 1;
    slot.announced = false;
    if (!rotation || !known_saves_.may_hold(reading)) announce(slot);
    slot.pending.emplace(os_, clock_, slot.last_reading, reading, formats_, slot.paths(),
                         rotation ? &known_saves_ : nullptr, &presence_);
    slot.pending->writer_open_before(slot.writer_open_at_backup);
    slot.failed_reading.reset();
}

void save_watcher::announce(save_slot& slot) {
    if (slot.announced) return;
    // Said for every save: the one line a console held back for long may lose.
    print(console_, change_text, line_kind::droppable);
    slot.announced = true;
}

void save_watcher::report(save_slot& slot, const snapshot_result& result, bool game_closed) {
    if (result.folder_replaced) {
        print(console_, folder_replaced_text);
        slot.failed_reading.reset();
    }
    switch (result.outcome) {
        case snapshot_outcome::published:
            announce(slot);
            slot.last_reading = slot.pending->reading();
            slot.writer_open_at_backup = slot.pending->writer_open();
            slot.pending.reset();
            // The save that could not be backed up may have been replaced
            // within this very snapshot, after the cycle's look.
            if (slot.failed_reading && replaced(*slot.failed_reading, slot.last_reading)) {
                print(console_, save_replaced_text);
                slot.failed_reading.reset();
            }
            // Said of the save that could not be backed up only when it is
            // the one now backed up; else of the newer save that is.
            if (reported_problem_ != backup_problem::none)
                print(console_, slot.failed_reading ? made_later_text : made_again_text);
            reported_problem_ = backup_problem::none;
            slot.failed_reading.reset();
            return;
        case snapshot_outcome::not_made:
            announce(slot);
            if (game_closed || result.problem != reported_problem_)
                print(console_, problem_text(result.problem, game_closed));
            reported_problem_ = result.problem;
            // What the save that could not be backed up is, each file as the
            // system tells it now: one it could not examine is no sign of a
            // save replaced when it can again.
            slot.failed_reading = read_save(os_, slot.paths(), nothing_known);
            return;
        case snapshot_outcome::still_writing:
            // Only the last snapshot's: a save still being written now is left
            // without a backup, and the player is told. A slot beside the
            // start folder that the game left empty holds no save being
            // written: the game moved it on or cleared the slot.
            if (game_closed && (slot.is_start_folder() || slot.pending->reading().game.present ||
                                slot.pending->reading().save.present)) {
                announce(slot);
                print(console_, still_writing_text);
            }
            return;
        case snapshot_outcome::ended:
            // The system ends the tool (a shutdown, the terminal closed) and
            // could not wait for this backup: the player is told, as this
            // save, the next start's starting point, will have none.
            announce(slot);
            print(console_, ended_text);
            return;
        case snapshot_outcome::known:
            // A save the run knows already: no backup, and nothing to say.
            slot.last_reading = slot.pending->reading();
            slot.pending.reset();
            return;
    }
}

void run_process(platform& os) {
    os.set_ctype_locale_from_environment();
    os.set_extended_precision();

    // exit_process runs the exit hooks from inside this frame, so these are
    // still alive when the key input's hook removes its control handler.
    console_output console(os, os, os);
    key_input keys(os, os, os, console);
    save_watcher watcher(os, console, keys);
    const std::int32_t code = watcher.run_watcher();
    console.finish_output(exit_output_wait_ms);  // bounded: the console may be held
    os.exit_process(code);
    std::abort();  // not reached: the compiler cannot see through the virtual call
}

}  // namespace quillward
