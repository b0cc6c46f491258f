#include "watcher/rotation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quillward {

namespace {

// A listing costs the system more than the look at the parent's time (under
// Wine, a few round trips to its server); a slot already watched is looked
// at by its path every cycle, gone or not.
constexpr std::uint32_t listing_cycles = 10;

}  // namespace

rotation::rotation() { slots_[0].emplace(); }

bool rotation::start(save_folder& folder, file_system& files, game_system& game) {
    separator_ = files.path_separator();
    if (!folder.start_folder_name(start_name_)) return false;
    const std::string_view prefix = rotation_of(start_name_.data());
    std::copy(prefix.begin(), prefix.end(), name_.begin());
    if (!known()) return false;
    parent_time_ = folder.parent_folder_write_time();
    const std::size_t watched = count_;
    find_members(folder, &files, &game);
    return count_ > watched;
}

void rotation::look_for_members(save_folder& folder) {
    if (!known()) return;
    const std::optional<std::int64_t> parent_time = folder.parent_folder_write_time();
    const bool parent_changed = parent_time != parent_time_;
    if (!parent_changed && !list_again_ && ++cycles_since_listing_ < listing_cycles) return;
    parent_time_ = parent_time;
    list_again_ = parent_changed;
    cycles_since_listing_ = 0;
    find_members(folder, nullptr, nullptr);
}

void rotation::find_members(save_folder& folder, file_system* files, game_system* game) {
    if (!known()) return;
    struct readers {
        file_system* files;
        game_system* game;
    } const at_start{files, game};
    // Two captures: the listing's callable fits in place, no heap.
    folder.list_parent_folders(name_.data(), [this, &at_start](const char* name) {
        auto [files, game] = at_start;
        if (!in_rotation(name_.data(), name) || std::strcmp(name, start_name_.data()) == 0 ||
            std::strlen(name) > longest_slot_name || count_ == slots_.size())
            return;
        for (const std::optional<save_slot>& slot : slots())
            if (std::strcmp(slot->folder(), name) == 0) return;
        save_slot& slot = slots_[count_++].emplace(name, separator_);
        // A folder that appears later may already hold the save the game
        // made it for: all it holds is a change.
        if (files == nullptr || !slot.fits()) return;
        slot.last_reading = read_save(*files, slot.paths(), nothing_known);
        slot.game_was_writing =
            times_of_whole_seconds(slot.last_reading) && game_writes_save(*game, slot.paths());
    });
}

}  // namespace quillward
