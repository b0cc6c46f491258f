// The life of one backup: from the change the watcher saw until a folder
// under a backup's name holds that save whole. It follows the save while the
// game writes it, copies it into the tool's own staging folder, checks the
// copies, and publishes the folder by one rename that never replaces
// anything; whatever did not get published is removed again. It knows
// nothing of the console: what it came to is its result, and the watcher
// says what the player is told.
//
// The life is one state (`backup_state`), each state holding only the data
// it needs, with one transition per edge and the state's invariants checked
// after each:
//
//   following ──► staged ──► checked ──► published | known      (the ends of a save)
//      ▲  │          │          │
//      │  │          └──────────┴──► following (the save moved, or its copies torn)
//      │  └─► waiting (a try kept nothing: due again later) ──► following
//      └── a new reading of the watcher's, from any state but an end
//   any state ──► ended (the process is being ended); the last snapshot ──► given_up
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "watcher/game_presence.h"
#include "watcher/save_identity.h"
#include "watcher/save_reading.h"
#include "watcher/staging_folder.h"
#include "watcher/tool_clock.h"

namespace quillward {

/// Why a snapshot kept nothing, in the terms the player is told.
enum class backup_problem {
    none,
    no_room,     ///< too little free space for the copies and the game's next save
    no_access,   ///< the folder refuses the tool
    busy,        ///< another program holds a save file without sharing it
    unreadable,  ///< a save file the tool may not read
    failed,      ///< a copy failed, or a staged copy went missing
    /// The save stood still as it is and its copies, taken twice, are no
    /// whole save by the game's formats: cut short (the game ended in the
    /// middle of writing it) or broken. Tried again only once it changes.
    damaged,
};

/// What one snapshot came to.
enum class snapshot_outcome {
    published,      ///< a new backup folder holds the save
    still_writing,  ///< the game was still writing it when the snapshot's time was up
    not_made,       ///< it could not be made now, for `snapshot_result::problem`
    held_back,      ///< a save file was held for a moment: tried again at the next cycle
    emptied,        ///< the slot beside the start folder was emptied: nothing to back up now
    ended,          ///< given up because the process is being ended
    known,          ///< the copies hold a save already known this run: no folder is made
};

struct snapshot_result {
    snapshot_outcome outcome = snapshot_outcome::not_made;
    backup_problem problem = backup_problem::none;
    folder_name folder{};  ///< the published folder's name
    /// The save folder was removed and made anew under its name during the
    /// snapshot, while the save it followed had no backup, and the new
    /// folder holds another save: that one went with the old folder.
    bool folder_replaced = false;
    /// Nothing more will be tried: a snapshot after the game's close that
    /// kept nothing and has no try left in the time after the close.
    bool final = false;
};

// ---- the decision --------------------------------------------------------------

/// What a snapshot knows each time it has looked at the save.
struct snapshot_facts {
    bool no_file = false;           ///< neither save file is there: no save to copy
    bool file_unknown = false;      ///< a save file could not be examined at the last look
    std::uint64_t unknown_ms = 0;   ///< for how long it has not been examined
    std::uint64_t stood_ms = 0;     ///< how long the save has read the same
    bool one_file_changed = false;  ///< only one of its two files differs from the last backup
    bool copies_broken = false;     ///< copies of this very reading were found torn
    bool game_writing = false;  ///< the game holds a save file for writing, opened for this save
    std::uint64_t since_try_ms = 0;  ///< since the last try that kept nothing (or the start)
    std::uint64_t used_ms = 0;       ///< of the snapshot's time (after the close, of that)
    /// The slot's pictures for this save are still to come: its picture is
    /// older than the pair, or gone where the game writes pictures. Looked
    /// at only where all else says copy (see `pictures_to_come`).
    bool pictures_due = false;
};

enum class snapshot_step { copy, wait, give_up, cannot_examine };

/// Whether to copy the save now, look again after a pause, or end the
/// snapshot. Pure. The game's close is no fact of its own: it changes only
/// where the time counts from (`used_ms`), as a game's process may go on
/// writing its save after its window is gone.
///  - give up once the snapshot's 30 s are used (counted from the game's
///    close once it has closed);
///  - wait while neither file is there (a slot emptied before it is written
///    again): there is nothing a backup could hold;
///  - wait while a file could not be examined (it is no file gone), and end
///    the snapshot as one that cannot be made now once that has lasted 3 s;
///  - wait while the save has stood less than 500 ms, or less than 10 s when
///    copies of it were found torn;
///  - wait while the game holds a save file open for writing that it opened
///    for this save, up to 10 s of stillness (a game that keeps its file open
///    is still backed up);
///  - wait while only one file has changed and stood less than 10 s: its
///    other file is most likely still to come (the game writes both for
///    every save); after that, the game wrote one file only;
///  - wait until 500 ms after a try that kept nothing: no copy follows
///    another without a pause;
///  - wait while the save's pictures are still to come, until the save has
///    stood 2 s: the game writes them after the pair;
///  - else copy.
snapshot_step decide_snapshot_step(const snapshot_facts& facts);

// ---- one backup ----------------------------------------------------------------

/// What the run has learnt of the game's files. Which save files have been
/// seen in the game's own formats (a copy checked whole or broken): once one
/// has, an empty copy of it, or one shorter than a signature, is a file the
/// game has cut and not yet written again, not a save. And whether a slot
/// has shown a picture: then the game writes pictures with its saves, and
/// a slot without one is still to get this save's.
struct known_formats {
    bool game = false;
    bool save = false;
    bool pictures = false;
};

/// Where a backup is in its life.
enum class backup_state {
    following,  ///< the save is followed until a try may copy it; nothing is staged
    staged,     ///< a try's copies stand in the staging folder
    checked,    ///< the copies are whole and the save reads as they do: the rename is next
    waiting,    ///< a try kept nothing: the next is due at a time of the retry schedule
    published,  ///< an end: a folder under a backup's name holds the save
    known,      ///< an end: the copies hold a save known this run, and no folder is made
    given_up,   ///< an end: the last snapshot, after the game's close, kept nothing
    ended,      ///< an end: the process is being ended
};

class backup {
public:
    /// The backup of the change to `reading`, seen now; `last_backup` is the
    /// reading of the save the latest backup holds (or of the first look).
    /// The save is in the slot `paths` reach; its backup is made in the
    /// start folder, through `staging`. With `saves`, copies of a save it
    /// holds make no folder (the outcome is `known`), and a published one
    /// joins them. Snapshots judge the game's close by `presence`, the
    /// watcher's, or by one of the backup's own without it.
    backup(platform& os, tool_clock& clock, staging_folder& staging,
           const save_reading& last_backup, const save_reading& reading, known_formats& formats,
           const save_paths& paths = start_folder_files, known_saves* saves = nullptr,
           game_presence* presence = nullptr);

