#include "watcher/staging_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "watcher/game_files.h"
#include "watcher/path_text.h"

namespace quillward {

namespace {

// The staging folder: a name no backup (digits first) and no game file can
// have, hidden, and sorting apart from the backups. The process id in it
// tells whose it is.
constexpr const char* staging_prefix = ".quillward-staging-";
constexpr std::size_t staging_prefix_length = std::string_view(staging_prefix).size();

// Names of this process's staging folder: its own, then "-2" to "-9".
constexpr int last_staging_candidate = 9;

// Suffixes tried after a folder name that is taken: _2 to _99.
constexpr int last_folder_suffix = 99;

// "w" for the Windows build's staging folders, nothing for the POSIX one's.
// Process ids are the system's own: a Windows build's (under Wine, say) mean
// nothing to a Linux build in the same folder, nor the other way round, so
// each looks only at staging folders of its own kind.
std::string_view staging_kind(char separator) { return separator == '\\' ? "w" : ""; }

// One pass of `remove_in`.
bool remove_once(file_system& files, handle folder, const char* name) {
    if (!files.is_directory_in(folder, name)) return false;
    const auto remove = [&](const char* file) {
        std::array<char, 96> path{};
        if (join_path(name, files.path_separator(), file, path))
            files.remove_file_in(folder, path.data());
    };
    for (const char* file : {game_file, save_file}) remove(file);
    for (const char* file : picture_files) remove(file);
    return files.remove_directory_in(folder, name);
}

// Removes the staging folder `name` in the held `folder` if it holds nothing
// but what a try puts there: only a folder of its own, never what a link of
// that name points at. A removal refused for a moment (a scanner reading a
// new file) is asked again once. True when it is gone.
bool remove_in(file_system& files, handle folder, const char* name) {
    return remove_once(files, folder, name) || remove_once(files, folder, name);
}

}  // namespace

staging_folder::staging_folder(file_system& files, process_control& process)
    : files_(files), process_(process) {}

staging_folder::~staging_folder() {
    discard();
    release_kept();
}

file_result staging_folder::begin() {
    discard();
    const std::string_view kind = staging_kind(files_.path_separator());
    std::snprintf(base_.data(), base_.size(), "%s%.*s%lu", staging_prefix,
                  static_cast<int>(kind.size()), kind.data(),
                  static_cast<unsigned long>(process_.process_id()));
    folder_ = files_.open_working_folder();
    if (folder_ == handle::null) return file_result::failed;
    file_result made = file_result::failed;
    for (int candidate = 1; candidate <= last_staging_candidate; ++candidate) {
        numbered_name(base_.data(), '-', candidate, name_);
        made = files_.make_directory_in(folder_, name_.data());
        if (made == file_result::exists && remove_in(files_, folder_, name_.data()))
            made = files_.make_directory_in(folder_, name_.data());
        if (made != file_result::exists) break;
    }
    if (made != file_result::done) {
        files_.close_folder(folder_);
        folder_ = handle::null;
        return made == file_result::exists ? file_result::failed : made;
    }
    // Hidden while it is one; a mark that does not take hides nothing that
    // matters (the name begins with a dot).
    files_.set_hidden_in(folder_, name_.data(), true);
    return file_result::done;
}

file_result staging_folder::copy_in(const char* source, const char* name) {
    std::array<char, 96> destination{};
    if (!in_use() || !join_path(name_.data(), separator(), name, destination))
        return file_result::failed;
    return files_.copy_new_file_into(source, folder_, destination.data());
}

handle staging_folder::open_copy(const char* name) {
    std::array<char, 96> path{};
    if (!in_use() || !join_path(name_.data(), separator(), name, path)) return handle::null;
    return files_.open_file_in(folder_, path.data());
}

bool staging_folder::remove_copy(const char* name) {
    std::array<char, 96> path{};
    if (!in_use() || !join_path(name_.data(), separator(), name, path)) return false;
    return files_.remove_file_in(folder_, path.data());
}

publish_result staging_folder::publish(std::string_view name) {
    // Candidates are built on the stack: publishing allocates nothing.
    folder_name candidate{};
    if (!in_use() || name.size() + 4 > candidate.size()) return {};
    // A backup is no hidden folder: the mark goes before it takes the name
    // (a rename keeps the mark on Windows). Asked twice, as an attribute
    // change a scanner holds up for a moment may fail once.
    if (!files_.set_hidden_in(folder_, name_.data(), false) &&
        !files_.set_hidden_in(folder_, name_.data(), false))
        return {};
    for (int suffix = 1; suffix <= last_folder_suffix; ++suffix) {
        std::snprintf(candidate.data(), candidate.size(), "%.*s", static_cast<int>(name.size()),
                      name.data());
        if (suffix > 1)
            std::snprintf(candidate.data() + name.size(), candidate.size() - name.size(), "_%d",
                          suffix);
        // The rename fails when the name is taken, by an earlier run's
        // backup, by this run's own in the same clock second, by one from
        // before the clock went back, or by anything else: never replaced.
        const file_result renamed =
            files_.rename_folder_in(folder_, name_.data(), candidate.data());
        if (renamed == file_result::exists) continue;
        if (renamed != file_result::done) return {renamed};
        files_.close_folder(folder_);
        folder_ = handle::null;
        return {file_result::done, candidate};
    }
    return {};
}

bool staging_folder::discard() {
    if (folder_ == handle::null) return true;
    const bool gone =
        remove_in(files_, folder_, name_.data()) || !files_.is_directory_in(folder_, name_.data());
    files_.close_folder(folder_);
    folder_ = handle::null;
    return gone;
}

bool staging_folder::keep(kept_files& kept) {
    if (!in_use() || kept_count_ == static_cast<int>(kept_in_.size())) return false;
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "%s-k%d", base_.data(), kept_count_ + 1);
    if (files_.rename_folder_in(folder_, name_.data(), name.data()) != file_result::done)
        return false;
    // The kept copies stay where the try began: that folder stays held.
    kept = {.backup = false, .kept = kept_count_, .folder = name};
    kept_in_[static_cast<std::size_t>(kept_count_++)] = folder_;
    folder_ = handle::null;
    return true;
}

