// The format check of the two save files on bytes held in a string, for the
// tests and the fuzz target that build their files with save_files.h.
#pragma once

#include <string>

#include "watcher/save_format.h"

namespace quillward::testing {

/// check_save_archive over `bytes`.
format_verdict check_archive(const std::string& bytes);

/// check_game_file over `bytes`.
format_verdict check_game(const std::string& bytes);

}  // namespace quillward::testing
