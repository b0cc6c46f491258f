// The life of one backup: seen, settled, staged, checked, published. Every
// step before the publishing rename can be thrown away, and is: a backup's
// name only ever stands for a folder that holds the whole save.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "timevalues/timestamp_text.h"
#include "watcher/save_format.h"
#include "watcher/save_watcher.h"
#include "watcher/staged_file.h"

namespace quillward {

namespace {

constexpr const char* game_file = "BALDUR.gam";
constexpr const char* save_file = "BALDUR.SAV";
constexpr std::string_view folder_pattern = "yyyy_mm_dd_hh_mm_ss";

// The staging folder: a name no backup (digits first) and no game file can
// have, hidden, and sorting apart from the backups. The process id in it
// tells whose it is.
constexpr const char* staging_prefix = ".quillward-staging-";
constexpr std::size_t staging_prefix_length = std::string_view(staging_prefix).size();

// How often a snapshot looks at the save while it waits for it.
constexpr std::uint32_t look_ms = 100;

// How long the save must read the same, by the tool's own clock, before it
// is copied. A game writes a save in many pieces, and may stop between them
// for a moment (compressing the next part, say): a copy taken in such a
// pause would be torn. The file system's write times add nothing here: they
// may run ahead of or behind the tool's clock, keep whole seconds only, or
// stay put while the game writes through one handle.
constexpr std::uint64_t settle_ms = 500;

// A game writes both files for every save. With one of them changed the
// other is most likely still to come, so a snapshot waits this long after
// the change was seen before it copies a save with one file changed.
constexpr std::uint64_t other_file_ms = 3'000;

// How long one snapshot follows a save the game keeps writing before it
// gives the cycle back (to look for the game's window); the change stays
// pending, and the next cycle's snapshot goes on following it.
constexpr std::uint64_t follow_ms = 30'000;

// Copies that stood through their second look and still were no whole save
// are from a game pausing longer than the settling time, or from one that
// left its save broken (a crash in the middle of a save). After this long
// without a change, the save is backed up as it stands: it is the game's own
// file, and the folder mirrors the slot.
constexpr std::uint64_t broken_still_ms = 10'000;

// How long a snapshot tries again, each time the save has stood 500 ms, to
// copy a file another program holds without sharing it, before it says so.
constexpr std::uint64_t held_ms = 3'000;

// Room left for the game beyond its next save: what it writes beside the
// save (its settings, the temporary area files it saves from) and the file
// system's own needs. Small against any disk a game is played from.
constexpr std::uint64_t room_margin_bytes = 64ull << 20;

// Names of this process's staging folder: its own, then "-2" to "-9".
constexpr int last_staging_candidate = 9;

// Suffixes tried after a folder name that is taken: _2 to _99.
constexpr int last_folder_suffix = 99;

backup_problem problem_of(file_result result) {
    switch (result) {
        case file_result::no_room:
            return backup_problem::no_room;
        case file_result::no_access:
            return backup_problem::no_access;
        case file_result::busy:
            return backup_problem::busy;
        default:
            return backup_problem::failed;
    }
}

bool one_file_changed(const save_reading& now, const save_reading& before) {
    return (now.game != before.game) != (now.save != before.save);
}

// folder + separator + file into `out`; false when it does not fit.
bool join_path(const char* folder, char separator, const char* file, std::span<char> out) {
    const int length = std::snprintf(out.data(), out.size(), "%s%c%s", folder, separator, file);
    return length > 0 && static_cast<std::size_t>(length) < out.size();
}

// `base` for the first of a numbered series of names, then `base`, the
// separator and the number: "x", "x_2", "x_3", ...
void numbered_name(const char* base, char separator, int number, std::span<char> out) {
    if (number == 1) {
        std::snprintf(out.data(), out.size(), "%s", base);
    } else {
        std::snprintf(out.data(), out.size(), "%s%c%d", base, separator, number);
    }
}

}  // namespace

bool save_watcher::staged_path(const char* file, std::span<char> out) const {
    return join_path(staging_name_.data(), os_.path_separator(), file, out);
}

bool save_watcher::remove_staging_folder(const char* name) {
    // Only a folder of its own, never what a link of that name points at,
    // and only the files a snapshot stages: anything else in there is not
    // the tool's, and keeps the folder.
    if (!os_.is_directory(name)) return false;
    for (const char* file : {game_file, save_file}) {
        std::array<char, 96> path{};
        if (join_path(name, os_.path_separator(), file, path)) os_.remove_file(path.data());
    }
    return os_.remove_directory(name);
}

void save_watcher::remove_stale_staging_folders() {
    const std::uint32_t self = os_.process_id();
    // Process ids are the system's own: a Windows build's (under Wine, say)
    // mean nothing to a Linux build in the same folder, nor the other way
    // round, so each looks only at staging folders of its own kind.
    const std::string_view kind = os_.path_separator() == '\\' ? "w" : "";
    std::snprintf(staging_base_.data(), staging_base_.size(), "%s%.*s%lu", staging_prefix,
                  static_cast<int>(kind.size()), kind.data(), static_cast<unsigned long>(self));
    std::snprintf(staging_name_.data(), staging_name_.size(), "%s", staging_base_.data());
    os_.list_entries(staging_prefix, [&](const char* name) {
        // "<kind><id>" or "<kind><id>-<n>", nothing else.
        std::string_view id = std::string_view(name).substr(staging_prefix_length);
        if (!id.starts_with(kind)) return;
        id.remove_prefix(kind.size());
        const std::size_t dash = id.find('-');
        const std::string_view suffix = dash == std::string_view::npos ? "" : id.substr(dash + 1);
        id = id.substr(0, dash);
        const auto digits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        };
        if (id.empty() || id.size() > 9 || !digits(id) || !digits(suffix) ||
            (dash != std::string_view::npos && suffix.size() != 1))
            return;
        const unsigned long owner =
            std::strtoul(name + staging_prefix_length + kind.size(), nullptr, 10);
        // A folder of this process's id is from an earlier process that had
        // it; any other is left while its owner (or whoever has its id now)
        // runs.
        if (owner == self || !os_.process_running(static_cast<std::uint32_t>(owner)))
            remove_staging_folder(name);
    });
}

