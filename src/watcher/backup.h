// The life of one backup: from the change the watcher saw until a folder
// under a backup's name holds that save whole. It follows the save while the
// game writes it, copies it into the tool's own staging folder, checks the
// copies, and publishes the folder by one rename that never replaces
// anything; whatever did not get published is removed again. It knows
// nothing of the console: what it came to is its result, and the watcher
// says what the player is told.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "watcher/game_files.h"
#include "watcher/game_presence.h"
#include "watcher/tool_clock.h"

namespace quillward {

/// One reading of the save: both of its files, the game file first, each
/// with its write time and size as the file system keeps them.
struct save_reading {
    file_state game;
    file_state save;
    friend bool operator==(const save_reading&, const save_reading&) = default;
};

/// Where a slot's two save files are reached: by their bare names in the
/// start folder, through the parent in a slot folder beside it.
struct save_paths {
    const char* game;
    const char* save;
    const char* folder;  ///< the prefix that reaches the slot's other files; "" here
};

inline constexpr save_paths start_folder_files{game_file, save_file, ""};

/// Examines both save files once each, the game file first. A file the
/// system cannot examine keeps what `before` read of it: an unknown file is
/// never taken for one that is gone. Reads no contents, allocates nothing.
/// With `unknown`, says whether either file could not be examined now.
save_reading read_save(platform& os, const save_reading& before, bool* unknown = nullptr);

/// As above, for the save files `paths` reach.
save_reading read_save(platform& os, const save_paths& paths, const save_reading& before,
                       bool* unknown = nullptr);

/// The reading before the first: both files unknown.
inline constexpr save_reading nothing_known{{.unknown = true}, {.unknown = true}};

/// True when the system says the game (the owner of its window) holds a
/// save file open for writing now; false when it says not, or cannot tell.
bool game_writes_save(platform& os, const save_paths& paths = start_folder_files);

/// Why a snapshot kept nothing, in the terms the player is told.
enum class backup_problem {
    none,
    no_room,     ///< too little free space for the copies and the game's next save
    no_access,   ///< the folder refuses the tool
    busy,        ///< another program holds a save file without sharing it
    unreadable,  ///< a save file the tool may not read
    failed,      ///< a copy failed, or a staged copy went missing
};

/// What one snapshot came to.
enum class snapshot_outcome {
    published,      ///< a new backup folder holds the save
    still_writing,  ///< the game was still writing it when the snapshot's time was up
    not_made,       ///< it could not be made now, for `snapshot_result::problem`
    ended,          ///< given up because the process is being ended
    known,          ///< the copies hold a save already known this run: no folder is made
};

/// A backup folder's name: a clock second's, perhaps with a suffix.
using folder_name = std::array<char, 40>;

struct snapshot_result {
    snapshot_outcome outcome = snapshot_outcome::not_made;
    backup_problem problem = backup_problem::none;
    folder_name folder{};  ///< the published folder's name
    /// The save folder was removed and made anew under its name during the
    /// snapshot, while the save it followed had no backup, and the new
    /// folder holds another save: that one went with the old folder.
    bool folder_replaced = false;
};

// ---- the decision --------------------------------------------------------------

/// What a snapshot knows each time it has looked at the save.
struct snapshot_facts {
    bool no_file = false;           ///< neither save file is there: no save to copy
    bool file_unknown = false;      ///< a save file could not be examined yet
    std::uint64_t unknown_ms = 0;   ///< for how long it has not been examined
    std::uint64_t stood_ms = 0;     ///< how long the save has read the same
    bool one_file_changed = false;  ///< only one of its two files differs from the last backup
    bool copies_broken = false;     ///< copies of this very reading were found torn
    bool game_writing = false;  ///< the game holds a save file for writing, opened for this save
    bool game_closed = false;   ///< the game's window is gone
    std::uint64_t since_try_ms = 0;  ///< since the last try that kept nothing (or the start)
    std::uint64_t used_ms = 0;       ///< of the snapshot's time (after the close, of that)
};

enum class snapshot_step { copy, wait, give_up, cannot_examine };

/// Whether to copy the save now, look again after a pause, or end the
/// snapshot. Pure. The game's close changes none of it but where the time
/// counts from: a game's process may go on writing its save after its
/// window is gone.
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
///  - else copy.
snapshot_step decide_snapshot_step(const snapshot_facts& facts);

// ---- one backup ----------------------------------------------------------------

/// Which save files have been seen in the game's own formats in this run
/// (a copy checked whole or broken). Once one has, an empty copy of it, or
/// one shorter than a signature, is a file the game has cut and not yet
/// written again, not a save.
struct known_formats {
    bool game = false;
    bool save = false;
};

class known_saves;

class backup {
public:
    /// The backup of the change to `reading`, seen now; `last_backup` is the
    /// reading of the save the latest backup holds (or of the first look).
    /// The save is in the slot `paths` reach; its backup is made in the
    /// start folder. With `saves`, copies of a save it holds make no folder
    /// (the outcome is `known`), and a published one joins them. Snapshots
    /// judge the game's close by `presence`, the watcher's, or by one of the
    /// backup's own without it.
    backup(platform& os, tool_clock& clock, const save_reading& last_backup,
           const save_reading& reading, known_formats& formats,
           const save_paths& paths = start_folder_files, known_saves* saves = nullptr,
           game_presence* presence = nullptr);

