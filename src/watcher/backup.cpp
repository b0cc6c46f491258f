// The life of one backup: following, staged, checked, published. Every
// step before the publishing rename can be thrown away, and is: a backup's
// name only ever stands for a folder that holds the whole save.
#include "watcher/backup.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string>
#include <string_view>

#include "timevalues/folder_name.h"
#include "watcher/save_format.h"
#include "watcher/save_pictures.h"
#include "watcher/staged_file.h"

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
// left its save broken (killed in the middle of a save). After this long
// without a change they are taken once more: torn again, the save is
// damaged. No folder under a backup's name holds it (the newest backup is
// the one a player reaches for after a crash, and it would not load); it is
// tried again if it changes.
constexpr std::uint64_t broken_still_ms = 10'000;

// How long the system's word that the game holds a save file open for
// writing keeps a save that stands from being copied. A game pauses inside
// a file it rewrites in place (the size and, on a file system of whole
// seconds, the time stay as they were) with the file open; one that keeps
// its file open for good must still get its backups.
constexpr std::uint64_t writer_trust_ms = 10'000;

// How long the tries go on meeting a file another program holds without
// sharing it, one the tool may not read (a game may keep its file to itself
// that way while it writes it; Windows refuses a file whose delete is
// pending), or one whose staged copy another program takes away, before the
// backup counts as not made for now. Until then each cycle tries once (the
// last snapshot, after the close, tries in place after a pause).
constexpr std::uint64_t held_ms = 3'000;

// A snapshot that could not be made for an obstacle that costs no copy to
// look at (no room, no access, a held or unreadable file: each fails before
// a byte of that file is read) is tried again this often; one
// whose copy failed waits this long, then twice as long each time, up to the
// last. A new save is tried at once.
constexpr std::uint32_t look_again_ms = 5'000;
constexpr std::uint32_t first_retry_ms = 5'000;
constexpr std::uint32_t last_retry_ms = 60'000;

// After the game's close there is no next save, and the session's last save
// is often the one that matters most: whatever stood in the way (a scanner
// holding the staged copies, a disk filled for a moment) is tried again this
// often until the snapshot's time after the close is used.
constexpr std::uint32_t closing_retry_ms = 2'000;

// How long a save that stands waits for the slot's pictures when they are
// still to come. The game writes them after the pair, the picture last: the
// stand-ins and the open engine write them at once (within milliseconds of
// the pair); a game that draws its picture more slowly gets this long
// before the pair goes without it. Counted from the pair's last change, so
// a backup comes at most about 2 s after the tool saw its save stand.
constexpr std::uint64_t pictures_ms = 2'000;

// The next try of a damaged save: none, until it changes.
constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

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

}  // namespace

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
    if (facts.pictures_due && facts.stood_ms < pictures_ms) return snapshot_step::wait;
    return snapshot_step::copy;
}

backup::backup(platform& os, tool_clock& clock, staging_folder& staging,
               const save_reading& last_backup, const save_reading& reading, known_formats& formats,
               const save_paths& paths, known_saves* saves, game_presence* presence)
    : os_(os),
      clock_(clock),
      staging_(staging),
      last_backup_(last_backup),
      formats_(formats),
      presence_(presence != nullptr ? *presence : own_presence_.emplace(os, clock)),
      paths_(paths),
      in_other_slot_(std::string_view(paths.game) != game_file),
      saves_(saves),
      reading_(reading),
      still_since_ms_(clock.now_ms()) {
    if (reading.game.unknown || reading.save.unknown) unknown_since_ms_ = still_since_ms_;
    assert_state();
}

void backup::follow(const save_reading& reading) {
    if (reading == reading_) return;
    reading_ = reading;
    still_since_ms_ = clock_.now_ms();
    copies_broken_ = false;
    last_problem_ = backup_problem::none;
    // A file never examined yet is unknown from now on; one the last look
    // could not examine stays so until a look can (the watcher's reading
    // keeps what it knew of it, and says nothing of now).
    if ((reading.game.unknown || reading.save.unknown) && !unknown_since_ms_)
        unknown_since_ms_ = still_since_ms_;
    // Whatever stood in the way of the last try may be gone with the new
    // save: it is tried at once. (A full disk still costs no copy: the room
    // is looked at first.)
    if (state_ == backup_state::waiting) state_ = backup_state::following;
    next_try_ms_ = 0;
    retry_delay_ms_ = 0;
    held_since_ms_.reset();
    assert_state();
}

void backup::writer_open_before(bool open) {
    writer_kept_ = open;
    if (open) game_writing_ = true;
    assert_state();
}

