// What the command line may ask: the version and the help, answered on
// standard output with exit code 0, and nothing else looked at.
#include "watcher/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace quillward::testing {
namespace {

struct command_line_case {
    const char* name;
    std::vector<const char*> arguments;  ///< after the program's name
    bool answered;
    std::string output;  ///< what standard output receives
};
void PrintTo(const command_line_case& c, std::ostream* os) { *os << c.name; }

class command_line : public ::testing::TestWithParam<command_line_case> {};

TEST_P(command_line, answers_only_its_two_flags) {
    const command_line_case& c = GetParam();
    fake_platform os;
    os.screen.is_console = false;
    std::vector<const char*> argv{"quillward"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.push_back(nullptr);

    const auto code = answer_command_line(os, static_cast<int>(argv.size() - 1), argv.data());

    EXPECT_EQ(code.has_value(), c.answered);
    EXPECT_EQ(code.value_or(0), 0);
    EXPECT_EQ(os.screen.sink, c.output);
    // Nothing of the save folder or the game is looked at for an answer.
    EXPECT_TRUE(os.calls_starting("fopen").empty());
    EXPECT_TRUE(os.calls_starting("FindWindowA").empty());
}

INSTANTIATE_TEST_SUITE_P(
    arguments, command_line,
    ::testing::Values(
        command_line_case{"none", {}, false, ""},
        command_line_case{"version", {"--version"}, true, "Quillward " QUILLWARD_TEST_VERSION "\n"},
        command_line_case{
            "version_and_more", {"--version", "x"}, true, "Quillward " QUILLWARD_TEST_VERSION "\n"},
        command_line_case{"help", {"--help"}, true, std::string(help_text())},
        command_line_case{"single_dash", {"-version"}, false, ""},
        command_line_case{"other_word", {"help"}, false, ""},
        command_line_case{"flag_second", {"x", "--help"}, false, ""},
        command_line_case{"empty", {""}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The help says what the tool does and where it goes, in lines a terminal
// shows whole, the first naming the tool and its version.
TEST(help, names_the_tool_the_folders_and_the_flags) {
    const std::string text(help_text());
    EXPECT_EQ(text.rfind("Quillward " QUILLWARD_TEST_VERSION ": ", 0), 0u);
    for (const char* part :
         {"000000001-Quick-Save", "--help", "--version", "Baldur's Gate II - Enhanced Edition"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace quillward::testing
