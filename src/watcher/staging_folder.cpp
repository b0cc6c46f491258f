#include "watcher/staging_folder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "watcher/game_files.h"
#include "watcher/save_pictures.h"

namespace quillward {

namespace {

// The staging folder: a name no backup (digits first) and no game file can
// have, hidden, and sorting apart from the backups. The process id in it
// tells whose it is.
constexpr const char* staging_prefix = ".quillward-staging-";
constexpr std::size_t staging_prefix_length = std::string_view(staging_prefix).size();

// "w" for the Windows build's staging folders, nothing for the POSIX one's.
// Process ids are the system's own: a Windows build's (under Wine, say) mean
// nothing to a Linux build in the same folder, nor the other way round, so
// each looks only at staging folders of its own kind.
std::string_view staging_kind(const platform& os) { return os.path_separator() == '\\' ? "w" : ""; }

}  // namespace

bool join_path(const char* folder, char separator, const char* file, std::span<char> out) {
    const int length = std::snprintf(out.data(), out.size(), "%s%c%s", folder, separator, file);
    return length > 0 && static_cast<std::size_t>(length) < out.size();
}

void numbered_name(const char* base, char separator, int number, std::span<char> out) {
    if (number == 1) {
        std::snprintf(out.data(), out.size(), "%s", base);
    } else {
        std::snprintf(out.data(), out.size(), "%s%c%d", base, separator, number);
    }
}

// Only a folder of its own, never what a link of that name points at:
// anything else in there is not the tool's, and keeps the folder.
bool remove_staging_folder(platform& os, const char* name) {
    if (!os.is_directory(name)) return false;
    const auto remove = [&](const char* file) {
        std::array<char, 96> path{};
        if (join_path(name, os.path_separator(), file, path)) os.remove_file(path.data());
    };
    for (const char* file : {game_file, save_file}) remove(file);
    for (const char* file : picture_files) remove(file);
    return os.remove_directory(name);
}

void staging_base_name(platform& os, std::span<char> out) {
    const std::string_view kind = staging_kind(os);
    std::snprintf(out.data(), out.size(), "%s%.*s%lu", staging_prefix,
                  static_cast<int>(kind.size()), kind.data(),
                  static_cast<unsigned long>(os.process_id()));
}

void remove_stale_staging_folders(platform& os) {
    const std::uint32_t self = os.process_id();
    const std::string_view kind = staging_kind(os);
    os.list_entries(staging_prefix, [&](const char* name) {
        // "<kind><id>" or "<kind><id>-<n>", nothing else.
        std::string_view id = std::string_view(name).substr(staging_prefix_length);
        if (!id.starts_with(kind)) return;
        id.remove_prefix(kind.size());
        const std::size_t dash = id.find('-');
        const std::string_view suffix = dash == std::string_view::npos ? "" : id.substr(dash + 1);
        id = id.substr(0, dash);
        const auto digits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        };
        if (id.empty() || id.size() > 9 || !digits(id) || !digits(suffix) ||
            (dash != std::string_view::npos && suffix.size() != 1))
            return;
        const unsigned long owner =
            std::strtoul(name + staging_prefix_length + kind.size(), nullptr, 10);
        // A folder of this process's id is from an earlier process that had
        // it; any other is left while its owner (or whoever has its id now)
        // runs.
        if (owner == self || !os.process_running(static_cast<std::uint32_t>(owner)))
            remove_staging_folder(os, name);
    });
}

}  // namespace quillward
