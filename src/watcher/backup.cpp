// The life of one backup: seen, settled, staged, checked, published. Every
// step before the publishing rename can be thrown away, and is: a backup's
// name only ever stands for a folder that holds the whole save.
#include "watcher/backup.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>

#include "timevalues/folder_name.h"
#include "watcher/game_files.h"
#include "watcher/save_format.h"
#include "watcher/save_identity.h"
#include "watcher/save_pictures.h"
#include "watcher/staged_file.h"
#include "watcher/staging_folder.h"

namespace quillward {

namespace {

// How often a snapshot looks at the save while it waits for it.
constexpr std::uint32_t look_ms = 100;

// How often a snapshot looks at the game's window, at the least.
constexpr std::uint64_t window_look_ms = 1000;

// How long the save must read the same, by the tool's own clock, before it
// is copied. A game writes a save in many pieces, and may stop between them
// for a moment (compressing the next part, say): a copy taken in such a
// pause would be torn. The file system's write times add nothing here: they
// may run ahead of or behind the tool's clock, keep whole seconds only, or
// stay put while the game writes through one handle. The same pause follows
// every try that kept nothing.
constexpr std::uint64_t settle_ms = 500;

// A game writes both files for every save. With one of them changed, the
// other is most likely still to come (after a slow disk, or a large archive
// compressed before the game file is written), whether the game's window
// is still there or not: a pair with one file new is no save the game made.
// A save with one file changed is copied only once it has stood this long
// since that file's last write; a game that writes one file only is backed
// up this long after it. As long as the wait for torn copies: both end well
// within a snapshot's time, so a gap up to this long still gets its one
// whole backup within the snapshot that saw the first file.
constexpr std::uint64_t other_file_ms = 10'000;

// How long one snapshot follows a save the game keeps writing before it
// gives the cycle back; the change stays pending, and the next cycle's
// snapshot goes on following it. After the game has closed, the time counts
// from the close.
constexpr std::uint64_t follow_ms = 30'000;

// Copies that stood through their second look and still were no whole save
// are from a game pausing longer than the settling time, or from one that
// left its save broken (a crash in the middle of a save), or that wrote it
// in a way the check does not know. After this long without a change, the
// save is backed up as it stands: it is the game's own file, and the folder
// mirrors the slot.
constexpr std::uint64_t broken_still_ms = 10'000;

// How long the system's word that the game holds a save file open for
// writing keeps a save that stands from being copied. A game pauses inside
// a file it rewrites in place (the size and, on a file system of whole
// seconds, the time stay as they were) with the file open; one that keeps
// its file open for good must still get its backups.
constexpr std::uint64_t writer_trust_ms = 10'000;

// How long a snapshot tries again, each time after a pause, to copy a file
// another program holds without sharing it, one the tool may not read (a
// game may keep its file to itself that way while it writes it; Windows
// refuses a file whose delete is pending), or one whose staged copy another
// program takes away, before it gives up for now.
constexpr std::uint64_t held_ms = 3'000;

// A snapshot that could not be made for an obstacle that costs no copy to
// look at (no room, no access, a held or unreadable file: each fails before
// a byte of that file is read) is tried again this often; one
// whose copy failed waits this long, then twice as long each time, up to the
// last. A new save is tried at once.
constexpr std::uint32_t look_again_ms = 5'000;
constexpr std::uint32_t first_retry_ms = 5'000;
constexpr std::uint32_t last_retry_ms = 60'000;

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
        case file_result::unreadable:
            return backup_problem::unreadable;
        default:
            return backup_problem::failed;
    }
}

// True when the volume has room for the copies and the game's next save of
// the same size again, written beside the current one before it replaces
// it, or cannot tell.
bool room_for(platform& os, const save_reading& reading, const char* folder) {
    const std::optional<std::uint64_t> free = os.free_disk_space(".");
    if (!free) return true;
    const std::uint64_t save_bytes =
        reading.game.size + reading.save.size + pictures_size(os, folder);
    return *free >= save_bytes * 2 + room_margin_bytes;
}

}  // namespace