void backup::game_closed() { presence_.close_for_good(); }

bool backup::due() { return state_ != backup_state::waiting || clock_.now_ms() >= next_try_ms_; }

backup::look_result backup::look(bool followed) {
    // The save folder made anew under its name is where the game saves now:
    // it is followed at once, and what the old one held is no reading of it.
    const bool new_folder = followed || os_.follow_save_folder();
    bool unknown = false;
    const save_reading now =
        read_save(os_, paths_, new_folder ? nothing_known : reading_, &unknown);
    const look_result seen{.folder_replaced = new_folder && now != reading_};
    if (!unknown) unknown_since_ms_.reset();
    if (unknown && !unknown_since_ms_) unknown_since_ms_ = clock_.now_ms();
    // The save stands while both its readings and the system's word on the
    // game's writing stay as they were. A handle the game has held since
    // before this save is no sign of it: once it is seen closed, any handle
    // is this save's.
    const bool writing = game_writes_save(os_, paths_);
    if (!writing) writer_kept_ = false;
    if (now != reading_ || writing != game_writing_) {
        if (now != reading_) {
            copies_broken_ = false;
            last_problem_ = backup_problem::none;
        }
        reading_ = now;
        game_writing_ = writing;
        still_since_ms_ = clock_.now_ms();
    }
    assert_state();
    return seen;
}

void backup::assert_state() const {
#ifndef NDEBUG
    const std::uint64_t now = clock_.now_ms();
    const bool ended = state_ == backup_state::published || state_ == backup_state::known ||
                       state_ == backup_state::given_up || state_ == backup_state::ended;
    // Whatever the state, the save followed holds together.
    assert(still_since_ms_ <= now && unknown_since_ms_.value_or(0) <= now);
    assert(!copies_broken_ || !reading_.empty());
    assert(!writer_kept_ || game_writing_);
    assert(last_problem_ != backup_problem::damaged || copies_broken_);
    assert(retry_delay_ms_ == 0 ||
           (retry_delay_ms_ >= first_retry_ms && retry_delay_ms_ <= last_retry_ms));
    assert(held_since_ms_.value_or(0) <= now);
    switch (state_) {
        case backup_state::following:  // nothing staged, no digest
            assert(!staging_.in_use() && !digest_);
            break;
        case backup_state::staged:  // copies of a save with a file
            assert(staging_.in_use() && !reading_.empty() && !digest_);
            break;
        case backup_state::checked:  // the copies stood their check
            assert(staging_.in_use() && !reading_.empty());
            break;
        case backup_state::waiting:  // a later try is due
            assert(!staging_.in_use() && !digest_);
            break;
        case backup_state::published:  // under its name
            assert(!staging_.in_use() && folder_[0] != '\0');
            break;
        case backup_state::known:
        case backup_state::given_up:
        case backup_state::ended:
            assert(!staging_.in_use());
            break;
    }
    assert(ended || folder_[0] == '\0');
#endif
}

backup_problem backup::examination_problem() {
    // Asked once more, for its cause: a file the system refuses the tool is
    // one it may not read; anything else is a failure of the system.
    for (const char* file : {paths_.game, paths_.save}) {
        const file_state state = os_.examine_file(file);
        if (state.unknown && state.denied) return backup_problem::unreadable;
    }
    return backup_problem::failed;
}

snapshot_facts backup::facts(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms,
                             bool last_snapshot) {
    const std::uint64_t now = clock_.now_ms();
    const bool game_changed = reading_.game != last_backup_.game;
    const bool save_changed = reading_.save != last_backup_.save;
    // The last snapshot's time counts from the close: a save still written
    // half a minute after the game closed is not waited for any longer.
    const std::uint64_t counted_from =
        last_snapshot ? presence_.closed_at_ms().value_or(snapshot_start_ms) : snapshot_start_ms;
    // A slot that lost one of its files is missing the other too, until the
    // game writes it (an emptied slot refilled one file at a time).
    const bool one_file_missing = reading_.game.present != reading_.save.present &&
                                  last_backup_.game.present && last_backup_.save.present;
    return {.no_file = reading_.empty(),
            .file_unknown = unknown_since_ms_.has_value(),
            .unknown_ms = unknown_since_ms_ ? now - *unknown_since_ms_ : 0,
            .stood_ms = now - still_since_ms_,
            .one_file_changed = game_changed != save_changed || one_file_missing,
            .copies_broken = copies_broken_,
            .game_writing = game_writing_ && !writer_kept_,
            .since_try_ms = now - last_try_ms,
            .used_ms = now - std::min(counted_from, now)};
}