    // It may hold the game's presence itself, and the staging of a try in
    // progress: a copy would share both.
    backup(const backup&) = delete;
    backup& operator=(const backup&) = delete;

    backup_state state() const { return state_; }

    /// In `waiting`: when the next try is due, by the tool's clock.
    std::uint64_t next_try_ms() const { return next_try_ms_; }

    /// The latest reading of the save this backup follows.
    const save_reading& reading() const { return reading_; }

    /// A reading of the watcher's cycle. A new one is a new save: the
    /// schedule of tries starts afresh, and the next is due at once.
    void follow(const save_reading& reading);

    /// Tells the backup that the game has closed for good: its snapshots no
    /// longer look at the window, and their time counts from the close (the
    /// moment the game's presence first saw it closed, if it did).
    void game_closed();

    /// True when a snapshot may be tried now: at once, unless one could not
    /// be made and the retry schedule says later.
    bool due();

    /// Tells the backup whether the game held a save file open for writing
    /// when the latest backup's save stood (or at the first look): such a
    /// handle, while it stays open, is no sign that this save is being
    /// written.
    void writer_open_before(bool open);

    /// True when the game held a save file open for writing at the last look.
    bool writer_open() const { return game_writing_; }

    /// One snapshot: waits for the game's other file (10 s after the changed
    /// file's last write), follows the save until it has stood unchanged for
    /// 500 ms by the tool's clock, waits for the slot's pictures where they
    /// are still to come (until the save has stood 2 s), checks there is
    /// room for the copies and the game's next save, copies both files and
    /// the pictures no older than the pair into the staging folder, and
    /// publishes it under the backup's name only if the save still reads the
    /// same, the save folder is still the one the copies are in, and the
    /// copies are whole. A save that changed meanwhile is followed and copied
    /// again; copies found torn are taken again after a change, or once the
    /// save has stood 10 s as it is: torn again, the save is `damaged` and
    /// nothing is published. A copy the check could not read is a failed
    /// copy. A save file another program holds gives the cycle back at once
    /// (`held_back`) until that has lasted 3 s; only the last snapshot, after
    /// the close, waits for it in place. The game's window is looked at at
    /// least once a second; a save folder made anew under its name is
    /// followed at every look. At most 30 s a snapshot, counted from the
    /// game's close once it has closed. After the close, one that kept
    /// nothing is due again 2 s later while those 30 s last, and is `final`
    /// once they are used (or the save is damaged). An end of the process
    /// during it waits for it to give up and clean up.
    snapshot_result make_backup_snapshot();

private:
    enum class attempt_outcome {
        published,  ///< the folder has its name
        changed,    ///< the save moved during the copies, or the save folder was replaced
        torn,       ///< stood still, yet the copies are no whole save
        held,       ///< a save file is held without sharing, or may not be read
        vanished,   ///< a staged copy went missing or shrank before the check
        not_made,   ///< no room, no access, or another failure: try later
        ended,      ///< the process is being ended
        known,      ///< the copies hold a known save
    };
    struct attempt {
        attempt_outcome outcome;
        backup_problem problem = backup_problem::none;
        bool copied = false;  ///< a `not_made` that cost a copy
    };
    /// What a look saw beside the reading.
    struct look_result {
        bool folder_replaced = false;  ///< a save folder made anew, holding another save
    };