bool game_writes_save(platform& os, const save_paths& paths) {
    for (const char* file : {paths.game, paths.save})
        if (os.window_owner_writing(game_window_title, file) == platform::writer_state::writing)
            return true;
    return false;
}

save_reading read_save(platform& os, const save_reading& before, bool* unknown) {
    return read_save(os, start_folder_files, before, unknown);
}

save_reading read_save(platform& os, const save_paths& paths, const save_reading& before,
                       bool* unknown) {
    save_reading now{os.examine_file(paths.game), os.examine_file(paths.save)};
    if (unknown != nullptr) *unknown = now.game.unknown || now.save.unknown;
    // A file that cannot be examined keeps its earlier reading, which is
    // unknown too when there was none: never absent. No snapshot copies while
    // a file is unknown.
    if (now.game.unknown) now.game = before.game;
    if (now.save.unknown) now.save = before.save;
    return now;
}

snapshot_step decide_snapshot_step(const snapshot_facts& facts) {
    if (facts.used_ms >= follow_ms) return snapshot_step::give_up;
    if (facts.no_file) return snapshot_step::wait;
    if (facts.file_unknown)
        return facts.unknown_ms >= held_ms ? snapshot_step::cannot_examine : snapshot_step::wait;
    if (facts.game_writing && facts.stood_ms < writer_trust_ms) return snapshot_step::wait;
    // Copies found torn are taken again after 10 s of stillness, whether the
    // window is there or not: a game's process may finish the save after
    // its window is gone, and only a save that stood that long as it is
    // (the game crashed while saving) is kept torn.
    const std::uint64_t still_enough = facts.copies_broken ? broken_still_ms : settle_ms;
    if (facts.stood_ms < still_enough) return snapshot_step::wait;
    if (facts.one_file_changed && facts.stood_ms < other_file_ms) return snapshot_step::wait;
    if (facts.since_try_ms < settle_ms) return snapshot_step::wait;
    return snapshot_step::copy;
}

backup::backup(platform& os, tool_clock& clock, const save_reading& last_backup,
               const save_reading& reading, known_formats& formats, const save_paths& paths,
               known_saves* saves, game_presence* presence)
    : os_(os),
      clock_(clock),
      last_backup_(last_backup),
      formats_(formats),
      presence_(presence != nullptr ? *presence : own_presence_.emplace(os, clock)),
      paths_(paths),
      in_other_slot_(std::string_view(paths.game) != game_file),
      saves_(saves),
      reading_(reading),
      still_since_ms_(clock.now_ms()) {
    staging_base_name(os, staging_base_);
}

void backup::follow(const save_reading& reading) {
    if (reading == reading_) return;
    reading_ = reading;
    still_since_ms_ = clock_.now_ms();
    copies_broken_ = false;
    // Whatever stood in the way of the last try may be gone with the new
    // save: it is tried at once. (A full disk still costs no copy: the room
    // is looked at first.)
    next_try_ms_ = 0;
    retry_delay_ms_ = 0;
    check_state();
}

void backup::writer_open_before(bool open) {
    writer_kept_ = open;
    if (open) game_writing_ = true;
    check_state();
}

void backup::game_closed() {
    if (!closed_at_ms_) closed_at_ms_ = presence_.closed_at_ms().value_or(clock_.now_ms());
    closed_for_good_ = true;
    check_state();
}

void backup::game_running() {
    if (!closed_for_good_) closed_at_ms_.reset();
    check_state();
}

void backup::look_at_window() {
    // The same rule as the watcher's: a window gone for a moment is no close.
    if (presence_.look()) {
        closed_at_ms_.reset();
    } else if (!closed_at_ms_) {
        closed_at_ms_ = presence_.closed_at_ms().value_or(clock_.now_ms());
    }
    check_state();
}

bool backup::due() { return clock_.now_ms() >= next_try_ms_; }

