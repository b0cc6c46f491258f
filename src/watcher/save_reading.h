// The save as the watcher reads it: both of its files examined, never
// opened, and the change test's own questions about it (whether the game
// holds a file for writing, whether a file was saved over). The backup, the
// slots and the known saves all speak of a save in these terms.
#pragma once

#include "platform/file_system.h"
#include "platform/game_system.h"
#include "watcher/game_files.h"

namespace quillward {

/// One reading of the save: both of its files, the game file first, each
/// with its write time and size as the file system keeps them.
struct save_reading {
    file_state game;
    file_state save;
    friend bool operator==(const save_reading&, const save_reading&) = default;

    /// Neither file is there: a slot the game has emptied, no save.
    bool empty() const { return !game.present && !save.present; }
};

/// Where a slot's two save files are reached: by their bare names in the
/// start folder, through the parent in a slot folder beside it.
struct save_paths {
    const char* game;
    const char* save;
    const char* folder;  ///< the prefix that reaches the slot's other files; "" here
};

inline constexpr save_paths start_folder_files{game_file, save_file, ""};

/// The reading before the first: both files unknown.
inline constexpr save_reading nothing_known{{.unknown = true}, {.unknown = true}};

/// Examines both save files once each, the game file first. A file the
/// system cannot examine keeps what `before` read of it: an unknown file is
/// never taken for one that is gone. Reads no contents, allocates nothing.
/// With `unknown`, says whether either file could not be examined now.
save_reading read_save(file_system& files, const save_reading& before, bool* unknown = nullptr);

/// As above, for the save files `paths` reach.
save_reading read_save(file_system& files, const save_paths& paths, const save_reading& before,
                       bool* unknown = nullptr);

/// True when the system says the game (the owner of its window) holds a
/// save file open for writing now; false when it says not, or cannot tell.
bool game_writes_save(game_system& game, const save_paths& paths = start_folder_files);

/// One cycle's look at a slot's save: its reading (as `read_save` takes it
/// after `before`), and whether the game holds a save file open for writing
/// now. That is asked only where both files' times fall on whole seconds:
/// there a rewrite in place within the second, at the same size, shows in
/// neither; elsewhere the time shows every write, and an idle cycle spares
/// itself the question.
struct save_look {
    save_reading reading;
    bool writing = false;
};
save_look look_at_save(file_system& files, game_system& game, const save_paths& paths,
                       const save_reading& before);

/// True when both files' write times fall on whole seconds, in POSIX's
/// nanoseconds: a file system that keeps no finer times, where a rewrite in
/// place within the second shows in neither time nor size.
bool times_of_whole_seconds(const save_reading& reading);

/// The earlier write time of the save's files that are present (0 when
/// neither is): a picture written before it belongs to an earlier save.
std::int64_t earliest_write_time(const save_reading& reading);

/// True when a file that read `before` has since changed: the game has
/// saved over it. A file `before` could not examine tells nothing, and
/// neither does one gone since (the game may have moved the save to another
/// slot, or cleared the slot to write it again).
bool saved_over(const save_reading& before, const save_reading& now);

}  // namespace quillward