handle staging_folder::open_kept(const kept_files& kept, const char* name) {
    std::array<char, 96> path{};
    if (!join_path(kept.folder.data(), separator(), name, path)) return handle::null;
    if (kept.backup) return files_.open_file(path.data());
    if (kept.kept < 0 || kept.kept >= kept_count_) return handle::null;
    return files_.open_file_in(kept_in_[static_cast<std::size_t>(kept.kept)], path.data());
}

void staging_folder::release_kept() {
    for (int n = 0; n < kept_count_; ++n) {
        const handle folder = kept_in_[static_cast<std::size_t>(n)];
        std::array<char, 64> name{};
        std::snprintf(name.data(), name.size(), "%s-k%d", base_.data(), n + 1);
        remove_in(files_, folder, name.data());
        files_.close_folder(folder);
    }
    kept_count_ = 0;
}

void remove_stale_staging_folders(file_system& files, save_folder& folder, process_control& process,
                                  game_system& game) {
    const std::uint32_t self = process.process_id();
    const std::string_view kind = staging_kind(files.path_separator());
    const handle here = files.open_working_folder();
    if (here == handle::null) return;
    folder.list_entries(staging_prefix, [&](const char* name) {
        // "<kind><id>", "<kind><id>-<n>" or "<kind><id>-k<n>", nothing else.
        std::string_view id = std::string_view(name).substr(staging_prefix_length);
        if (!id.starts_with(kind)) return;
        id.remove_prefix(kind.size());
        const std::size_t dash = id.find('-');
        std::string_view suffix = dash == std::string_view::npos ? "" : id.substr(dash + 1);
        if (suffix.size() == 2 && suffix[0] == 'k') suffix.remove_prefix(1);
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
        if (owner == self || !game.process_running(static_cast<std::uint32_t>(owner)))
            remove_in(files, here, name);
    });
    files.close_folder(here);
}

}  // namespace quillward