void backup::look() {
    // The save folder made anew under its name is where the game saves now:
    // it is followed at once, and what the old one held is no reading of it.
    const bool new_folder = os_.follow_save_folder();
    const save_reading now =
        read_save(os_, paths_, new_folder ? nothing_known : reading_, &file_unknown_);
    if (new_folder && now != reading_) folder_replaced_ = true;
    if (!file_unknown_) unknown_since_ms_.reset();
    if (file_unknown_ && !unknown_since_ms_) unknown_since_ms_ = clock_.now_ms();
    // The save stands while both its readings and the system's word on the
    // game's writing stay as they were. A handle the game has held since
    // before this save is no sign of it: once it is seen closed, any handle
    // is this save's.
    const bool writing = game_writes_save(os_, paths_);
    if (!writing) writer_kept_ = false;
    if (now != reading_ || writing != game_writing_) {
        if (now != reading_) copies_broken_ = false;
        reading_ = now;
        game_writing_ = writing;
        still_since_ms_ = clock_.now_ms();
    }
    check_state();
}

bool backup::state_holds() const {
    const std::uint64_t now = clock_.now_ms();
    const bool any_file = reading_.game.present || reading_.save.present;
    const bool times_past = still_since_ms_ <= now && closed_at_ms_.value_or(0) <= now &&
                            unknown_since_ms_.value_or(0) <= now;
    const bool delay_in_bounds = retry_delay_ms_ == 0 || (retry_delay_ms_ >= first_retry_ms &&
                                                          retry_delay_ms_ <= last_retry_ms);
    return times_past && delay_in_bounds && (!copies_broken_ || any_file) &&
           (!writer_kept_ || game_writing_) && (!closed_for_good_ || closed_at_ms_) &&
           unknown_since_ms_.has_value() == file_unknown_;
}

void backup::check_state() const { assert(state_holds()); }

backup_problem backup::examination_problem() {
    // Asked once more, for its cause: a file the system refuses the tool is
    // one it may not read; anything else is a failure of the system.
    for (const char* file : {paths_.game, paths_.save}) {
        const file_state state = os_.examine_file(file);
        if (state.unknown && state.denied) return backup_problem::unreadable;
    }
    return backup_problem::failed;
}

snapshot_facts backup::facts(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms) {
    const std::uint64_t now = clock_.now_ms();
    const bool game_changed = reading_.game != last_backup_.game;
    const bool save_changed = reading_.save != last_backup_.save;
    // The last snapshot's time counts from the close: a save still written
    // half a minute after the game closed is not waited for any longer.
    const std::uint64_t counted_from =
        closed_for_good_ && closed_at_ms_ ? *closed_at_ms_ : snapshot_start_ms;
    // A slot that lost one of its files is missing the other too, until the
    // game writes it (an emptied slot refilled one file at a time).
    const bool one_file_missing = reading_.game.present != reading_.save.present &&
                                  last_backup_.game.present && last_backup_.save.present;
    return {.no_file = !reading_.game.present && !reading_.save.present,
            .file_unknown = file_unknown_ || reading_.game.unknown || reading_.save.unknown,
            .unknown_ms = unknown_since_ms_ ? now - *unknown_since_ms_ : 0,
            .stood_ms = now - still_since_ms_,
            .one_file_changed = game_changed != save_changed || one_file_missing,
            .copies_broken = copies_broken_,
            .game_writing = game_writing_ && !writer_kept_,
            .game_closed = closed_at_ms_.has_value(),
            .since_try_ms = now - last_try_ms,
            .used_ms = now - std::min(counted_from, now)};
}

