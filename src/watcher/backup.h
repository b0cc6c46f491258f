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
};

inline constexpr save_paths start_folder_files{game_file, save_file};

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
};

// ---- the decision --------------------------------------------------------------

/// What a snapshot knows each time it has looked at the save.
struct snapshot_facts {
    bool no_file = false;            ///< neither save file is there: no save to copy
    bool file_unknown = false;       ///< a save file could not be examined yet
    std::uint64_t stood_ms = 0;      ///< how long the save has read the same
    bool one_file_changed = false;   ///< only one of its two files differs from the last backup
    bool copies_broken = false;      ///< copies of this very reading were found torn
    bool game_writing = false;       ///< the system says the game holds a save file for writing
    bool game_closed = false;        ///< the game's window is gone
    std::uint64_t since_try_ms = 0;  ///< since the last try that kept nothing (or the start)
    std::uint64_t used_ms = 0;       ///< of the snapshot's time (after the close, of that)
};

enum class snapshot_step { copy, wait, give_up };

/// Whether to copy the save now, look again after a pause, or give the
/// snapshot up. Pure.
///  - give up once the snapshot's 30 s are used (counted from the game's
///    close once it has closed);
///  - wait while neither file is there (a slot emptied before it is written
///    again): there is nothing a backup could hold; and while a file could
///    not be examined yet: it is no file gone;
///  - wait while the save has stood less than 500 ms, or less than 10 s when
///    copies of it were found torn and the game still runs;
///  - wait while the system says the game holds a save file open for
///    writing, up to 10 s of stillness (a game that keeps its file open is
///    still backed up);
///  - wait while only one file has changed and stood less than 3 s, and the
///    game still runs: its other file is most likely still to come;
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
    /// (the outcome is `known`), and a published one joins them.
    backup(platform& os, tool_clock& clock, const save_reading& last_backup,
           const save_reading& reading, known_formats& formats,
           const save_paths& paths = start_folder_files, known_saves* saves = nullptr);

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

    /// One snapshot: waits for the game's other file (3 s after the changed
    /// file's last write, unless the game has closed), follows the save
    /// until it has stood unchanged for 500 ms by the tool's clock, checks
    /// there is room for the copies and the game's next save, copies both
    /// files into the staging folder, and publishes it under the backup's
    /// name only if the save still reads the same and the copies are whole.
    /// A save that changed meanwhile is followed and copied again; copies
    /// found torn are taken again only after a change, or once the save has
    /// stood 10 s as it is (then published as they are). The game's window
    /// is looked at at least once a second. At most 30 s a snapshot. An end
    /// of the process during it waits for it to give up and clean up.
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
    /// else `vanished` or `torn`.
    std::optional<attempt_outcome> check_copies();

    /// Moves the staging folder to `name`, or the first free name after it
    /// (`_2` to `_99`).
    attempt publish_staging(const std::string& name);

    /// Takes a new reading; a change restarts the stillness.
    void look();

    /// Notes when the game's window was first seen gone, or that it is there.
    void look_at_window();

    /// The snapshot's facts now.
    snapshot_facts facts(std::uint64_t snapshot_start_ms, std::uint64_t last_try_ms);

    platform& os_;
    tool_clock& clock_;
    const save_reading last_backup_;
    known_formats& formats_;                     ///< the run's, learnt from every check
    const save_paths paths_;                     ///< the save files followed
    const bool in_other_slot_;                   ///< they are beside the start folder
    known_saves* const saves_;                   ///< the run's known saves; none: not asked
    save_reading reading_;                       ///< the latest reading
    std::uint64_t still_since_ms_;               ///< since when `reading_` has read the same
    bool copies_broken_ = false;                 ///< copies of `reading_` were found torn
    bool game_writing_ = false;                  ///< at the last look, by the system's word
    bool file_unknown_ = false;                  ///< a file could not be examined at the last look
    std::optional<std::uint64_t> closed_at_ms_;  ///< since when the window has been seen gone
    bool closed_for_good_ = false;               ///< the watcher saw the game close
    bool staging_made_ = false;                  ///< the latest try made its staging folder
    std::uint64_t next_try_ms_ = 0;              ///< no snapshot before this
    std::uint32_t retry_delay_ms_ = 0;           ///< after a failed copy: the next delay
    std::array<char, 40> staging_base_{};        ///< ".quillward-staging-<kind><process id>"
    std::array<char, 48> staging_name_{};        ///< the staging folder of the try in progress
};

}  // namespace quillward