    /// The latest reading of the save this backup follows.
    const save_reading& reading() const { return reading_; }

    /// A reading of the watcher's cycle. A new one is a new save: the
    /// schedule of tries starts afresh, and the next is due at once.
    void follow(const save_reading& reading);

    /// Tells the backup that the watcher has seen the game's window: a window
    /// a snapshot saw gone for a moment was not the game's close.
    void game_running();

    /// Tells the backup that the game has closed for good: its snapshots no
    /// longer look at the window, and their time counts from the close (the
    /// moment a snapshot first saw the window gone, if one did).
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
    /// file's last write), follows the save
    /// until it has stood unchanged for 500 ms by the tool's clock, checks
    /// there is room for the copies and the game's next save, copies both
    /// files into the staging folder, and publishes it under the backup's
    /// name only if the save still reads the same and the copies are whole.
    /// A save that changed meanwhile is followed and copied again; copies
    /// found torn are taken again only after a change, or once the save has
    /// stood 10 s as it is (then published as they are); a copy the check
    /// could not read is a failed copy. The game's window is looked at at
    /// least once a second; a save folder made anew under its name is
    /// followed at every look. At most 30 s a snapshot, counted from the
    /// game's close once it has closed. An end of the process during it
    /// waits for it to give up and clean up.
    snapshot_result make_backup_snapshot();

private:
    enum class attempt_outcome {
        published,  ///< the folder has its name
        changed,    ///< the save moved during the copies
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
        folder_name folder{};
        bool copied = false;  ///< a `not_made` that cost a copy
    };

    /// One try at a save that stands: the room check, the copies into the
    /// staging folder, the second look, the format check and the rename.
    attempt copy_and_publish();

    /// Makes the staging folder and copies into it each file the reading
    /// found present; `moved` turns true when a file read otherwise right
    /// after its copy.
    file_result stage_copies(bool& moved);

    /// Nothing when each staged copy is there at its size and, unless this
    /// reading's copies were found torn already, whole by the game's formats;
    /// else `vanished`, `torn`, or `not_made` for a copy the check could not
    /// read.
    std::optional<attempt_outcome> check_copies();

    /// Moves the staging folder to `name`, or the first free name after it
    /// (`_2` to `_99`).
    attempt publish_staging(const std::string& name);

    /// Takes a new reading; a change restarts the stillness.
    void look();