snapshot_result backup::make_backup_snapshot() {
    // From here until the end of the snapshot, an end of the process waits
    // for the snapshot to give up and clean up.
    if (!os_.hold_process_end()) return {snapshot_outcome::ended};
    const std::uint64_t start_ms = clock_.now_ms();
    // The cycle has just looked at the files; the game's writing is asked
    // for anew.
    if (const bool writing = game_writes_save(os_, paths_); writing != game_writing_) {
        game_writing_ = writing;
        if (!writing) writer_kept_ = false;
        still_since_ms_ = start_ms;
    }
    // A file the last snapshot could not examine is looked at again at once:
    // the look schedule brought this snapshot for it.
    if (file_unknown_) look();
    // No try yet: the first may come at once.
    std::uint64_t last_try_ms = start_ms - std::min<std::uint64_t>(start_ms, settle_ms);
    // The cycle looked at the window a second ago: the snapshot looks at once.
    std::uint64_t next_window_look_ms = start_ms;
    // A game may hold its file without sharing a moment past its last write,
    // and a scanner take a new file away for a moment: only an obstacle that
    // lasts a few seconds ends the snapshot.
    constexpr std::uint64_t no_obstacle = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t obstacle_since_ms = no_obstacle;
    std::optional<snapshot_result> result;
    bool cost_a_copy = false;  // the try that ended the snapshot
    while (!result) {
        if (os_.process_end_requested()) {
            result = {snapshot_outcome::ended};
            break;
        }
        // The window is looked at once a second.
        const std::uint64_t now = clock_.now_ms();
        if (!closed_for_good_ && now >= next_window_look_ms) {
            next_window_look_ms = now + window_look_ms;
            look_at_window();
        }
        switch (decide_snapshot_step(facts(start_ms, last_try_ms))) {
            case snapshot_step::give_up:
                result = {snapshot_outcome::still_writing};
                continue;
            case snapshot_step::cannot_examine:
                result = {snapshot_outcome::not_made, examination_problem()};
                continue;
            case snapshot_step::wait:
                // A slot beside the start folder that the game has emptied
                // gives the cycle back to the others; its next save is
                // followed from the next cycle.
                if (in_other_slot_ && !reading_.game.present && !reading_.save.present) {
                    result = {snapshot_outcome::still_writing};
                    continue;
                }
                clock_.pause(look_ms);
                look();
                continue;
            case snapshot_step::copy:
                break;
        }
        attempt tried = copy_and_publish();
        last_try_ms = clock_.now_ms();
        const bool obstacle =
            tried.outcome == attempt_outcome::held || tried.outcome == attempt_outcome::vanished;
        if (!obstacle) obstacle_since_ms = no_obstacle;
        if (obstacle && obstacle_since_ms == no_obstacle) obstacle_since_ms = last_try_ms;
        const bool obstacle_lasts = obstacle && last_try_ms - obstacle_since_ms >= held_ms;
        // Each outcome's one consequence; all but the first two are followed
        // by the pause that every try that kept nothing waits out.
        switch (tried.outcome) {
            case attempt_outcome::published:
                result = {snapshot_outcome::published, backup_problem::none, tried.folder};
                break;
            case attempt_outcome::ended:
                result = {snapshot_outcome::ended};
                break;
            case attempt_outcome::known:
                result = {snapshot_outcome::known};
                break;
            case attempt_outcome::not_made:
                result = {snapshot_outcome::not_made, tried.problem};
                cost_a_copy = tried.copied;
                break;
            case attempt_outcome::changed:  // the new reading is followed until it stands
                break;
            case attempt_outcome::torn:  // taken again after a change, or once it stood 10 s
                copies_broken_ = true;
                break;
            case attempt_outcome::held:  // busy, or unreadable
                if (obstacle_lasts) result = {snapshot_outcome::not_made, tried.problem};
                break;
            case attempt_outcome::vanished:
                if (obstacle_lasts) result = {snapshot_outcome::not_made, backup_problem::failed};
                cost_a_copy = true;
                break;
        }
    }
    if (result->outcome == snapshot_outcome::not_made) {
        // A look at a folder, at free space, at a held file or at one the
        // tool may not read costs nothing; only a failed copy costs a copy,
        // and backs off.
        std::uint32_t delay = look_again_ms;
        if (cost_a_copy) {
            retry_delay_ms_ =
                std::clamp<std::uint32_t>(retry_delay_ms_ * 2, first_retry_ms, last_retry_ms);
            delay = retry_delay_ms_;
        }
        next_try_ms_ = clock_.now_ms() + delay;
    }
    result->folder_replaced = folder_replaced_;
    folder_replaced_ = false;
    check_state();
    os_.release_process_end();
    return *result;
}