snapshot_result save_watcher::make_backup_snapshot(pending_change& change, bool game_closed) {
    if (staging_base_[0] == '\0') remove_stale_staging_folders();
    // From here until the end of the snapshot, an end of the process waits
    // for the snapshot to give up and clean up.
    if (!os_.hold_process_end()) return {snapshot_outcome::ended};
    const std::uint64_t until_ms = tool_ms() + follow_ms;
    snapshot_result result;
    // A game may hold its file without sharing a moment past its last write;
    // only a file held for a few seconds on end is said to be.
    std::optional<std::uint64_t> held_since_ms;
    for (;;) {
        const settling settled = wait_until_settled(change, game_closed, until_ms);
        if (settled != settling::settled) {
            result = {settled == settling::ended ? snapshot_outcome::ended
                                                 : snapshot_outcome::still_writing};
            if (held_since_ms && settled == settling::still_writing)
                result = {snapshot_outcome::not_made, backup_problem::busy};
            break;
        }
        const attempt tried = copy_and_publish(change);
        if (tried.outcome == attempt_outcome::published) {
            result = {snapshot_outcome::published};
            break;
        }
        if (tried.outcome == attempt_outcome::ended) {
            result = {snapshot_outcome::ended};
            break;
        }
        if (tried.outcome == attempt_outcome::not_made) {
            result = {snapshot_outcome::not_made, tried.problem};
            break;
        }
        if (tried.outcome == attempt_outcome::held) {
            if (!held_since_ms) held_since_ms = tool_ms();
            if (tool_ms() - *held_since_ms >= held_ms) {
                result = {snapshot_outcome::not_made, backup_problem::busy};
                break;
            }
        } else {
            held_since_ms.reset();
        }
        // Changed, torn or held: the save is followed again until it stands.
    }
    os_.release_process_end();
    return result;
}

