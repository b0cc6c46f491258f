// The slots watched: the start folder, and the other folders of its
// quick-save rotation beside it, found at the start and whenever the folder
// holding them shows a sign of a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_system.h"
#include "platform/game_system.h"
#include "platform/save_folder.h"
#include "watcher/save_slot.h"

namespace quillward {

class rotation {
public:
    /// The start folder alone, until `start` finds its rotation.
    rotation();

    /// Finds the start folder's rotation (none when its name is no slot
    /// folder's) and watches the members beside it now: their saves are no
    /// changes. True when it found any.
    bool start(save_folder& folder, file_system& files, game_system& game);

    /// True when the start folder belongs to a rotation.
    bool known() const { return name_[0] != '\0'; }

    /// The slots watched, the start folder first.
    std::span<std::optional<save_slot>> slots() { return {slots_.data(), count_}; }
    save_slot& start_folder() { return *slots_[0]; }
    std::size_t count() const { return count_; }

    /// One cycle's look for members that have appeared: listed when the
    /// folder holding them shows a new write time (a folder added or removed
    /// there), on the cycle after that (a second folder made within the same
    /// tick), and, where that time cannot be told or does not move (some
    /// network shares), every tenth cycle. Members found are watched from
    /// then on, all they hold a change.
    void look_for_members(save_folder& folder);

    /// Lists the folders beside the start folder now for members not yet
    /// watched (the game's last moments, after its window is gone).
    void list_members(save_folder& folder) { find_members(folder, nullptr, nullptr); }

private:
    /// Watches the members not watched yet; with `files`, those there now
    /// hold no change (their reading is taken now).
    void find_members(save_folder& folder, file_system* files, game_system* game);

    std::array<std::optional<save_slot>, rotation_slots> slots_;
    std::size_t count_ = 1;
    std::uint32_t cycles_since_listing_ = 0;   ///< since the rotation's last listing
    std::optional<std::int64_t> parent_time_;  ///< the parent's write time at that listing
    bool list_again_ = false;                  ///< the last listing followed a new time
    char separator_ = '/';                     ///< the system's, joining the slots' paths
    std::array<char, longest_slot_name + 1> start_name_{};  ///< the start folder's name
    std::array<char, longest_slot_name + 1> name_{};        ///< the rotation's prefix; none: ""
};

}  // namespace quillward