    /// Notes when the game's window was first seen gone, or that it is there.
    void look_at_window();

    /// Why a save file cannot be examined, by a look of its own.
    backup_problem examination_problem();

    /// The snapshot's facts now.
    snapshot_facts facts(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms);

    /// True when the state below holds together as its comment says.
    bool state_holds() const;

    /// Checks `state_holds` where the state has changed (in builds with
    /// assertions).
    void check_state() const;

    // The state, between any two calls. A backup follows `reading_` (since
    // `still_since_ms_`, by the tool's clock) until a snapshot publishes it;
    // the watcher then drops it. What sets and resets each flag:
    //  - copies_broken_: set when a try found the copies of `reading_` torn;
    //    reset whenever `reading_` changes (a look, `follow`). Only with a
    //    file present: torn copies are copies of something.
    //  - game_writing_: the system's word at the last look (and at each
    //    snapshot's start); `writer_open_before` sets it.
    //  - writer_kept_: set by `writer_open_before(true)`: the game's handle
    //    was open before this save; reset at the first look that finds the
    //    game not writing, and never set again: a handle opened after that is
    //    this save's. Implies game_writing_.
    //  - file_unknown_: set and reset by every look; unknown_since_ms_ holds
    //    a time exactly while it is set.
    //  - closed_at_ms_: set when a look at the window first finds it gone,
    //    or by `game_closed`; reset by a look that finds it, or by
    //    `game_running`, until closed_for_good_.
    //  - closed_for_good_: set by `game_closed`, never reset. Implies
    //    closed_at_ms_.
    //  - folder_replaced_: set when a look followed a save folder made anew
    //    that holds another save than the one followed; reset when a
    //    snapshot's result carries it to the watcher.
    //  - staging_made_: set by `stage_copies` once it made the folder, reset
    //    at its start; the folder is published or removed before the try ends.
    //  - next_try_ms_ and retry_delay_ms_: set when a snapshot kept nothing;
    //    both reset by `follow` to a new reading. retry_delay_ms_ is 0 or
    //    within the retry schedule's bounds.
    // `follow` leaves file_unknown_, writer_kept_ and the window's state
    // alone: a reading of the watcher says nothing of them.
    platform& os_;
    tool_clock& clock_;
    const save_reading last_backup_;
    known_formats& formats_;                     ///< the run's, learnt from every check
    std::optional<game_presence> own_presence_;  ///< without the watcher's
    game_presence& presence_;                    ///< the rule for the game's close
    const save_paths paths_;                     ///< the save files followed
    const bool in_other_slot_;                   ///< they are beside the start folder
    known_saves* const saves_;                   ///< the run's known saves; none: not asked
    save_reading reading_;                       ///< the latest reading
    std::uint64_t still_since_ms_;               ///< since when `reading_` has read the same
    bool copies_broken_ = false;                 ///< copies of `reading_` were found torn
    bool game_writing_ = false;                  ///< at the last look, by the system's word
    bool writer_kept_ = false;                   ///< that handle was open before this save
    bool file_unknown_ = false;                  ///< a file could not be examined at the last look
    std::optional<std::uint64_t> unknown_since_ms_;  ///< since when a file could not be examined
    std::optional<std::uint64_t> closed_at_ms_;      ///< since when the window has been seen gone
    bool closed_for_good_ = false;                   ///< the watcher saw the game close
    bool folder_replaced_ = false;                   ///< a look followed a new folder, another save
    bool staging_made_ = false;                      ///< the latest try made its staging folder
    std::uint64_t next_try_ms_ = 0;                  ///< no snapshot before this
    std::uint32_t retry_delay_ms_ = 0;               ///< after a failed copy: the next delay
    std::array<char, 40> staging_base_{};            ///< ".quillward-staging-<kind><process id>"
    std::array<char, 48> staging_name_{};            ///< the staging folder of the try in progress
};

}  // namespace quillward