snapshot_result backup::make_backup_snapshot() {
    // From here until the end of the snapshot, an end of the process waits
    // for the snapshot to give up and clean up.
    if (!os_.hold_process_end()) {
        state_ = backup_state::ended;
        return {snapshot_outcome::ended};
    }
    if (state_ == backup_state::waiting) state_ = backup_state::following;
    const std::uint64_t start_ms = clock_.now_ms();
    // After the game's close: no later snapshot, no window to look at.
    const bool last_snapshot = presence_.closed_for_good();
    // The cycle has just looked at the files; the game's writing is asked
    // for anew.
    if (const bool writing = game_writes_save(os_, paths_); writing != game_writing_) {
        game_writing_ = writing;
        if (!writing) writer_kept_ = false;
        still_since_ms_ = start_ms;
    }
    bool folder_replaced = false;
    // A file the last snapshot could not examine is looked at again at once:
    // the look schedule brought this snapshot for it.
    if (unknown_since_ms_) folder_replaced |= look().folder_replaced;
    // No try yet: the first may come at once.
    std::uint64_t last_try_ms = start_ms - std::min<std::uint64_t>(start_ms, settle_ms);
    // The cycle looked at the window a second ago: the snapshot looks at once.
    std::uint64_t next_window_look_ms = start_ms;
    std::optional<snapshot_result> result;
    while (!result) {
        if (os_.process_end_requested()) {
            result = {snapshot_outcome::ended};
            break;
        }
        // The window is looked at once a second.
        const std::uint64_t now = clock_.now_ms();
        if (!last_snapshot && now >= next_window_look_ms) {
            next_window_look_ms = now + window_look_ms;
            presence_.look();
        }
        switch (next_step(start_ms, last_try_ms, last_snapshot)) {
            case snapshot_step::give_up:
                if (in_other_slot_ && reading_.empty())
                    result = {snapshot_outcome::emptied};
                else if (last_snapshot && last_problem_ != backup_problem::none)
                    // The time after the close ran out between two tries:
                    // the last try's problem is why there is no backup.
                    result = {snapshot_outcome::not_made, last_problem_};
                else
                    result = {snapshot_outcome::still_writing};
                continue;
            case snapshot_step::cannot_examine:
                wait_for(retry_delay(false));
                result = {snapshot_outcome::not_made, examination_problem()};
                continue;
            case snapshot_step::wait:
                // A slot beside the start folder that the game has emptied
                // gives the cycle back to the others; its next save is
                // followed from the next cycle.
                if (in_other_slot_ && reading_.empty()) {
                    result = {snapshot_outcome::emptied};
                    continue;
                }
                clock_.pause(look_ms);
                folder_replaced |= look().folder_replaced;
                continue;
            case snapshot_step::copy:
                break;
        }
        const attempt tried = try_once(folder_replaced);
        last_try_ms = clock_.now_ms();
        result = end_of_try(tried, last_snapshot);
    }
    if (result->outcome == snapshot_outcome::not_made) last_problem_ = result->problem;
    if (result->outcome == snapshot_outcome::ended) {
        // Nothing of the tool's stays behind an end it holds off: the
        // copies kept to tell known saves go too.
        staging_.discard();
        staging_.release_kept();
        state_ = backup_state::ended;
    } else if (last_snapshot && result->outcome != snapshot_outcome::published &&
               result->outcome != snapshot_outcome::known) {
        // After the close, a try that kept nothing is due again while the
        // time after the close lasts; nothing else is tried again.
        const std::uint64_t time_ends_ms = presence_.closed_at_ms().value_or(start_ms) + follow_ms;
        const bool again = result->outcome == snapshot_outcome::not_made &&
                           state_ == backup_state::waiting && next_try_ms_ < time_ends_ms;
        if (!again) state_ = backup_state::given_up;
    }
    result->final = state_ == backup_state::given_up;
    result->folder_replaced = folder_replaced;
    assert_state();
    os_.release_process_end();
    return *result;
}