backup::attempt backup::copy_and_publish() {
    // A folder under a backup's name is never empty: with neither file
    // there, there is nothing to publish (the decision waits for one).
    if (!reading_.game.present && !reading_.save.present) return {attempt_outcome::changed};
    if (!room_for(os_, reading_, paths_.folder))
        return {attempt_outcome::not_made, backup_problem::no_room};
    // The name comes from the clock now, so that a snapshot without one (out
    // of memory) copies nothing.
    const std::string name = folder_name_for(os_, os_.current_time());
    if (name.empty()) return {attempt_outcome::not_made, backup_problem::failed, {}, true};
    bool moved = false;
    const file_result staged = stage_copies(moved);
    // A failure of the folder's making costs no copy; one of a copy does.
    attempt tried{attempt_outcome::not_made,
                  problem_of(staged),
                  {},
                  staged != file_result::done && staging_made_};
    if (staged == file_result::ended || os_.process_end_requested()) {
        tried = {attempt_outcome::ended};
    } else if (moved ||
               (staged != file_result::done && read_save(os_, paths_, reading_) != reading_)) {
        // The game wrote, replaced or removed a file while it was copied.
        // (A file it changed only after its own copy was made leaves that
        // copy as good as the others: the next save has begun, and this one
        // is kept whole.)
        look();
        tried = {attempt_outcome::changed};
    } else if (staged == file_result::busy || staged == file_result::unreadable) {
        // Refused at the source's open, before a byte of it was read.
        tried = {attempt_outcome::held, problem_of(staged)};
    } else if (staged == file_result::missing) {
        // The staging folder, or a copy in it, taken away while it was made.
        tried = {attempt_outcome::vanished};
    } else if (staged == file_result::done) {
        const std::optional<attempt_outcome> flaw = check_copies();
        if (os_.process_end_requested()) {
            // Reads of the check fail once an end waits: their verdict is none.
            tried = {attempt_outcome::ended};
        } else if (flaw == attempt_outcome::not_made) {
            // A copy the check could not read is no copy known whole.
            tried = {attempt_outcome::not_made, backup_problem::failed, {}, true};
        } else if (flaw) {
            tried = {*flaw};
        } else {
            // A save the run knows (moved or copied by the game from another
            // slot, or backed up already) makes no second folder.
            std::optional<save_digest> digest;
            if (saves_ != nullptr) digest = digest_copies(os_, staging_name_.data(), reading_);
            if (digest && saves_->contains(*digest)) {
                tried = {attempt_outcome::known};
            } else {
                tried = publish_staging(name);
                if (tried.outcome == attempt_outcome::published) {
                    if (digest) saves_->add(*digest);
                    return tried;
                }
                tried.copied = true;
            }
        }
    }
    remove_staging_folder(os_, staging_name_.data());
    return tried;
}

