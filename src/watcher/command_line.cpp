/*
 * Answers the two informational switches before the tool's own work starts. The texts are put
 * together at compile time with the version inside them, and the help is chosen by platform.
 * answer_command_line looks at the first argument, sends the matching text through write_text to
 * standard output and hands back an exit code. An empty optional tells main to go on to
 * run_process.
 */
#include "watcher/command_line.h"

#include <cstring>

#ifndef QUILLWARD_VERSION
#error "QUILLWARD_VERSION must be the project's version"
#endif

namespace quillward {

namespace {

// The macro has to be a string literal, since the compiler joins it to its neighbours. The closing
// newline is what write_text looks for.
constexpr std::string_view version = "Quillward " QUILLWARD_VERSION "\n";

#if defined(_WIN32)
constexpr std::string_view help =
    "Quillward " QUILLWARD_VERSION
    ": keeps a copy of a Baldur's Gate II - Enhanced Edition save each time the game saves.\n"
    "\n"
    "Put quillward.exe into a save folder of the game, best the quick-save folder, usually\n"
    "  C:\\Users\\<you>\\Documents\\Baldur's Gate II - Enhanced Edition\\save\\"
    "000000001-Quick-Save\\\n"
    "and start it there, before or while the game runs. Each save the game makes gets a\n"
    "folder of its own there, named after the moment of the copy; the tool ends a few\n"
    "seconds after the game.\n"
    "\n"
    "  --help     shows this text\n"
    "  --version  shows the name and the version\n";
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view help =
    "Quillward " QUILLWARD_VERSION
    ": keeps a copy of a Baldur's Gate II - Enhanced Edition save each time the game saves.\n"
    "\n"
    "Start quillward in a save folder of the game, best the quick-save folder, before or\n"
    "while the game runs:\n"
    "  ~/.local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/"
    "  (the native game)\n"
    "  <Steam library>/steamapps/compatdata/257350/pfx/drive_c/users/steamuser/Documents/"
    "Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/  (under Proton)\n"
    "Each save the game makes gets a folder of its own there, named after the moment of\n"
    "the copy; quillward ends a few seconds after the game.\n"
    "With Steam, the game's launch option  quillward-launch %command%  starts it with\n"
    "the game, in the quick-save folder, its lines in ~/.local/state/quillward/quillward.log.\n"
    "\n"
    "  --help     shows this text\n"
    "  --version  shows the name and the version\n";
constexpr std::string_view line_end = "\n";
#endif

// Writes the text line by line, each line's "\n" as this system ends lines.
void write_text(platform& os, std::string_view text) {
    const handle out = os.get_std_handle(std_handle_kind::output);
    // One write may take fewer bytes than asked, so the rest is offered again: with 4 of 10 bytes
    // taken, the last 6 go next. Success with 0 bytes counts as failure, or the loop would spin.
    const auto write_all = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            std::uint32_t written = 0;
            if (!os.write_file(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               written) ||
                written == 0)
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (!write_all(text.substr(0, end)) || !write_all(line_end)) return;
        // Steps over the newline too, as line_end went out in its place. A text must end in a
        // newline: without one, end is npos, end + 1 wraps to 0 and the loop would not advance.
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::string_view version_text() { return version; }
std::string_view help_text() { return help; }

std::optional<std::int32_t> answer_command_line(platform& os, int argc, const char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return std::nullopt;
    // The match is exact and on this argument alone, so "x --help" yields nullopt.
    const std::string_view first = argv[1];
    if (first == "--version") {
        write_text(os, version);
    } else if (first == "--help") {
        write_text(os, help);
    } else {
        return std::nullopt;
    }
    return 0;
}

}  // namespace quillward
