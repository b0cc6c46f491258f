// What a user may ask on the command line: the tool's version, and a few
// lines on what it does. Anything else on the command line changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace quillward {

/// The tool's name and version, as `--version` says them.
std::string_view version_text();

/// What `--help` says, line by line, each ending in "\n".
std::string_view help_text();

/// Answers `--version` or `--help` as the first argument on standard output,
/// each line ending as this system's text files do (CR LF on Windows), and
/// returns the exit code 0; nothing for any other command line, which the
/// tool then runs as it always does.
std::optional<std::int32_t> answer_command_line(platform& os, int argc, const char* const* argv);

}  // namespace quillward