file_result backup::stage_copies(bool& moved) {
    // This process's staging folder: its own name, or, should something the
    // tool cannot clear away have that name (a foreign file in a folder left
    // by an earlier process of the same id, a link), the next of a few more.
    file_result made = file_result::failed;
    staging_made_ = false;
    for (int candidate = 1; candidate <= last_staging_candidate; ++candidate) {
        numbered_name(staging_base_.data(), '-', candidate, staging_name_);
        made = os_.make_directory(staging_name_.data());
        if (made == file_result::exists && remove_staging_folder(os_, staging_name_.data()))
            made = os_.make_directory(staging_name_.data());
        if (made != file_result::exists) break;
    }
    if (made != file_result::done) return made == file_result::exists ? file_result::failed : made;
    staging_made_ = true;
    os_.set_hidden(staging_name_.data(), true);
    // Each source where its slot has it, each copy by its bare name.
    struct staged {
        const char* source;
        const char* file;
        const file_state* state;
    };
    const staged files[] = {{paths_.game, game_file, &reading_.game},
                            {paths_.save, save_file, &reading_.save}};
    for (const auto& [source, file, state] : files) {
        if (!state->present) continue;
        std::array<char, 96> destination{};
        if (!join_path(staging_name_.data(), os_.path_separator(), file, destination))
            return file_result::failed;
        const file_result copied = os_.copy_new_file(source, destination.data());
        if (copied != file_result::done) return copied;
        // The file must read as it did before its copy: a write during the
        // copy may have torn it. One that cannot be examined now cannot show
        // it was not: that copy failed.
        const file_state after = os_.examine_file(source);
        if (after.unknown) return file_result::failed;
        if (after != *state) {
            moved = true;
            return file_result::done;
        }
    }
    // The slot's pictures go with the pair, after it; whatever becomes of
    // them, the pair's backup goes on as it would without them, but for a
    // picture found wanting whose copy will not go away: that try failed.
    if (stage_pictures(os_, paths_.folder, staging_name_.data()) < 0) return file_result::failed;
    return file_result::done;
}

std::optional<backup::attempt_outcome> backup::check_copies() {
    struct copy_check {
        const char* file;
        const file_state& source;
        bool& known;  // the run has seen this file in the game's format
        format_verdict verdict = format_verdict::not_checked;
    };
    copy_check checks[] = {{game_file, reading_.game, formats_.game},
                           {save_file, reading_.save, formats_.save}};
    bool pair_known = false;  // either copy is in the game's format now
    for (copy_check& check : checks) {
        if (!check.source.present) continue;
        std::array<char, 96> path{};
        if (!join_path(staging_name_.data(), os_.path_separator(), check.file, path))
            return attempt_outcome::vanished;
        staged_file copy(os_, path.data());
        // Each copy there, and of the size the reading found: another
        // program (a scanner that quarantines new files, another copy of the
        // tool taking the folder for stale) may have taken or cut it since.
        if (!copy.open() || copy.size() != check.source.size) return attempt_outcome::vanished;
        // Copies the game's pauses left torn are kept once the save has
        // stood long enough; copies gone or cut short never are.
        if (copies_broken_) continue;
        check.verdict = check.file == game_file ? check_game_file(copy) : check_save_archive(copy);
        if (check.verdict == format_verdict::whole || check.verdict == format_verdict::broken)
            check.known = pair_known = true;
        if (check.verdict == format_verdict::unreadable) return attempt_outcome::not_made;
    }
    for (const copy_check& check : checks) {
        if (!check.source.present) continue;
        if (check.verdict == format_verdict::broken) return attempt_outcome::torn;
        // Empty, or too short for a signature, where the game's files are in
        // its formats: a file the game has cut and not yet written again.
        // (The game writes no empty save file: an empty one is that, always.)
        const bool cut_by_the_game =
            check.verdict == format_verdict::not_checked &&
            (check.source.size == 0 ||
             (check.source.size < format_signature_size && (check.known || pair_known)));
        if (cut_by_the_game && !copies_broken_) return attempt_outcome::torn;
    }
    return std::nullopt;
}

backup::attempt backup::publish_staging(const std::string& name) {
    // Candidates are built on the stack: publishing allocates nothing.
    folder_name candidate{};
    if (name.size() + 4 > candidate.size())
        return {attempt_outcome::not_made, backup_problem::failed};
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
        if (renamed == file_result::done)
            return {attempt_outcome::published, backup_problem::none, candidate};
        return {attempt_outcome::not_made, problem_of(renamed)};
    }
    return {attempt_outcome::not_made, backup_problem::failed};
}

}  // namespace quillward