std::optional<snapshot_result> backup::end_of_try(const attempt& tried, bool last_snapshot) {
    if (tried.outcome != attempt_outcome::held && tried.outcome != attempt_outcome::vanished)
        held_since_ms_.reset();
    // Each outcome's one consequence; a try that kept nothing is followed
    // by the pause every such try waits out, in this snapshot or a later one.
    switch (tried.outcome) {
        case attempt_outcome::published:
            return snapshot_result{snapshot_outcome::published, backup_problem::none, folder_};
        case attempt_outcome::ended:
            return snapshot_result{snapshot_outcome::ended};
        case attempt_outcome::known:
            return snapshot_result{snapshot_outcome::known};
        case attempt_outcome::not_made:
            // A look at a folder, at free space or at a file costs nothing;
            // only a failed copy costs a copy, and backs off.
            wait_for(retry_delay(tried.copied));
            return snapshot_result{snapshot_outcome::not_made, tried.problem};
        case attempt_outcome::changed:  // the new reading is followed until it stands
            return std::nullopt;
        case attempt_outcome::torn:
            if (copies_broken_) {
                // Torn again once it had stood 10 s as it is: the game left
                // its save so. Tried again only when it changes.
                wait_for(0);
                next_try_ms_ = never;
                return snapshot_result{snapshot_outcome::not_made, backup_problem::damaged};
            }
            // Taken again after a change, or once it has stood 10 s.
            copies_broken_ = true;
            return std::nullopt;
        case attempt_outcome::held:
        case attempt_outcome::vanished:
            return obstacle(tried, last_snapshot);
    }
    return std::nullopt;
}

std::optional<snapshot_result> backup::obstacle(const attempt& tried, bool last_snapshot) {
    const std::uint64_t now = clock_.now_ms();
    if (!held_since_ms_) held_since_ms_ = now;
    const bool vanished = tried.outcome == attempt_outcome::vanished;
    const backup_problem problem = vanished ? backup_problem::failed : tried.problem;
    // A game may hold its file without sharing a moment past its last
    // write, and a scanner take a new file away for a moment: only an
    // obstacle that lasts a few seconds counts as a backup not made.
    if (now - *held_since_ms_ >= held_ms) {
        wait_for(retry_delay(vanished));
        return snapshot_result{snapshot_outcome::not_made, problem};
    }
    // Until then the other slots are looked at meanwhile: the next cycle
    // tries again. The last snapshot has no next cycle and tries in place.
    if (last_snapshot) return std::nullopt;
    wait_for(0);
    return snapshot_result{snapshot_outcome::held_back, problem};
}

std::uint32_t backup::retry_delay(bool copied) {
    if (presence_.closed_for_good()) return closing_retry_ms;
    return copied ? backed_off_delay() : look_again_ms;
}

snapshot_step backup::next_step(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms,
                                bool last_snapshot) {
    snapshot_facts now = facts(snapshot_start_ms, last_try_ms, last_snapshot);
    snapshot_step step = decide_snapshot_step(now);
    // The pictures cost a look of their own: asked only of a save that would
    // be copied now, and only while they may still be waited for.
    if (step != snapshot_step::copy || now.stood_ms >= pictures_ms) return step;
    now.pictures_due =
        pictures_to_come(os_, paths_.folder, earliest_write_time(reading_), formats_.pictures);
    return decide_snapshot_step(now);
}

std::uint32_t backup::backed_off_delay() {
    retry_delay_ms_ = std::clamp<std::uint32_t>(retry_delay_ms_ * 2, first_retry_ms, last_retry_ms);
    return retry_delay_ms_;
}

void backup::wait_for(std::uint32_t delay_ms) {
    next_try_ms_ = clock_.now_ms() + delay_ms;
    state_ = backup_state::waiting;
    assert_state();
}

backup::attempt backup::try_once(bool& folder_replaced) {
    // A folder under a backup's name is never empty: with neither file
    // there, there is nothing to publish (the decision waits for one).
    if (reading_.empty()) return {attempt_outcome::changed};
    if (!staging_.room_for([this] {
            return reading_.game.size + reading_.save.size + pictures_size(os_, paths_.folder);
        }))
        return {attempt_outcome::not_made, backup_problem::no_room};
    // The name comes from the clock now, so that a snapshot without one (out
    // of memory) copies nothing.
    const std::string name = folder_name_for(os_, os_.current_time());
    if (name.empty()) return {attempt_outcome::not_made, backup_problem::failed, true};
    bool moved = false;
    const file_result staged = stage(moved);
    if (staged == file_result::ended || os_.process_end_requested()) {
        back_to_following();
        return {attempt_outcome::ended};
    }
    if (moved || (staged != file_result::done && read_save(os_, paths_, reading_) != reading_)) {
        // The game wrote, replaced or removed a file while it was copied.
        // (A file it changed only after its own copy was made leaves that
        // copy as good as the others: the next save has begun, and this one
        // is kept whole.)
        back_to_following();
        folder_replaced |= look().folder_replaced;
        return {attempt_outcome::changed};
    }
    if (staged != file_result::done) {
        // A failure of the folder's making costs no copy; one of a copy does.
        const bool copied = staging_.in_use();
        back_to_following();
        // Refused at the source's open, before a byte of it was read.
        if (staged == file_result::busy || staged == file_result::unreadable)
            return {attempt_outcome::held, problem_of(staged)};
        // The staging folder, or a copy in it, taken away while it was made.
        if (staged == file_result::missing) return {attempt_outcome::vanished};
        return {attempt_outcome::not_made, problem_of(staged), copied};
    }
    if (const std::optional<attempt_outcome> flaw = check()) {
        back_to_following();
        if (*flaw == attempt_outcome::not_made)  // a copy the check could not read
            return {attempt_outcome::not_made, backup_problem::failed, true};
        return {*flaw};
    }
    if (os_.process_end_requested()) {
        // Reads of the check fail once an end waits: their verdict is none.
        back_to_following();
        return {attempt_outcome::ended};
    }
    // The save folder replaced since the copies began: they are of the
    // folder that went, and nothing is published into it.
    if (os_.follow_save_folder()) {
        back_to_following();
        folder_replaced |= look(true).folder_replaced;
        return {attempt_outcome::changed};
    }
    return publish(name);
}