save_watcher::attempt save_watcher::copy_and_publish(pending_change& change) {
    const save_reading reading = change.reading;
    if (!room_for(reading)) return {attempt_outcome::not_made, backup_problem::no_room};
    // The name comes from the clock now, so that a snapshot without one (out
    // of memory) copies nothing.
    const std::string name =
        format_serial(os_, clock_date_serial(os_, os_.current_time()), folder_pattern);
    if (name.empty()) return {attempt_outcome::not_made, backup_problem::failed};
    bool stood = true;
    const file_result staged = stage_copies(reading, stood);
    attempt tried{attempt_outcome::published};
    if (staged == file_result::ended || os_.process_end_requested()) {
        tried = {attempt_outcome::ended};
    } else if (!stood || (staged != file_result::done && read_save() != reading)) {
        // The game wrote, replaced or removed a file while it was copied.
        // (A file it changed only after its own copy was made leaves that
        // copy as good as the others: the next save has begun, and this one
        // is kept whole.)
        change.reading = read_save();
        change.still_since_ms = tool_ms();
        change.copies_broken = false;
        tried = {attempt_outcome::changed};
    } else if (staged == file_result::busy) {
        change.still_since_ms = tool_ms();
        tried = {attempt_outcome::held};
    } else if (staged != file_result::done) {
        // A file there that is no plain file comes to `missing` too.
        tried = {attempt_outcome::not_made, problem_of(staged)};
    } else {
        // Copies the game's pauses left torn are kept once the save has
        // stood long enough; copies gone or cut short never are.
        const copies_state copies = check_copies(reading, !change.copies_broken);
        if (os_.process_end_requested()) {
            // Reads of the check fail once an end waits: their verdict is none.
            tried = {attempt_outcome::ended};
        } else if (copies == copies_state::incomplete) {
            tried = {attempt_outcome::changed};
        } else if (copies == copies_state::torn) {
            // Stood still, and yet torn: the game is pausing inside its save.
            change.copies_broken = true;
            tried = {attempt_outcome::torn};
        } else {
            const file_result published = publish_staging(name);
            if (published == file_result::done) return {attempt_outcome::published};
            tried = {attempt_outcome::not_made, problem_of(published)};
        }
    }
    remove_staging_folder(staging_name_.data());
    return tried;
}

save_watcher::settling save_watcher::wait_until_settled(pending_change& change, bool game_closed,
                                                        std::uint64_t until_ms) {
    // The game's window is looked at once a second: a game that has closed
    // writes no other file and will not finish a torn save, and while the
    // save is still being written, the cycle is given back (from the
    // snapshot's first second on) so that it can see the game gone.
    const std::uint64_t start_ms = tool_ms();
    std::uint64_t next_window_look_ms = start_ms;
    for (;;) {
        if (os_.process_end_requested()) return settling::ended;
        const std::uint64_t now = tool_ms();
        const std::uint64_t stood_ms = now - change.still_since_ms;
        // A file changed alone waits for the game's other file, up to 3 s
        // after its own last write. Copies found broken are taken again only
        // after a change, or once the save has stood 10 s as it is.
        const bool waits_for_other_file =
            one_file_changed(change.reading, last_save_time) && stood_ms < other_file_ms;
        const bool stands = stood_ms >= (change.copies_broken ? broken_still_ms : settle_ms);
        const bool waiting = !stands || waits_for_other_file;
        if (!game_closed && waiting && stood_ms >= settle_ms && now >= next_window_look_ms) {
            next_window_look_ms = now + 1000;
            if (!game_window_open()) game_closed = true;
        } else if (!game_closed && waiting && now >= next_window_look_ms &&
                   now - start_ms >= 1000) {
            next_window_look_ms = now + 1000;
            if (!game_window_open()) return settling::still_writing;
        }
        if (game_closed && stood_ms >= settle_ms) return settling::settled;
        if (!waiting) return settling::settled;
        if (now >= until_ms) return settling::still_writing;
        pause(look_ms);
        const save_reading reading = read_save();
        if (reading != change.reading) {
            change.reading = reading;
            change.still_since_ms = tool_ms();
            change.copies_broken = false;
        }
    }
}