    // ---- the transitions ----
    /// following: a try at a save that stands, through the states of a try
    /// back to following, or on to waiting or an end.
    attempt try_once(bool& folder_replaced);
    /// following ──► staged: the room check, the staging folder, the copies.
    file_result stage(bool& moved);
    /// staged ──► checked, or why not.
    std::optional<attempt_outcome> check();
    /// checked ──► published or known.
    attempt publish(const std::string& name);
    /// staged or checked ──► following: the staging folder removed.
    void back_to_following();
    /// ──► waiting, the next try due `delay_ms` from now.
    void wait_for(std::uint32_t delay_ms);
    /// What a try's outcome makes of the snapshot: its result, or nothing
    /// while it goes on.
    std::optional<snapshot_result> end_of_try(const attempt& tried, bool last_snapshot);
    /// The same for a try that met a held or vanishing file.
    std::optional<snapshot_result> obstacle(const attempt& tried, bool last_snapshot);
    /// The next delay after a failed copy: 5 s, twice as long each time, at
    /// most a minute.
    std::uint32_t backed_off_delay();
    /// The delay before the next try after one that kept nothing (`copied`:
    /// it cost a copy): after the game's close, 2 s whatever it met.
    std::uint32_t retry_delay(bool copied);
    /// The next step: the decision over the facts now, with those that cost
    /// a look of their own (the pictures) gathered only where it would copy.
    snapshot_step next_step(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms,
                            bool last_snapshot);

    /// Takes a new reading; a change restarts the stillness. `followed`: the
    /// caller has just followed the save folder to a new one.
    look_result look(bool followed = false);
    /// Why a save file cannot be examined, by a look of its own.
    backup_problem examination_problem();
    /// The snapshot's facts now.
    snapshot_facts facts(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms,
                         bool last_snapshot);

    /// Asserts the invariants of the state the backup is in (in builds with
    /// assertions), as SQLite's pager asserts its own.
    void assert_state() const;

    platform& os_;
    tool_clock& clock_;
    staging_folder& staging_;
    const save_reading last_backup_;
    known_formats& formats_;                     ///< the run's, learnt from every check
    std::optional<game_presence> own_presence_;  ///< without the watcher's
    game_presence& presence_;                    ///< the game's close, told once
    const save_paths paths_;                     ///< the save files followed
    const bool in_other_slot_;                   ///< they are beside the start folder
    known_saves* const saves_;                   ///< the run's known saves; none: not asked

    backup_state state_ = backup_state::following;

    // The save followed, in every state but the ends. What sets and resets
    // each:
    //  - reading_ and still_since_ms_: set by every look that reads otherwise,
    //    and by `follow`.
    //  - copies_broken_: set when a try found the copies of `reading_` torn;
    //    reset whenever `reading_` changes. Only with a file present.
    //  - game_writing_: the system's word at the last look;
    //    `writer_open_before` sets it.
    //  - writer_kept_: the game's handle was open before this save; reset at
    //    the first look that finds the game not writing, never set again.
    //    Implies game_writing_.
    //  - unknown_since_ms_: a time exactly while a save file could not be
    //    examined at the last look (or never has been).
    save_reading reading_;
    std::uint64_t still_since_ms_;
    bool copies_broken_ = false;
    bool game_writing_ = false;
    bool writer_kept_ = false;
    std::optional<std::uint64_t> unknown_since_ms_;

    // The retry schedule, kept across snapshots; reset by a new save.
    //  - next_try_ms_: in waiting, when the next try is due; for a damaged
    //    save, never (until it changes).
    //  - retry_delay_ms_: after a failed copy, the delay of the next; 0 or
    //    within the schedule's bounds.
    //  - held_since_ms_: since when the tries have met a held or vanishing
    //    file, without one that did not.
    std::uint64_t next_try_ms_ = 0;
    std::uint32_t retry_delay_ms_ = 0;
    std::optional<std::uint64_t> held_since_ms_;
    // The problem the last try that kept nothing met; reset whenever
    // `reading_` changes. Said, after the close, when the time runs out.
    backup_problem last_problem_ = backup_problem::none;

    // checked: the copies' digest, where the run's known saves are asked.
    std::optional<save_digest> digest_;
    // published: the folder's name.
    folder_name folder_{};
};

}  // namespace quillward
