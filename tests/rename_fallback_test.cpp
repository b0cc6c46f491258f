// The Linux backend's folder rename where the file system has no no-replace
// rename: run by the rename_fallback test with a preloaded library that
// stands for such a file system, skipped without it.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/system_platform.h"

namespace quillward {
namespace {

namespace fs = std::filesystem;

class rename_without_no_replace : public ::testing::Test {
protected:
    void SetUp() override {
        if (dlsym(RTLD_DEFAULT, "quillward_no_renameat2") == nullptr)
            GTEST_SKIP() << "needs the no_renameat2 library preloaded (ctest -R rename_fallback)";
        char pattern[] = "/tmp/quillward-rename-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directory(folder / "staging");
        std::ofstream(folder / "staging" / "BALDUR.SAV") << "staged";
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    platform& os = system_platform();
    fs::path folder;
};

struct taken_case {
    const char* name;
    void (*make)(const fs::path& target);
};
void PrintTo(const taken_case& c, std::ostream* os) { *os << c.name; }

const taken_case taken_cases[] = {
    {"empty_folder_of_another_program", [](const fs::path& t) { fs::create_directory(t); }},
    {"earlier_backup",
     [](const fs::path& t) {
         fs::create_directory(t);
         std::ofstream(t / "BALDUR.SAV") << "earlier";
     }},
    {"file", [](const fs::path& t) { std::ofstream(t) << "a file"; }},
    {"link_to_nothing", [](const fs::path& t) { fs::create_symlink("/nonexistent", t); }},
};

class name_taken : public rename_without_no_replace,
                   public ::testing::WithParamInterface<taken_case> {};

// Whatever has the name keeps it, an empty folder the tool did not make
// included; the staging folder keeps its copies.
TEST_P(name_taken, is_never_replaced) {
    const fs::path target = folder / "2013_11_17_22_49_30";
    GetParam().make(target);
    const auto before = fs::symlink_status(target).type();

    EXPECT_EQ(os.rename_folder(path("staging").c_str(), target.c_str()), file_result::exists);

    EXPECT_EQ(fs::symlink_status(target).type(), before);
    EXPECT_FALSE(fs::exists(target / "BALDUR.SAV") &&
                 fs::file_size(target / "BALDUR.SAV") == std::string("staged").size());
    EXPECT_TRUE(fs::exists(folder / "staging" / "BALDUR.SAV"));
}

INSTANTIATE_TEST_SUITE_P(cases, name_taken, ::testing::ValuesIn(taken_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(rename_without_no_replace, free_name_is_published_whole) {
    EXPECT_EQ(os.rename_folder(path("staging").c_str(), path("2013_11_17_22_49_30").c_str()),
              file_result::done);
    std::ifstream in(folder / "2013_11_17_22_49_30" / "BALDUR.SAV");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "staged");
    EXPECT_FALSE(fs::exists(folder / "staging"));
}

// The process killed at the rename (as a power cut would end it there):
// nothing stands under the backup's name, and the staging folder, which the
// next run removes, still holds the copies.
TEST_F(rename_without_no_replace, end_at_the_rename_leaves_nothing_under_the_name) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QUILLWARD_KILL_AT_RENAME", "1", 1);
        os.rename_folder(path("staging").c_str(), path("2013_11_17_22_49_30").c_str());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "2013_11_17_22_49_30")));
    EXPECT_TRUE(fs::exists(folder / "staging" / "BALDUR.SAV"));
}

}  // namespace
}  // namespace quillward

#endif
