// The slot folders the tool watches: the folder it was started in, and the
// others of the game's quick-save rotation beside it (the same number and
// name, with "-2" to "-9"). Each slot keeps its own last reading and its own
// backup in waiting; every backup is made into the start folder.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "watcher/backup.h"

namespace quillward {

/// The longest name of a folder beside the start folder that is watched, in
/// bytes: the most a listing gives (Windows' ANSI names; Linux's are 255).
inline constexpr std::size_t longest_slot_name = 259;

/// The most folders a rotation has: its own name, and that with "-2" to "-9".
inline constexpr std::size_t rotation_slots = 9;

/// The rotation the slot folder `folder` belongs to, as the prefix its
/// members share: "NNNNNNNNN-Name" for "NNNNNNNNN-Name" and for
/// "NNNNNNNNN-Name-N" (N from 2 to 9), the nine digits and the name as they
/// stand. Empty when `folder` is no slot folder's name.
std::string_view rotation_of(std::string_view folder);

/// True when `folder` belongs to `rotation` (as `rotation_of` gives it): it
/// is the rotation's own name, or that name with "-2" to "-9".
bool in_rotation(std::string_view rotation, std::string_view folder);

/// One watched slot folder. Not copied or moved: its backup in waiting
/// reaches the files through the paths it holds.
class save_slot {
public:
    /// The start folder: its files by their bare names.
    save_slot();

    /// The slot folder `folder` beside the start folder, its files reached
    /// through the parent. `fits()` is false when a path would not fit.
    save_slot(std::string_view folder, char separator);

    save_slot(const save_slot&) = delete;
    save_slot& operator=(const save_slot&) = delete;

    bool fits() const { return fits_; }
    bool is_start_folder() const { return folder_[0] == '\0'; }

    /// The folder's name; empty for the start folder.
    const char* folder() const { return folder_.data(); }

    /// Where its two save files are reached from the start folder.
    save_paths paths() const { return {game_path_.data(), save_path_.data(), prefix_.data()}; }

    save_reading last_reading;      ///< of the latest backup's save, or the first look's
    std::optional<backup> pending;  ///< the change not yet backed up
    bool game_was_writing = false;  ///< the system said so at the last cycle
    bool announced = true;          ///< the pending change's line has been said
    /// The pending save as it read when a try of it kept nothing.
    std::optional<save_reading> failed_reading;
    /// The problem said of this slot's save and not yet mended: each slot's
    /// own, so that one slot's backup says nothing of another's problem.
    backup_problem reported_problem = backup_problem::none;
    bool writer_open_at_backup = false;  ///< the game held a save file for writing then

private:
    // "..", a separator, the name, a separator, the file name and its NUL.
    static constexpr std::size_t path_room = 2 + 1 + longest_slot_name + 1 + 10 + 1;

    std::array<char, longest_slot_name + 1> folder_{};
    std::array<char, path_room> game_path_{};
    std::array<char, path_room> save_path_{};
    std::array<char, path_room> prefix_{};  ///< "..", the name and separators; "" here
    bool fits_ = true;
};

}  // namespace quillward
