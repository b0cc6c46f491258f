#include "watcher/save_watcher.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "watcher/game_files.h"
#include "watcher/save_pictures.h"

namespace quillward {

namespace {

constexpr std::int32_t game_poll_ms = 100;
constexpr std::int32_t cycle_ms = 1000;
constexpr std::int32_t closing_pause_ms = 3000;
constexpr std::int32_t until_key_press = -1;

constexpr std::int32_t yes = -1;
constexpr std::int32_t no = 0;

static_assert(std::string_view(game_window_title).size() == 35);

// Makes this copy the one that watches the start folder's saves: those of
// its rotation, or its own where it belongs to none. False when another copy
// watches them already.
bool claim_the_saves(save_folder& folder) {
    std::array<char, longest_slot_name + 1> name{};
    if (!folder.start_folder_name(name)) return true;
    const std::string_view rotation = rotation_of(name.data());
    if (!rotation.empty()) name[rotation.size()] = '\0';
    return folder.claim_saves(name.data());
}

}  // namespace

save_watcher::save_watcher(platform& os, console_output& console, key_input& keys)
    : os_(os), keys_(keys), clock_(os), report_(console, os) {}

std::int32_t save_watcher::run_watcher() {
    report_.say(lines::title);

    // Both files are always tried, the game file first, before anything is
    // decided: the user sees one message whichever is missing.
    const std::int32_t game_file_found = file_present(game_file);
    const std::int32_t save_file_found = file_present(save_file);
    if ((game_file_found & save_file_found) != yes) {
        report_.say(lines::missing_files);
        report_.say(lines::press_key);
        keys_.interruptible_wait(until_key_press);
        return -1;
    }
    // One copy of the tool per save folder and rotation: a second would
    // back every save up twice.
    if (!claim_the_saves(os_)) {
        report_.say(lines::another_copy);
        keys_.interruptible_wait(closing_pause_ms);
        return 0;
    }
    report_.say(lines::saves_found);

    // Every look comes after a wait, so "Saves found" always stands on screen
    // for a moment even when the game is already running.
    do {
        keys_.interruptible_wait(game_poll_ms);
    } while (!game_window_open());
    report_.say(lines::game_found);

    start_change_watch();
    do {
        keys_.interruptible_wait(cycle_ms);
        clock_.waited(cycle_ms);
        // The change test comes before the look for the window, so a save the
        // game made just before quitting is still caught.
        check_for_change();
    } while (game_window_open());
    back_up_after_the_close();
    // The copies kept to tell known saves go before the last line: nothing
    // of the tool's stays once it has said it exits.
    staging_.release_kept();

    report_.say(lines::game_closed);
    keys_.interruptible_wait(closing_pause_ms);
    return 0;
}

void save_watcher::back_up_after_the_close() {
    // The game's window is gone; its process may still finish a save.
    presence_.close_for_good();
    // The last look, at every slot, a slot folder the game made in its last
    // moments too: a save made as the game quit, while another slot's
    // backup was being made, is a change like any other.
    if (rotation_.known()) rotation_.list_members(os_);
    const bool new_folder = os_.follow_save_folder();
    for (std::optional<save_slot>& slot : rotation_.slots())
        if (slot->fits()) look_at_slot(*slot, new_folder && slot->is_start_folder());
    // Every change not yet backed up (seen now, followed past a snapshot's
    // time, or waiting to be tried again) is backed up once it stands whole.
    for (std::optional<save_slot>& slot : rotation_.slots())
        if (slot->pending) snapshot(*slot);
    // One that could not be made is tried again every couple of seconds
    // while the time after the close lasts; its save is looked at before
    // each try.
    for (;;) {
        std::optional<std::uint64_t> next_ms;
        for (const std::optional<save_slot>& slot : rotation_.slots())
            if (slot->pending && slot->pending->state() == backup_state::waiting)
                next_ms = std::min(next_ms.value_or(slot->pending->next_try_ms()),
                                   slot->pending->next_try_ms());
        if (!next_ms) return;
        const std::uint64_t now_ms = clock_.now_ms();
        if (*next_ms > now_ms) clock_.pause(static_cast<std::uint32_t>(*next_ms - now_ms));
        for (std::optional<save_slot>& slot : rotation_.slots()) {
            if (!slot->pending || slot->pending->state() != backup_state::waiting) continue;
            const save_reading reading = read_save(os_, slot->paths(), slot->pending->reading());
            report_.save_replaced_by(*slot, reading);
            slot->pending->follow(reading);
            if (slot->pending->due()) snapshot(*slot);
        }
    }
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
    save_slot& start = rotation_.start_folder();
    start.last_reading = read_save(os_, nothing_known);
    start.writer_open_at_backup = game_writes_save(os_);
    start.game_was_writing =
        times_of_whole_seconds(start.last_reading) && start.writer_open_at_backup;
    remove_stale_staging_folders(os_, os_, os_, os_);
    const bool members = rotation_.start(os_, os_, os_);
    // A slot that holds its picture now shows that the game writes pictures
    // with its saves: a slot it clears later is still to get its new ones.
    for (const std::optional<save_slot>& slot : rotation_.slots())
        if (!formats_.pictures && slot->fits())
            formats_.pictures = slot_picture_present(os_, slot->paths().folder);
    if (!members) return;
    // The saves that stand in the rotation now are no new saves, wherever
    // the game moves or copies them.
    for (std::optional<save_slot>& slot : rotation_.slots()) {
        kept_files kept;
        if (const auto digest =
                digest_standing(os_, os_, staging_, slot->paths(), slot->last_reading, kept))
            known_saves_.add(*digest, kept);
    }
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
    rotation_.look_for_members(os_);
    for (std::optional<save_slot>& slot : rotation_.slots())
        if (slot->fits()) check_slot(*slot, new_folder && slot->is_start_folder());
}

void save_watcher::check_slot(save_slot& slot, bool new_folder) {
    if (look_at_slot(slot, new_folder)) snapshot(slot);
}

bool save_watcher::look_at_slot(save_slot& slot, bool new_folder) {
    // A file that cannot be examined keeps what the last look saw of it.
    // A save file the game has begun to write since the last cycle is a
    // save under way, even where neither its size nor its time shows it.
    const auto [reading, writing] = look_at_save(
        os_, os_, slot.paths(), slot.pending ? slot.pending->reading() : slot.last_reading);
    if (new_folder && slot.pending && reading != slot.pending->reading())
        report_.folder_replaced(slot);
    const bool writing_began = writing && !slot.game_was_writing;
    slot.game_was_writing = writing;
    if (!slot.pending) {
        // Any difference at all is a save: a later or an earlier time, another
        // size, a file gone or back.
        if (reading == slot.last_reading && !writing_began) return false;
        // Both files gone is no save: the game empties its slot before it
        // writes it again (or the player deleted it). The change is the save
        // that comes back.
        if (reading.empty()) return false;
        begin_change(slot, reading);
        return true;
    }
    // A save that could not be backed up, replaced by the game's next: it
    // will have no backup.
    report_.save_replaced_by(slot, reading);
    slot.pending->follow(reading);
    if (!slot.pending->due()) return false;
    // A slot beside the start folder that the game has cleared holds
    // nothing to wait for: its snapshot would only hold up the others'.
    return slot.is_start_folder() || !reading.empty();
}

void save_watcher::begin_change(save_slot& slot, const save_reading& reading) {
    const bool rotation = rotation_.count() > 1;
    slot.announced = false;
    // In a rotation the line waits for the snapshot: a known save (moved or
    // copied by the game from another slot) makes no backup, and a reading
    // may look like no known save only for a moment.
    if (!rotation) report_.announce(slot);
    slot.pending.emplace(os_, clock_, staging_, slot.last_reading, reading, formats_, slot.paths(),
                         rotation ? &known_saves_ : nullptr, &presence_);
    slot.pending->writer_open_before(slot.writer_open_at_backup);
    slot.failed_reading.reset();
}

void save_watcher::snapshot(save_slot& slot) {
    const snapshot_result result = slot.pending->make_backup_snapshot();
    const bool game_gone = presence_.closed_at_ms() && !presence_.closed_for_good();
    report_.snapshot(slot, result, game_gone, rotation_.slots());
    if (result.outcome != snapshot_outcome::published && result.outcome != snapshot_outcome::known)
        return;
    slot.last_reading = slot.pending->reading();
    if (result.outcome == snapshot_outcome::published)
        slot.writer_open_at_backup = slot.pending->writer_open();
    slot.pending.reset();
}

}  // namespace quillward