bool save_watcher::room_for(const save_reading& reading) {
    const std::optional<std::uint64_t> free = os_.free_disk_space(".");
    if (!free) return true;
    const std::uint64_t save_bytes = reading.game.size + reading.save.size;
    // The copies, and the game's next save of the same size again, written
    // beside the current one before it replaces it.
    const std::uint64_t wanted = save_bytes * 2 + room_margin_bytes;
    return *free >= wanted;
}

file_result save_watcher::stage_copies(const save_reading& reading, bool& stood) {
    // This process's staging folder: its own name, or, should something the
    // tool cannot clear away have that name (a foreign file in a folder left
    // by an earlier process of the same id, a link), the next of a few more.
    file_result made = file_result::failed;
    for (int candidate = 1; candidate <= last_staging_candidate; ++candidate) {
        numbered_name(staging_base_.data(), '-', candidate, staging_name_);
        made = os_.make_directory(staging_name_.data());
        if (made == file_result::exists && remove_staging_folder(staging_name_.data()))
            made = os_.make_directory(staging_name_.data());
        if (made != file_result::exists) break;
    }
    if (made != file_result::done) return made == file_result::exists ? file_result::failed : made;
    os_.set_hidden(staging_name_.data(), true);
    const std::pair<const char*, const file_state*> files[] = {{game_file, &reading.game},
                                                               {save_file, &reading.save}};
    for (const auto& [file, state] : files) {
        if (!state->present) continue;
        std::array<char, 96> destination{};
        if (!staged_path(file, destination)) return file_result::failed;
        const file_result copied = os_.copy_new_file(file, destination.data());
        if (copied != file_result::done) return copied;
        // The file must read as it did before its copy: a write during the
        // copy may have torn it.
        if (os_.examine_file(file) != *state) {
            stood = false;
            return file_result::done;
        }
    }
    return file_result::done;
}

save_watcher::copies_state save_watcher::check_copies(const save_reading& reading, bool formats) {
    const std::pair<const char*, const file_state*> files[] = {{game_file, &reading.game},
                                                               {save_file, &reading.save}};
    copies_state state = copies_state::whole;
    for (const auto& [file, source] : files) {
        if (!source->present) continue;
        std::array<char, 96> path{};
        if (!staged_path(file, path)) return copies_state::incomplete;
        staged_file copy(os_, path.data());
        // Each copy there, and of the size the reading found: something else
        // (another copy of the tool taking the folder for stale) may have
        // removed or cut it since it was made.
        if (!copy.open() || copy.size() != source->size) return copies_state::incomplete;
        if (!formats) continue;
        const format_verdict verdict =
            file == game_file ? check_game_file(copy) : check_save_archive(copy);
        if (verdict == format_verdict::broken) state = copies_state::torn;
    }
    return state;
}

file_result save_watcher::publish_staging(const std::string& name) {
    // Candidates are built on the stack, and the latest name kept within the
    // room reserved for it: publishing allocates nothing.
    std::array<char, 40> candidate{};
    if (name.size() + 4 > candidate.size()) return file_result::failed;
    for (int suffix = 1; suffix <= last_folder_suffix; ++suffix) {
        numbered_name(name.c_str(), '_', suffix, candidate);
        // A backup is no hidden folder: the staging folder's mark goes before
        // it takes the name (a rename keeps the mark on Windows).
        if (suffix == 1) os_.set_hidden(staging_name_.data(), false);
        // The rename fails when the name is taken, by an earlier run's
        // backup, by this run's own in the same clock second, by one from
        // before the clock went back, or by anything else: never replaced.
        const file_result renamed = os_.rename_folder(staging_name_.data(), candidate.data());
        if (renamed == file_result::exists) continue;
        if (renamed == file_result::done) backup_folder_name.assign(candidate.data());
        return renamed;
    }
    return file_result::failed;
}

}  // namespace quillward
