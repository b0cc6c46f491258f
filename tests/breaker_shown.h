// How the breaker tests show what a backup holds in a failure: save files
// in the game's formats print as one line each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "support/watcher_scenario.h"

namespace quillward::testing {

/// A file's content as a failure shows it: short text as it is, anything
/// else by its size and a hash, so that a save in the game's formats prints
/// as one line.
inline std::string shown(const std::string& content) {
    const bool text =
        content.size() <= 40 &&
        std::all_of(content.begin(), content.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (text) return content;
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : content) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::to_string(content.size()) + " bytes #" + std::to_string(hash % 100000);
}

/// What a folder holds, as `shown`.
using shown_files = std::map<std::string, std::string>;
inline shown_files shown(const folder_files& files) {
    shown_files out;
    for (const auto& [name, content] : files) out[name] = shown(content);
    return out;
}

}  // namespace quillward::testing
