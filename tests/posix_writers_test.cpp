// What the Linux backend says of another process writing a file, from the
// process's descriptors in /proc: a child holds the file open in each way a
// game may, among other descriptors, and under a name that has moved on.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/posix/process_writers.h"
#include "support/file_holder.h"

namespace quillward {
namespace {

namespace fs = std::filesystem;
using testing::file_holder;
using writer_state = platform::writer_state;

class process_writers : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/quillward-writers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        write("BALDUR.gam", "the save");
        write("BALDUR.SAV", "the other file");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    writer_state writes(pid_t pid, const std::string& name) const {
        return posix::process_writes(pid, path(name).c_str());
    }

    fs::path folder;
};

struct holding_case {
    const char* name;
    int flags;  ///< how the child opens BALDUR.gam; -1: not at all
    int other_descriptors;
    writer_state expected;
};
void PrintTo(const holding_case& c, std::ostream* out) { *out << c.name; }

// More descriptors than one listing of the folder returns (about 170 for
// its buffer), so that the scan reads the listing in several parts.
constexpr int many = 400;

const holding_case holding_cases[] = {
    {"not_open", -1, 0, writer_state::not_writing},
    {"read_only", O_RDONLY, 0, writer_state::not_writing},
    {"write_only", O_WRONLY, 0, writer_state::writing},
    {"read_write", O_RDWR, 0, writer_state::writing},
    {"appending", O_WRONLY | O_APPEND, 0, writer_state::writing},
    {"truncated_on_open", O_WRONLY | O_TRUNC, 0, writer_state::writing},
    {"path_only", O_PATH, 0, writer_state::not_writing},
    {"read_only_among_many", O_RDONLY, many, writer_state::not_writing},
    {"written_after_many", O_RDWR, many, writer_state::writing},
};

class process_holding : public process_writers,
                        public ::testing::WithParamInterface<holding_case> {};

TEST_P(process_holding, says_whether_the_file_is_open_for_writing) {
    const holding_case& c = GetParam();
    file_holder holder(path("BALDUR.gam"), c.flags, c.other_descriptors);
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(writes(holder.pid(), "BALDUR.gam"), c.expected);
    // Its other save file, which it does not hold, nobody writes.
    EXPECT_EQ(writes(holder.pid(), "BALDUR.SAV"), writer_state::not_writing);
}

INSTANTIATE_TEST_SUITE_P(modes, process_holding, ::testing::ValuesIn(holding_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is the one that has the name now: compared by device and inode,
// never by the text of the name it was opened under.
TEST_F(process_writers, the_file_is_the_one_that_has_the_name_now) {
    {
        file_holder holder(path("BALDUR.gam"), O_WRONLY);
        ASSERT_TRUE(holder.ready());
        // Replaced by a new file under the same name: the held one is another.
        write("BALDUR.gam.new", "the next save");
        fs::rename(folder / "BALDUR.gam.new", folder / "BALDUR.gam");
        EXPECT_EQ(writes(holder.pid(), "BALDUR.gam"), writer_state::not_writing);
        // Removed: no file of that name, so nobody writes it.
        fs::remove(folder / "BALDUR.gam");
        EXPECT_EQ(writes(holder.pid(), "BALDUR.gam"), writer_state::not_writing);
    }
    {
        // Opened under another name of the same file (a link, a path through
        // a link to the folder): it is that file.
        fs::create_hard_link(folder / "BALDUR.SAV", folder / "elsewhere.SAV");
        fs::create_directory_symlink(folder, folder / "linked");
        file_holder holder(path("elsewhere.SAV"), O_RDWR);
        ASSERT_TRUE(holder.ready());
        EXPECT_EQ(writes(holder.pid(), "BALDUR.SAV"), writer_state::writing);
        EXPECT_EQ(writes(holder.pid(), "linked/BALDUR.SAV"), writer_state::writing);
    }
}

// Whatever hides the process's descriptors leaves the answer untold, and so
// does a path that cannot be examined.
TEST_F(process_writers, unknown_when_the_descriptors_cannot_be_seen) {
    file_holder holder(path("BALDUR.gam"), O_WRONLY);
    ASSERT_TRUE(holder.ready());
    const pid_t holder_pid = holder.pid();

    EXPECT_EQ(writes(0, "BALDUR.gam"), writer_state::unknown);
    EXPECT_EQ(writes(-1, "BALDUR.gam"), writer_state::unknown);
    fs::create_directory(folder / "closed");
    write("closed/BALDUR.gam", "");
    chmod((folder / "closed").c_str(), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(writes(holder_pid, "closed/BALDUR.gam"), writer_state::unknown);
    }
    chmod((folder / "closed").c_str(), 0755);

    // Another user's process: as root, the look is made by a child that
    // gives up root first; else at the first process, root's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pid_t target = 1;
        if (geteuid() == 0) {
            target = holder_pid;
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        }
        _exit(posix::process_writes(target, path("BALDUR.gam").c_str()) == writer_state::unknown
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "another user's process was seen into (or the child could not drop root)";

    holder.release();
    EXPECT_EQ(writes(holder_pid, "BALDUR.gam"), writer_state::unknown) << "the process is gone";
}

}  // namespace
}  // namespace quillward

#endif
