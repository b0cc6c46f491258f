#include "watcher/save_slot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "watcher/game_files.h"

namespace quillward {

namespace {

constexpr std::size_t number_digits = 9;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "-2" to "-9" at the end of `name`, after a name of at least one character.
bool has_rotation_suffix(std::string_view name) {
    return name.size() >= 3 && name[name.size() - 2] == '-' && name.back() >= '2' &&
           name.back() <= '9';
}

bool fill(std::span<char> out, std::string_view folder, char separator, const char* file) {
    const int length =
        std::snprintf(out.data(), out.size(), "..%c%.*s%c%s", separator,
                      static_cast<int>(folder.size()), folder.data(), separator, file);
    return length > 0 && static_cast<std::size_t>(length) < out.size();
}

}  // namespace

std::string_view rotation_of(std::string_view folder) {
    // The game's slot folders: nine digits, a hyphen, the slot's name.
    if (folder.size() <= number_digits + 1 || folder[number_digits] != '-') return {};
    if (!std::all_of(folder.begin(), folder.begin() + number_digits, is_digit)) return {};
    const std::string_view name = folder.substr(number_digits + 1);
    if (has_rotation_suffix(name)) return folder.substr(0, folder.size() - 2);
    return folder;
}

bool in_rotation(std::string_view rotation, std::string_view folder) {
    if (rotation.empty() || !folder.starts_with(rotation)) return false;
    const std::string_view rest = folder.substr(rotation.size());
    return rest.empty() || (rest.size() == 2 && rest[0] == '-' && rest[1] >= '2' && rest[1] <= '9');
}

save_slot::save_slot() {
    std::snprintf(game_path_.data(), game_path_.size(), "%s", game_file);
    std::snprintf(save_path_.data(), save_path_.size(), "%s", save_file);
}

save_slot::save_slot(std::string_view folder, char separator) {
    // A name too long for the paths is never cut into a path that reaches
    // another file: the slot is not watched.
    fits_ = !folder.empty() && folder.size() <= longest_slot_name &&
            fill(game_path_, folder, separator, game_file) &&
            fill(save_path_, folder, separator, save_file) && fill(prefix_, folder, separator, "");
    if (!fits_) {
        game_path_.fill('\0');
        save_path_.fill('\0');
        prefix_.fill('\0');
        return;
    }
    std::memcpy(folder_.data(), folder.data(), folder.size());
}

}  // namespace quillward