file_result backup::stage(bool& moved) {
    const file_result begun = staging_.begin();
    if (begun != file_result::done) return begun;
    state_ = backup_state::staged;
    // Each source where its slot has it, each copy by its bare name.
    const std::pair<const char*, const file_state*> files[] = {{paths_.game, &reading_.game},
                                                               {paths_.save, &reading_.save}};
    const char* names[] = {game_file, save_file};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto [source, state] = files[i];
        if (!state->present) continue;
        const file_result copied = staging_.copy_in(source, names[i]);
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
    // The slot's pictures go with the pair, after it, those of an earlier
    // save left out; whatever becomes of them, the pair's backup goes on as
    // it would without them, but for a picture found wanting whose copy will
    // not go away: that try failed.
    const int pictures =
        stage_pictures(os_, os_, staging_, paths_.folder, earliest_write_time(reading_));
    if (pictures < 0) return file_result::failed;
    // The game's next save begun meanwhile: the pictures may be its own, and
    // the pair goes without them.
    if (pictures > 0 && read_save(os_, paths_, reading_) != reading_ &&
        !unstage_pictures(os_, staging_))
        return file_result::failed;
    assert_state();
    return file_result::done;
}

std::optional<backup::attempt_outcome> backup::check() {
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
        staged_file copy(os_, os_, staging_.open_copy(check.file));
        // Each copy there, and of the size the reading found: another
        // program (a scanner that quarantines new files, another copy of the
        // tool taking the folder for stale) may have taken or cut it since.
        if (!copy.open() || copy.size() != check.source.size) return attempt_outcome::vanished;
        check.verdict = check.file == game_file ? check_game_file(copy) : check_save_archive(copy);
        // Whole by its layout but for the world map at its end, and so once
        // more after 10 s as it is: an archive a game or a mod ends
        // otherwise, backed up as it stands. (One cut exactly between two
        // entries, the game killed there, cannot be told from it.)
        if (check.verdict == format_verdict::broken && copies_broken_ && check.file == save_file &&
            check_archive_layout(copy) == format_verdict::whole)
            check.verdict = format_verdict::whole;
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
        if (cut_by_the_game) return attempt_outcome::torn;
    }
    // Where the run's known saves are asked, the copies' digest tells them.
    if (saves_ != nullptr) digest_ = digest_copies(os_, os_, staging_, reading_);
    state_ = backup_state::checked;
    assert_state();
    return std::nullopt;
}

backup::attempt backup::publish(const std::string& name) {
    // A save the run knows (moved or copied by the game from another slot,
    // or backed up already) makes no second folder: a digest's match is
    // taken only once the bytes match too.
    const kept_files* known = digest_ ? saves_->find(*digest_) : nullptr;
    if (known != nullptr && same_bytes(os_, os_, staging_, *known, reading_)) {
        back_to_following();
        state_ = backup_state::known;
        assert_state();
        return {attempt_outcome::known};
    }
    const publish_result published = staging_.publish(name);
    if (published.result != file_result::done) {
        back_to_following();
        return {attempt_outcome::not_made, problem_of(published.result), true};
    }
    if (digest_) {
        kept_files files{.backup = true};
        std::copy_n(published.folder.begin(),
                    std::min(published.folder.size(), files.folder.size()), files.folder.begin());
        saves_->add(*digest_, files);
    }
    digest_.reset();
    folder_ = published.folder;
    state_ = backup_state::published;
    assert_state();
    return {attempt_outcome::published};
}

void backup::back_to_following() {
    staging_.discard();
    digest_.reset();
    state_ = backup_state::following;
    assert_state();
}

}  // namespace quillward
