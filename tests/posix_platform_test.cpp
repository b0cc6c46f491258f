// Contract tests of the Linux backend against the real system: files in a
// temporary folder, the terminal-key decoder, the locale texts, the byte
// output, and the window lookup and its owner against a private Xvfb server
// when there is one.
#if !defined(_WIN32)

#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/posix/game_process.h"
#include "platform/posix/locale_patterns.h"
#include "platform/posix/process_signals.h"
#include "platform/posix/terminal_keys.h"
#include "platform/posix/x11_windows.h"
#include "platform/system_platform.h"
#include "support/file_holder.h"

// Xlib last: its macros (None, Bool) would break the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillward {
namespace {

namespace fs = std::filesystem;

// ---- files ------------------------------------------------------------------

class posix_files : public ::testing::Test {
public:
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a pointer to a literal. The folder member is set only after that worked. One test also
    // calls this by hand to get a new folder.
    void SetUp() override {
        char pattern[] = "/tmp/quillward-posix-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // Takes an error code so that a folder that is already gone gives an empty iteration and not
    // an exception. Modes go back to 0755 before the removal because tests leave files at 0444 or
    // at 0.
    void TearDown() override {
        // Make everything removable again, read-only files included.
        std::error_code ec;
        for (auto& entry : fs::recursive_directory_iterator(folder, ec)) {
            chmod(entry.path().c_str(), 0755);
        }
        fs::remove_all(folder, ec);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Replaces whatever the file held. The temporary stream is destroyed at the end of the
    // statement, so the bytes have been handed to the system before the next call looks at the
    // file. The parent folder must exist, and a failed write shows only in later checks.
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(folder / name, std::ios::binary) << content;
    }

    // A missing file reads as an empty string, so a comparison with non-empty content also proves
    // that the file exists.
    std::string read(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Names in `sub` (relative to the folder), temporaries included.
    std::vector<std::string> names_in(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(folder / sub)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; sorting lets callers compare against a fixed
        // list. The order is by character code, so "BALDUR.SAV" comes before "BALDUR.gam".
        std::sort(names.begin(), names.end());
        return names;
    }

    // The first entry is the access time and the second the modification time; only the second
    // gets the nanoseconds. A failed assertion leaves just this helper, and the calling test goes
    // on, already marked as failed.
    void set_mtime(const std::string& name, std::int64_t seconds, long nanoseconds) const {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                   {static_cast<time_t>(seconds), nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    }

    file_result copy(const std::string& source, const std::string& destination) {
        return os.copy_new_file(source.c_str(), destination.c_str());
    }

    platform& os = system_platform();
    fs::path folder;
};

// Repeatable bytes, zeros included: index 7 gives 7 * 131 + 1 = 918, whose low byte is 150.
// Without the i / 7 term the content would repeat every 256 bytes; with it the period is 1792, so
// a power-of-two chunk written twice or left out changes the result.
std::string binary_content(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

TEST_F(posix_files, copy_keeps_bytes_modification_time_and_read_only_bit) {
    const std::string content = binary_content(3 * 1024 * 1024 + 17);  // several chunks
    write("BALDUR.SAV", content);
    // The nanoseconds are not round, so a copy that keeps only whole seconds or microseconds fails
    // below. The mode turns read-only last, after the content is in place.
    set_mtime("BALDUR.SAV", 1384728570, 123456789);
    chmod(path("BALDUR.SAV").c_str(), 0444);
    ASSERT_EQ(os.make_directory(path("staging").c_str()), file_result::done);

    ASSERT_EQ(copy(path("BALDUR.SAV"), path("staging/BALDUR.SAV")), file_result::done);

    EXPECT_EQ(read("staging/BALDUR.SAV"), content);
    struct stat copy {};
    ASSERT_EQ(stat(path("staging/BALDUR.SAV").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1384728570);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(copy.st_mode & 0777, 0444u);
    // The folder holds the copy and nothing else, so any temporary name the copy may have used is
    // gone by the time it reports success.
    EXPECT_EQ(names_in("staging"), std::vector<std::string>{"BALDUR.SAV"});
}

TEST_F(posix_files, copy_of_an_empty_file_gives_an_empty_file) {
    write("BALDUR.gam", "");
    // With no bytes to transfer the destination must still come into being; a copy that creates it
    // only on the first chunk would fail here.
    ASSERT_EQ(copy(path("BALDUR.gam"), path("copy")), file_result::done);
    EXPECT_EQ(fs::file_size(folder / "copy"), 0u);
}

// A copy never writes over anything, and a failed one leaves nothing.
TEST_F(posix_files, failed_copies_leave_what_was_there_before) {
    // One way for a copy to fail. The arrange step receives the fixture so that it can add or
    // remove entries in the new folder, and the source is a name relative to that folder. The
    // destination is the same in every case.
    struct failure {
        const char* what;
        std::function<void(posix_files&)> arrange;
        std::string source;
        file_result expected;
    };
    const std::vector<failure> failures = {
        {"source missing", [](posix_files&) {}, "missing", file_result::missing},
        {"source is a folder", [](posix_files& t) { fs::create_directory(t.folder / "dir"); },
         "dir", file_result::missing},
        {"destination taken", [](posix_files& t) { t.write("out/BALDUR.SAV", "kept"); },
         "BALDUR.SAV", file_result::exists},
        {"destination folder missing", [](posix_files& t) { fs::remove(t.folder / "out"); },
         "BALDUR.SAV", file_result::missing},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Each case needs a folder without the leftovers of the one before, so the fixture is run
        // down and set up by hand. The framework's own TearDown then removes the folder of the
        // last case.
        TearDown();
        SetUp();
        write("BALDUR.SAV", "the save");
        fs::create_directory(folder / "out");
        f.arrange(*this);
        // Taken after the arrangement, so that the comparison shows only what the copy itself
        // changed. It lists the top folder alone; inside "out" just the file that was there before
        // is looked at, and it must still read "kept".
        const auto before = names_in();
        const bool had_file = fs::is_regular_file(folder / "out/BALDUR.SAV");

        EXPECT_EQ(copy(path(f.source), path("out/BALDUR.SAV")), f.expected);

        EXPECT_EQ(names_in(), before);
        if (had_file) {
            EXPECT_EQ(read("out/BALDUR.SAV"), "kept");
        }
    }
}

// A save the tool may not read is that file's own cause, never the folder's:
// the same folder takes the copy of a readable file. Root reads whatever the
// mode says, so as root the copies are made as another user.
TEST_F(posix_files, source_the_tool_may_not_read_is_unreadable) {
    write("BALDUR.SAV", "the save");
    write("BALDUR.gam", "the game");
    ASSERT_EQ(chmod(path("BALDUR.SAV").c_str(), 0), 0);
    // mkdtemp makes the folder accessible to its owner only. The child may run as another user,
    // who has to be able to enter it and create the second copy there.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: groups and group id can be changed only while the process is still
        // root, so the user id goes last. The closing geteuid confirms that root is really gone,
        // since otherwise mode 0 would not stop the read.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0 || geteuid() == 0))
            _exit(255);
        const file_result refused = copy(path("BALDUR.SAV"), path("copy.SAV"));
        const file_result copied = copy(path("BALDUR.gam"), path("copy.gam"));
        // Packs two results into the one byte an exit status carries: a first result of 3 and a
        // second of 0 would give 48, which the parent splits again by / 16 and % 16. This holds
        // while every result is below 16, and 255 stays reserved for the failed change of user.
        _exit(static_cast<int>(refused) * 16 + static_cast<int>(copied));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "could not become another user";
    EXPECT_EQ(static_cast<file_result>(WEXITSTATUS(status) / 16), file_result::unreadable);
    EXPECT_EQ(static_cast<file_result>(WEXITSTATUS(status) % 16), file_result::done);
    // The refused copy must leave no "copy.SAV", not even an empty one, while the readable file
    // was copied into the same folder.
    EXPECT_EQ(names_in(), (std::vector<std::string>{"BALDUR.SAV", "BALDUR.gam", "copy.gam"}));
}

// The working directory removed and made anew under its name: the backend
// goes on in the removed folder, which takes nothing, until asked to follow;
// then it works in the new one. Moved aside and made anew, the name is
// followed too; only moved, with nothing of its name, it is kept.
TEST_F(posix_files, save_folder_made_anew_is_followed_by_its_name) {
    auto& posix = dynamic_cast<posix::posix_platform&>(os);
    const fs::path aside = folder.string() + ".aside";
    const fs::path moved = folder.string() + ".moved";
    // Puts the process back in its old working directory, and the backend's memory of it too, even
    // when a fatal check leaves the test early. Without this, later tests in the same process
    // would run in a folder that no longer exists. It acts at the end of the test body, before
    // TearDown.
    struct back_where_it_started {
        posix::posix_platform& posix;
        fs::path started_in = fs::current_path();
        std::vector<fs::path> made;
        ~back_where_it_started() {
            if (chdir(started_in.c_str()) == 0) posix.remember_working_directory();
            std::error_code ignored;
            for (const fs::path& folder : made) fs::remove_all(folder, ignored);
        }
    } guard{posix, fs::current_path(), {aside, moved}};
    ASSERT_EQ(chdir(folder.c_str()), 0);
    posix.remember_working_directory();
    write("BALDUR.gam", "old");
    EXPECT_FALSE(os.follow_save_folder()) << "the folder is in place";

    // Linux lets a process keep a removed folder as its working directory. Relative names then
    // find nothing in it and nothing can be created there, which is what the next two file
    // questions see.
    fs::remove_all(folder);
    EXPECT_FALSE(os.follow_save_folder()) << "nothing has the name yet";
    EXPECT_FALSE(os.examine_file("BALDUR.gam").present);
    EXPECT_EQ(os.make_directory("staging"), file_result::missing);

    ASSERT_TRUE(fs::create_directory(folder));
    // The helper writes through the absolute path and so reaches the new folder, whereas the
    // backend is asked for a relative name and still looks in the removed one. That difference is
    // what shows whether the backend has followed.
    write("BALDUR.gam", "new");
    EXPECT_FALSE(os.examine_file("BALDUR.gam").present) << "still in the removed folder";
    EXPECT_TRUE(os.follow_save_folder());
    EXPECT_TRUE(os.examine_file("BALDUR.gam").present);
    EXPECT_EQ(os.make_directory("staging"), file_result::done);
    EXPECT_TRUE(fs::is_directory(folder / "staging"));
    EXPECT_FALSE(os.follow_save_folder()) << "followed once";

    // The working directory goes along with a renamed folder, so the backend is now in the one set
    // aside, where "BALDUR.gam" exists. After following, the file must be absent, since the new
    // folder is empty.
    fs::rename(folder, aside);
    ASSERT_TRUE(fs::create_directory(folder));
    EXPECT_TRUE(os.follow_save_folder()) << "moved aside and made anew";
    EXPECT_FALSE(os.examine_file("BALDUR.gam").present);

    write("BALDUR.gam", "kept");
    // Nothing has the old name now, so there is nothing to follow. The file written just before
    // stays visible by its relative name because the backend is still in the folder under its new
    // name.
    fs::rename(folder, moved);
    EXPECT_FALSE(os.follow_save_folder()) << "only moved";
    EXPECT_TRUE(os.examine_file("BALDUR.gam").present);
    ASSERT_EQ(chdir("/"), 0);
    fs::rename(moved, folder);  // for TearDown
}

// A folder held by handle stays that folder when its path goes elsewhere:
// made, filled, read, renamed, unmarked and removed there, while the working
// directory follows the path to the folder made anew under its name.
TEST_F(posix_files, a_held_folder_is_worked_in_wherever_it_is_moved) {
    auto& posix = dynamic_cast<posix::posix_platform&>(os);
    const fs::path aside = folder.string() + ".aside";
    struct back_where_it_started {
        posix::posix_platform& posix;
        fs::path started_in = fs::current_path();
        fs::path made;
        ~back_where_it_started() {
            if (chdir(started_in.c_str()) == 0) posix.remember_working_directory();
            std::error_code ignored;
            fs::remove_all(made, ignored);
        }
    } guard{posix, fs::current_path(), aside};
    ASSERT_EQ(chdir(folder.c_str()), 0);
    posix.remember_working_directory();
    write("BALDUR.SAV", "save");
    const handle held = os.open_working_folder();
    ASSERT_NE(held, handle::null);
    ASSERT_EQ(os.make_directory_in(held, "staging"), file_result::done);

    fs::rename(folder, aside);
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_TRUE(os.follow_save_folder());
    write("BALDUR.SAV", "another save");

    EXPECT_TRUE(os.is_directory_in(held, "staging"));
    EXPECT_EQ(os.copy_new_file_into("BALDUR.SAV", held, "staging/BALDUR.SAV"), file_result::done);
    EXPECT_EQ(os.copy_new_file_into("BALDUR.SAV", held, "staging/BALDUR.SAV"), file_result::exists);
    const handle copy = os.open_file_in(held, "staging/BALDUR.SAV");
    ASSERT_NE(copy, handle::null);
    EXPECT_EQ(os.file_size(copy), std::optional<std::uint64_t>(12));
    os.close_file(copy);
    EXPECT_TRUE(os.set_hidden_in(held, "staging", false));
    ASSERT_EQ(os.make_directory_in(held, "taken"), file_result::done);
    EXPECT_EQ(os.rename_folder_in(held, "staging", "taken"), file_result::exists);
    EXPECT_EQ(os.rename_folder_in(held, "staging", "published"), file_result::done);
    EXPECT_TRUE(fs::is_regular_file(aside / "published" / "BALDUR.SAV"));
    EXPECT_FALSE(fs::exists(folder / "published")) << "nothing in the folder made anew";
    EXPECT_TRUE(os.remove_file_in(held, "published/BALDUR.SAV"));
    EXPECT_TRUE(os.remove_directory_in(held, "published"));
    EXPECT_FALSE(fs::exists(aside / "published"));

    // Removed, the held folder takes nothing new.
    fs::remove_all(aside);
    EXPECT_EQ(os.make_directory_in(held, "late"), file_result::missing);
    os.close_folder(held);
}

// The start folder's own name, and the folders beside it: folders only,
// never files or links to folders, each by the prefix; a folder beside that
// appears later is listed then.
TEST_F(posix_files, start_folder_name_and_the_folders_beside_it) {
    auto& posix = dynamic_cast<posix::posix_platform&>(os);
    const fs::path slot = folder / "000000001-Quick-Säve";
    ASSERT_TRUE(fs::create_directory(slot));
    const fs::path started_in = fs::current_path();
    ASSERT_EQ(chdir(slot.c_str()), 0);
    posix.remember_working_directory();
    fs::create_directory(folder / "000000001-Quick-Säve-2");
    fs::create_directory(folder / "000000004-Quick-Save-TOB");
    write("000000001-Quick-Säve-3", "a file");
    fs::create_directory_symlink(folder / "000000004-Quick-Save-TOB",
                                 folder / "000000001-Quick-Säve-4");
    const auto listed = [&] {
        std::vector<std::string> names;
        os.list_parent_folders("000000001-Quick-S",
                               [&](const char* name) { names.emplace_back(name); });
        std::sort(names.begin(), names.end());
        return names;
    };
    std::array<char, 64> name{};
    EXPECT_TRUE(os.start_folder_name(name));
    EXPECT_STREQ(name.data(), "000000001-Quick-Säve");
    std::array<char, 8> small{};
    EXPECT_FALSE(os.start_folder_name(small)) << "too long is no name cut short";
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"000000001-Quick-Säve", "000000001-Quick-Säve-2"}));
    // The parent's time moves with a folder made in it, as the game makes a
    // slot's; not with a file written inside a slot.
    const std::optional<std::int64_t> before = os.parent_folder_write_time();
    ASSERT_TRUE(before.has_value());
    fs::last_write_time(folder, fs::last_write_time(folder) - std::chrono::seconds(5));
    const std::optional<std::int64_t> set_back = os.parent_folder_write_time();
    EXPECT_NE(set_back, before);
    write("000000001-Quick-Säve-2/BALDUR.gam", "a save");
    EXPECT_EQ(os.parent_folder_write_time(), set_back);
    fs::create_directory(folder / "000000001-Quick-Säve-5");
    EXPECT_NE(os.parent_folder_write_time(), set_back);
    EXPECT_EQ(listed().size(), 3u);
    ASSERT_EQ(chdir(started_in.c_str()), 0);
    posix.remember_working_directory();
}

// A write that fails part-way (here the file-size limit, as on a full disk)
// leaves no short file, and says there was no room.
TEST_F(posix_files, copy_failing_part_way_leaves_nothing) {
    // Written before the limit is set, since the limit counts for every file this process writes,
    // the source included.
    write("BALDUR.SAV", binary_content(2 * 1024 * 1024));
    struct sigaction ignore {
    }, old_action{};
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the backend can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Lowers the soft limit only, which may be raised again later without privileges. At 300 KiB
    // the 2 MiB copy has already written part of its data when it fails.
    limit.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    const file_result copied = copy(path("BALDUR.SAV"), path("copy"));

    // Limit and signal action are restored before any check, so that a failure message going to a
    // log file does not run into the limit itself.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_EQ(copied, file_result::no_room);
    EXPECT_EQ(names_in(), (std::vector<std::string>{"BALDUR.SAV"}));
}

TEST_F(posix_files, folders_made_removed_and_renamed_without_replacing) {
    write("file", "x");
    EXPECT_EQ(os.make_directory(path("new").c_str()), file_result::done);
    EXPECT_EQ(os.make_directory(path("new").c_str()), file_result::exists);
    // A plain file in the way counts as taken just as a folder does. The next check shows that a
    // missing parent is reported and not created along the way.
    EXPECT_EQ(os.make_directory(path("file").c_str()), file_result::exists);
    EXPECT_EQ(os.make_directory(path("missing/child").c_str()), file_result::missing);

    write("new/kept", "x");
    EXPECT_FALSE(os.remove_directory(path("new").c_str()));  // only an empty one goes
    EXPECT_TRUE(os.remove_file(path("new/kept").c_str()));
    EXPECT_TRUE(os.remove_file(path("new/kept").c_str()));  // gone is gone

    // The rename publishes a folder whole, and never over anything.
    write("new/BALDUR.SAV", "staged");
    fs::create_directory(folder / "taken");
    write("taken/BALDUR.SAV", "an earlier backup");
    // The source stays in place after a refused rename, so the same folder can be tried against
    // another folder, then against a file, and at last against a free name.
    EXPECT_EQ(os.rename_folder(path("new").c_str(), path("taken").c_str()), file_result::exists);
    EXPECT_EQ(os.rename_folder(path("new").c_str(), path("file").c_str()), file_result::exists);
    EXPECT_EQ(read("taken/BALDUR.SAV"), "an earlier backup");
    EXPECT_EQ(read("file"), "x");
    EXPECT_EQ(os.rename_folder(path("new").c_str(), path("backup").c_str()), file_result::done);
    EXPECT_EQ(read("backup/BALDUR.SAV"), "staged");
    // The successful rename moved the folder away, so asking again with the old name finds no
    // source.
    EXPECT_EQ(os.rename_folder(path("new").c_str(), path("other").c_str()), file_result::missing);
}

TEST_F(posix_files, free_space_and_processes) {
    const std::optional<std::uint64_t> free = os.free_disk_space(folder.c_str());
    ASSERT_TRUE(free.has_value());
    EXPECT_LE(*free, fs::space(folder).capacity);
    EXPECT_FALSE(os.free_disk_space(path("missing").c_str()).has_value());

    EXPECT_TRUE(os.process_running(os.process_id()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Ended but not yet collected (a game whose launcher has not reaped it):
    // no longer running.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(os.process_running(static_cast<std::uint32_t>(child))) << "a zombie";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(os.process_running(static_cast<std::uint32_t>(child)));
}

// In a child, so that the working directory changes for it alone.
TEST_F(posix_files, entries_listed_by_prefix) {
    // One match is a folder and the other a file, and both must be listed; the save next to them
    // has another prefix and must not be.
    fs::create_directory(folder / ".quillward-staging-12");
    write(".quillward-staging-3", "");
    write("BALDUR.SAV", "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(2);
        std::vector<std::string> names;
        system_platform().list_entries(".quillward-staging-",
                                       [&](const char* name) { names.push_back(name); });
        // The listing order is not fixed, hence the sort. It goes by characters, so "-12" precedes
        // "-3".
        std::sort(names.begin(), names.end());
        _exit(names == std::vector<std::string>{".quillward-staging-12", ".quillward-staging-3"}
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// While a snapshot holds the end off, an ending signal only asks for the
// end: a copy gives up and leaves nothing, and the release ends the process
// by that signal.
TEST_F(posix_files, held_end_waits_for_the_release) {
    write("BALDUR.SAV", binary_content(1024 * 1024));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // Each exit code names the step that went wrong: 2 the hold was refused, 3 the request was
        // not noticed, 4 the copy did not give up, 5 a second hold was granted after the request,
        // 6 the release returned. Success has no exit code, because the child must die by the
        // signal.
        if (child == 0) {
            platform& mine = system_platform();
            posix::set_control_routine(nullptr);
            if (!mine.hold_process_end()) _exit(2);
            // The signal is handled before raise returns, so the request must already be visible
            // in the next statement, without any waiting.
            raise(signal_number);
            if (!mine.process_end_requested()) _exit(3);
            if (mine.copy_new_file(path("BALDUR.SAV").c_str(), path("copy").c_str()) !=
                file_result::ended)
                _exit(4);
            if (mine.hold_process_end()) _exit(5);
            mine.release_process_end();
            _exit(6);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The parent must see a death by signal and not an ordinary exit, so that whoever started
        // the tool can tell the two apart. This has to hold for each of the four signals.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_FALSE(fs::exists(folder / "copy"));
    }
}

// The examination sees every write: the time to the nanosecond and the size.
TEST_F(posix_files, examine_file_gives_the_exact_time_and_the_size) {
    // A missing file gives the default state, and a folder counts as not present, so neither can
    // be mistaken for a save.
    EXPECT_EQ(os.examine_file(path("missing").c_str()), file_state{});
    fs::create_directory(folder / "dir");
    EXPECT_FALSE(os.examine_file(path("dir").c_str()).present);

    write("BALDUR.SAV", "12345");
    set_mtime("BALDUR.SAV", 1384728570, 1);
    const file_state first = os.examine_file(path("BALDUR.SAV").c_str());
    // The write time is one number, nanoseconds since the epoch: 1384728570 seconds and 1 ns
    // become 1384728570000000001. The LL suffix keeps the multiplication in 64 bits.
    EXPECT_EQ(
        first,
        (file_state{.present = true, .write_time = 1384728570LL * 1'000'000'000 + 1, .size = 5}));
    // One nanosecond more has to make the states differ, so a backend that rounds the time would
    // fail here.
    set_mtime("BALDUR.SAV", 1384728570, 2);
    EXPECT_NE(os.examine_file(path("BALDUR.SAV").c_str()), first);
    // Same time, other size: a write the clock's resolution cannot show.
    write("BALDUR.SAV", "1234");
    set_mtime("BALDUR.SAV", 1384728570, 1);
    EXPECT_NE(os.examine_file(path("BALDUR.SAV").c_str()), first);
}

// Times past 2262 no longer fit a signed count of nanoseconds: each still
// reads as a time of its own (the product of seconds and 10^9 overflowed,
// which the sanitizers' build reports).
TEST_F(posix_files, examine_file_tells_times_after_2262_apart) {
    write("BALDUR.SAV", "12345");
    constexpr std::int64_t year_2286 = 10'000'000'000;
    std::vector<file_state> seen;
    for (const auto& [seconds, nanoseconds] : std::vector<std::pair<std::int64_t, long>>{
             {year_2286, 0}, {year_2286, 1}, {year_2286 + 1, 0}, {1384728570, 0}}) {
        set_mtime("BALDUR.SAV", seconds, nanoseconds);
        const file_state state = os.examine_file(path("BALDUR.SAV").c_str());
        ASSERT_TRUE(state.present);
        for (const file_state& earlier : seen) EXPECT_NE(state, earlier) << seconds;
        seen.push_back(state);
    }
}

TEST_F(posix_files, modification_time_in_whole_seconds_for_any_size) {
    std::int64_t seconds = 0;
    EXPECT_FALSE(os.file_modification_time(path("missing").c_str(), seconds));

    // A sparse file past 4 GiB needs 64-bit sizes.
    {
        int fd = open(path("big").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length to 5 GiB without writing data, so the file takes hardly any disk space
        // on a file system that supports sparse files.
        ASSERT_EQ(ftruncate(fd, 5LL * 1024 * 1024 * 1024), 0);
        close(fd);
    }
    // Almost a full second is left over, and the expected answer is still 2000000000: the fraction
    // is cut off, not rounded up.
    set_mtime("big", 2000000000, 999999999);
    ASSERT_TRUE(os.file_modification_time(path("big").c_str(), seconds));
    EXPECT_EQ(seconds, 2000000000);

    set_mtime("big", 4102444800, 0);  // 2100: past the 32-bit limit
    ASSERT_TRUE(os.file_modification_time(path("big").c_str(), seconds));
    EXPECT_EQ(seconds, 4102444800);
}

TEST_F(posix_files, open_for_reading_only_gives_readable_files) {
    write("BALDUR.gam", "x");
    fs::create_directory(folder / "dir");
    stream s = os.open_for_reading(path("BALDUR.gam").c_str());
    EXPECT_NE(s, stream::null);
    os.close_stream(s);
    EXPECT_EQ(os.open_for_reading(path("missing").c_str()), stream::null);
    // Linux allows a folder to be opened for reading and fails only at the first read, so the
    // backend has to refuse it by its kind.
    EXPECT_EQ(os.open_for_reading(path("dir").c_str()), stream::null);
    if (geteuid() != 0) {  // root reads whatever the mode says
        chmod(path("BALDUR.gam").c_str(), 0);
        EXPECT_EQ(os.open_for_reading(path("BALDUR.gam").c_str()), stream::null);
    }
}

// ---- output -------------------------------------------------------------------

handle handle_of(int fd) { return static_cast<handle>(fd + 1); }

TEST(posix_output, bytes_go_out_unchanged_and_failures_are_reported_not_fatal) {
    platform& os = system_platform();
    screen_info info;
    EXPECT_FALSE(os.get_screen_buffer_info(os.get_std_handle(std_handle_kind::output), info));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Starts at 99 so that a count the backend never sets cannot pass for a right one.
    std::uint32_t written = 99;
    // The text is 9 letters, a lone line feed and a carriage return with a line feed, 12 bytes in
    // all. Any translation of line ends would change the count or the bytes read back.
    ASSERT_TRUE(os.write_file(handle_of(fds[1]), "Quillward\n\r\n", 12, written));
    EXPECT_EQ(written, 12u);
    char got[16] = {};
    ASSERT_EQ(read(fds[0], got, sizeof got), 12);
    EXPECT_EQ(std::string(got, 12), "Quillward\n\r\n");

    close(fds[0]);  // no reader: EPIPE, and the process lives on
    // SIGPIPE ends a process by default, so merely reaching the next line shows that the signal
    // was held off and the failure came back as a result.
    EXPECT_FALSE(os.write_file(handle_of(fds[1]), "x", 1, written));
    EXPECT_EQ(written, 0u);
    close(fds[1]);

    // Every write to /dev/full fails for lack of space, which stands in for a full disk. Where the
    // device cannot be opened the check is left out.
    int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
        EXPECT_FALSE(os.write_file(handle_of(full), "x", 1, written));
        close(full);
    }
    EXPECT_FALSE(os.write_file(handle::null, "x", 1, written));
}

TEST(posix_input, input_that_is_no_terminal_gives_no_console) {
    platform& os = system_platform();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A byte is waiting in the pipe, so code that looked only for available input would take it
    // for a key. All four console calls must refuse the handle because it is no terminal.
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    std::uint32_t mode = 0, count = 7;
    input_record record;
    EXPECT_FALSE(os.get_console_mode(handle_of(fds[0]), mode));
    EXPECT_FALSE(os.set_console_mode(handle_of(fds[0]), 1));
    EXPECT_FALSE(os.peek_console_input(handle_of(fds[0]), record, count));
    EXPECT_FALSE(os.read_console_input(handle_of(fds[0]), record, count));
    close(fds[0]);
    close(fds[1]);
}

// A pipe always polls readable, so it must never wake the wait; a signal the
// control routine handled must, whether it came before the wait or during it.
TEST(posix_input, wait_wakes_for_a_handled_signal_and_never_for_a_pipe) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    platform& os = system_platform();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    const handle input = handle_of(fds[0]);

    auto start = steady_clock::now();
    input_wait_result result = os.wait_for_console_input(input, 120);
    EXPECT_FALSE(result.woken);
    // A wait that runs out reports exactly the time asked for, 120, while the clock is allowed 10
    // ms of slack below it.
    EXPECT_EQ(result.elapsed_ms, 120u);
    EXPECT_GE(steady_clock::now() - start, milliseconds(110));

    // The routine returns true to mark the signal as handled; otherwise the raise below would end
    // the test process. The lambda captures nothing, so it can be passed as a plain function.
    ASSERT_TRUE(os.set_console_ctrl_handler([](std::uint32_t) { return true; }, true));
    raise(SIGINT);  // handled: the process goes on
    // The signal came before this wait began, so the wake must have been remembered. The 5000 ms
    // limit is far above the expected time, and a lost wake would show as a full wait.
    result = os.wait_for_console_input(input, 5000);
    EXPECT_TRUE(result.woken);
    EXPECT_LT(result.elapsed_ms, 1000u);
    EXPECT_FALSE(os.wait_for_console_input(input, 30).woken);  // that wake is used up

    start = steady_clock::now();
    std::thread other([] {
        std::this_thread::sleep_for(milliseconds(100));
        // Sent to the process and not to a thread, so the system may run the handler on either
        // one. The wait must end whichever it picks.
        kill(getpid(), SIGINT);
    });
    result = os.wait_for_console_input(input, 5000);
    const auto took = steady_clock::now() - start;
    other.join();
    EXPECT_TRUE(result.woken);
    EXPECT_GE(took, milliseconds(90));
    EXPECT_LT(took, milliseconds(2000));

    // Removes the routine by asking the backend for the one installed, since the lambda above has
    // no name to pass again.
    os.set_console_ctrl_handler(posix::control_routine(), false);
    close(fds[0]);
    close(fds[1]);
}

// The checks below run in a child process of their own (a session and a
// terminal of its own, a thread that must not outlive it); each failed check
// is printed and counted, and the count is the child's exit code.
int child_failures = 0;
void child_check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++child_failures;
}

// Runs the checks in a forked child and returns its count of failures, or -1 when the fork fails
// or the child dies by a signal, so a crash never looks like zero. Flushing first keeps the child
// from inheriting unwritten output, and _exit skips the test framework's own shutdown.
int exit_code_of_child(const std::function<void()>& checks) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        checks();
        _exit(child_failures);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Where no key can come: a closed input; any input that is no terminal while
// there is no controlling terminal; a terminal that is not the controlling
// one; a file read to its end, the null device, a pipe or socket whose other
// end is gone. Where one can: the controlling terminal, a pipe still open, a
// file not read to its end.
TEST(posix_input, no_key_can_come_through_input_that_is_closed_at_its_end_or_not_ours) {
    const int failures = exit_code_of_child([] {
        auto& os = *new posix::posix_platform;
        const auto ended = [&os](int fd) { return os.key_input_ended(handle_of(fd)); };
        // A new session starts without a controlling terminal, which the following three checks
        // rely on. setsid works here because a forked child does not lead a process group.
        child_check(setsid() > 0, "a session of its own");
        int pipe_fds[2];
        child_check(pipe(pipe_fds) == 0, "a pipe");
        char file[] = "/tmp/quillward-input-XXXXXX";
        const int file_fd = mkstemp(file);
        child_check(file_fd >= 0 && write(file_fd, "abc", 3) == 3, "a file");
        // The file loses its name at once but lives on through the open descriptor, so nothing is
        // left behind whatever happens later. The seek undoes the move to the end made by the
        // write.
        unlink(file);
        lseek(file_fd, 0, SEEK_SET);

        child_check(os.key_input_ended(handle::null), "closed input: ended");
        child_check(ended(pipe_fds[0]), "without a terminal an open pipe gives no key");
        child_check(ended(file_fd), "without a terminal a file gives no key");

        // A terminal of its own becomes the controlling one.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        child_check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "a terminal");
        // Opened without O_NOCTTY on purpose: on Linux a session leader that has no controlling
        // terminal gets the first one it opens this way. The second terminal is opened with the
        // flag and stays a foreign one.
        const int terminal = open(ptsname(master), O_RDWR);
        const int other_master = posix_openpt(O_RDWR | O_NOCTTY);
        child_check(other_master >= 0 && grantpt(other_master) == 0 && unlockpt(other_master) == 0,
                    "another terminal");
        const int other = open(ptsname(other_master), O_RDWR | O_NOCTTY);
        child_check(terminal >= 0 && other >= 0, "both terminals open");
        // tcgetpgrp answers only for the caller's controlling terminal, so equality with the own
        // process group proves that the step above worked.
        child_check(tcgetpgrp(terminal) == getpgrp(), "the terminal is the controlling one");

        child_check(!ended(terminal), "the controlling terminal gives keys");
        child_check(ended(other), "another terminal gives none");
        child_check(!ended(pipe_fds[0]), "an open pipe may still bring something");
        child_check(!ended(file_fd), "a file not read to its end");
        // Moves to the end without reading: what counts is the position compared with the size,
        // not whether the bytes were ever read.
        lseek(file_fd, 0, SEEK_END);
        child_check(ended(file_fd), "a file read to its end");
        const int null_fd = open("/dev/null", O_RDONLY);
        child_check(ended(null_fd), "the null device");
        child_check(write(pipe_fds[1], "x", 1) == 1, "a byte in the pipe");
        close(pipe_fds[1]);
        child_check(ended(pipe_fds[0]), "a pipe whose writer has gone, a byte left in it or not");
        int pair[2];
        child_check(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0, "a socket pair");
        child_check(!ended(pair[0]), "an open socket");
        // Closes one direction only. The other side then reads end of file although both
        // descriptors are still open, and that must count as ended.
        shutdown(pair[1], SHUT_WR);
        child_check(ended(pair[0]), "a socket whose other end writes no more");
    });
    EXPECT_EQ(failures, 0);
}

// A pipe on standard input wakes a wait once, when its writer closes it, so
// that a wait for a key learns of its end; after that it is watched no more,
// as it would wake every wait.
TEST(posix_input, wait_wakes_once_for_the_end_of_a_pipe) {
    const int failures = exit_code_of_child([] {
        using std::chrono::milliseconds;
        using std::chrono::steady_clock;
        auto& os = *new posix::posix_platform;
        int fds[2];
        child_check(pipe(fds) == 0, "a pipe");
        child_check(write(fds[1], "a", 1) == 1, "a byte in it");
        input_wait_result result = os.wait_for_console_input(handle_of(fds[0]), 100);
        child_check(!result.woken && result.elapsed_ms == 100,
                    "a byte in an open pipe wakes nothing");

        const auto start = steady_clock::now();
        // The pipe was made inside this child, so the thread closes the only write end there is
        // and the reader sees the hang-up then. The descriptor is captured by value.
        std::thread writer([fd = fds[1]] {
            std::this_thread::sleep_for(milliseconds(100));
            close(fd);
        });
        result = os.wait_for_console_input(handle_of(fds[0]), 5000);
        const auto took = steady_clock::now() - start;
        writer.join();
        child_check(result.woken, "the writer's close wakes the wait");
        child_check(took >= milliseconds(90) && took < milliseconds(2000), "about when it closed");
        // The closed pipe would report its hang-up on every poll. A full wait of 150 ms proves
        // that the backend has stopped watching it.
        result = os.wait_for_console_input(handle_of(fds[0]), 150);
        child_check(!result.woken && result.elapsed_ms == 150, "and wakes no later wait");
    });
    EXPECT_EQ(failures, 0);
}

// ---- the worker thread ---------------------------------------------------------------

// The work runs on a thread of its own that takes no signal; a wake never
// waits, not even while the work is held up; no wake is lost, while many
// made close together may run the work once.
TEST(posix_worker, runs_the_work_on_a_thread_of_its_own_and_loses_no_wake) {
    const int failures = exit_code_of_child([] {
        using std::chrono::milliseconds;
        using std::chrono::steady_clock;
        auto& os = *new posix::posix_platform;
        // The work is a lambda without captures, so it reaches its data through statics. They are
        // atomic because the test and the worker thread touch them at the same time.
        static std::atomic<int> latest{0}, seen{0}, runs{0};
        static std::atomic<bool> hold{false}, signals_blocked{true};
        static pthread_t worker_thread;
        child_check(os.start_worker([] {
            worker_thread = pthread_self();
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            // The call above passes no new set and therefore only reads the thread's mask. Every
            // signal in this list must be blocked there, which leaves the test's own thread to
            // receive it.
            for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGTTOU})
                if (!sigismember(&mask, s)) signals_blocked = false;
            while (hold.load()) std::this_thread::sleep_for(milliseconds(1));
            ++runs;
            // The work reads the newest value, not one value per wake, which is why several wakes
            // may merge. A run that follows the last wake must still see the last value.
            seen = latest.load();
        }),
                    "a worker is started");
        child_check(!os.start_worker([] {}), "and only one");

        // Polls up to three seconds for the worker to report the value, so a lost wake ends as a
        // failed check and not as a hang. Seeing the value also makes the plain worker_thread
        // variable readable, as it was written before the atomic store.
        const auto wait_for = [](int value) {
            const auto deadline = steady_clock::now() + milliseconds(3000);
            while (seen.load() != value && steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(1));
            return seen.load() == value;
        };
        for (int i = 1; i <= 2000; ++i) {
            // The value is stored before the wake. In the other order a run could begin and finish
            // on the old value, and the last number might never be seen.
            latest = i;
            os.wake_worker();
        }
        child_check(wait_for(2000), "the last wake's value is seen");
        // Allows any number of runs from one to one per wake, since how many wakes merge depends
        // on the scheduler.
        child_check(runs.load() >= 1 && runs.load() <= 2000,
                    "wakes close together make fewer runs");
        child_check(!pthread_equal(worker_thread, pthread_self()), "on a thread of its own");
        child_check(signals_blocked.load(), "that takes no signal");

        // Set before the wake, so that the next run stops in its loop. The 99 wakes that follow
        // must then return at once although the worker cannot take them up.
        hold = true;
        latest = 2001;
        os.wake_worker();
        std::this_thread::sleep_for(milliseconds(20));  // the work is held up now
        const auto start = steady_clock::now();
        for (int i = 2002; i <= 2100; ++i) {
            latest = i;
            os.wake_worker();
        }
        child_check(steady_clock::now() - start < milliseconds(100), "waking never waits");
        hold = false;
        child_check(wait_for(2100), "a wake while the work was held up runs it again");
    });
    EXPECT_EQ(failures, 0);
}

// ---- terminal keys --------------------------------------------------------------

constexpr std::uint32_t shift = control_key::shift_pressed;
// The sequences do not say which of two ctrl or alt keys was held, and the expected states name
// the left one.
constexpr std::uint32_t ctrl = control_key::left_ctrl_pressed;
constexpr std::uint32_t alt = control_key::left_alt_pressed;
// Expected on the arrows and the keys from insert to page down, but not on function keys or the 5
// of the numeric pad.
constexpr std::uint32_t enh = control_key::enhanced_key;

struct expected_key {
    std::uint16_t vk;
    std::uint16_t scan;
    unsigned char ch;
    std::uint32_t state;
};

// One input and what must come of it. A used count of 0 means the decoder waits for more bytes,
// while a count above 0 with no keys means a report was swallowed whole. The flush flag tells the
// decoder that nothing more will follow.
struct key_case {
    const char* name;
    std::string bytes;
    bool flush;
    std::size_t used;
    std::vector<expected_key> keys;
};

// Hands the bytes over as unsigned values, so that 0xC3 does not turn negative. The decoder
// appends to the vector and returns how many bytes it consumed, which goes out through the
// reference.
std::vector<key_event> decode(const std::string& bytes, bool flush, std::size_t& used) {
    std::vector<key_event> keys;
    used = posix::decode_terminal_keys(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), flush, keys);
    return keys;
}

TEST(terminal_keys, bytes_become_the_key_events_a_us_console_delivers) {
    const std::vector<key_case> cases = {
        {"letter", "a", false, 1, {{'A', 0x1E, 'a', 0}}},
        {"capital", "Q", false, 1, {{'Q', 0x10, 'Q', shift}}},
        {"digit and shifted digit", "2@", false, 2, {{'2', 0x03, '2', 0}, {'2', 0x03, '@', shift}}},
        {"punctuation", ";\"", false, 2, {{0xBA, 0x27, ';', 0}, {0xDE, 0x28, '"', shift}}},
        {"space", " ", false, 1, {{0x20, 0x39, ' ', 0}}},
        {"enter", "\r", false, 1, {{0x0D, 0x1C, 13, 0}}},
        {"tab", "\t", false, 1, {{0x09, 0x0F, 9, 0}}},
        {"backspace 7f", "\x7f", false, 1, {{0x08, 0x0E, 8, 0}}},
        {"backspace 08", "\x08", false, 1, {{0x08, 0x0E, 8, 0}}},
        {"ctrl+c unprocessed", "\x03", false, 1, {{'C', 0x2E, 3, ctrl}}},
        {"ctrl+z", "\x1a", false, 1, {{'Z', 0x2C, 26, ctrl}}},
        {"lone esc waits", "\x1b", false, 0, {}},
        {"lone esc after grace", "\x1b", true, 1, {{0x1B, 0x01, 27, 0}}},
        {"up xterm", "\x1b[A", false, 3, {{0x26, 0x48, 0, enh}}},
        {"down application mode", "\x1bOB", false, 3, {{0x28, 0x50, 0, enh}}},
        {"ctrl+right", "\x1b[1;5C", false, 6, {{0x27, 0x4D, 0, enh | ctrl}}},
        {"shift+alt+left", "\x1b[1;4D", false, 6, {{0x25, 0x4B, 0, enh | shift | alt}}},
        {"home csi", "\x1b[H", false, 3, {{0x24, 0x47, 0, enh}}},
        {"home tmux", "\x1b[1~", false, 4, {{0x24, 0x47, 0, enh}}},
        {"end rxvt", "\x1b[8~", false, 4, {{0x23, 0x4F, 0, enh}}},
        {"end ss3", "\x1bOF", false, 3, {{0x23, 0x4F, 0, enh}}},
        {"page up", "\x1b[5~", false, 4, {{0x21, 0x49, 0, enh}}},
        {"page down", "\x1b[6~", false, 4, {{0x22, 0x51, 0, enh}}},
        {"insert", "\x1b[2~", false, 4, {{0x2D, 0x52, 0, enh}}},
        {"ctrl+delete", "\x1b[3;5~", false, 6, {{0x2E, 0x53, 0, enh | ctrl}}},
        {"f1 ss3", "\x1bOP", false, 3, {{0x70, 0x3B, 0, 0}}},
        {"shift+f1", "\x1b[1;2P", false, 6, {{0x70, 0x3B, 0, shift}}},
        {"f1 linux console", "\x1b[[A", false, 4, {{0x70, 0x3B, 0, 0}}},
        {"f5", "\x1b[15~", false, 5, {{0x74, 0x3F, 0, 0}}},
        {"f10", "\x1b[21~", false, 5, {{0x79, 0x44, 0, 0}}},
        {"f11", "\x1b[23~", false, 5, {{0x7A, 0x57, 0, 0}}},
        {"ctrl+f12", "\x1b[24;5~", false, 7, {{0x7B, 0x58, 0, ctrl}}},
        {"shift+tab", "\x1b[Z", false, 3, {{0x09, 0x0F, 9, shift}}},
        {"numeric pad 5 without num lock", "\x1b[E", false, 3, {{0x0C, 0x4C, 0, 0}}},
        {"alt+x", "\x1bx", false, 2, {{'X', 0x2D, 'x', alt}}},
        {"esc esc", "\x1b\x1b", true, 2, {{0x1B, 0x01, 27, 0}, {0x1B, 0x01, 27, 0}}},
        {"unfinished csi waits", "\x1b[1;5", false, 0, {}},
        {"unfinished csi after grace", "\x1b[", true, 2, {{0xDB, 0x1A, '[', alt}}},
        {"key after a sequence", "\x1b[Aq", false, 4, {{0x26, 0x48, 0, enh}, {'Q', 0x10, 'q', 0}}},
        {"utf-8 letter", "\xc3\xb6", false, 2, {{0, 0, '?', 0}}},
        {"utf-8 letter unfinished", "\xc3", false, 0, {}},
        {"stray continuation byte", "\x80", false, 1, {{0, 0, '?', 0}}},
        {"bracketed paste marker", "\x1b[200~", false, 6, {}},
        {"focus report", "\x1b[I", false, 3, {}},
        {"x10 mouse report", "\x1b[M !!", false, 6, {}},
        {"sgr mouse report", "\x1b[<0;3;4M", false, 9, {}},
    };
    // In a sequence with a modifier number, that number is 1 plus 1 for shift, 2 for alt and 4 for
    // ctrl: the 5 in ctrl+right is 1 + 4, and the 4 in shift+alt+left is 1 + 1 + 2. A lone escape
    // could begin such a sequence, so it becomes a key only with the flush flag.
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t used = 0;
        const std::vector<key_event> keys = decode(c.bytes, c.flush, used);
        EXPECT_EQ(used, c.used);
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(keys.size(), c.keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(keys[i].key_down);
            EXPECT_EQ(keys[i].repeat_count, 1);
            EXPECT_EQ(keys[i].virtual_key_code, c.keys[i].vk) << "key " << i;
            EXPECT_EQ(keys[i].virtual_scan_code, c.keys[i].scan) << "key " << i;
            EXPECT_EQ(keys[i].ascii_char, c.keys[i].ch) << "key " << i;
            EXPECT_EQ(keys[i].control_key_state, c.keys[i].state) << "key " << i;
        }
    }
}

// Whatever a terminal sends for a key, the tool's own judging must count it:
// every byte and every sequence above that decodes to a key is a key press.
TEST(terminal_keys, every_decoded_key_is_a_key_press_for_the_tool) {
    platform& os = system_platform();
    console_output console(os, os, os);
    key_input keys(os, os, os, console);
    std::vector<std::string> inputs;
    for (int b = 0; b < 0x80; ++b) inputs.emplace_back(1, static_cast<char>(b));
    for (const char* s :
         {"\x1b[A",    "\x1b[B",     "\x1b[C",  "\x1b[D",  "\x1bOA",  "\x1b[H",  "\x1b[F",
          "\x1b[1~",   "\x1b[2~",    "\x1b[3~", "\x1b[4~", "\x1b[5~", "\x1b[6~", "\x1b[1;5A",
          "\x1b[1;3B", "\x1bOP",     "\x1bOQ",  "\x1bOR",  "\x1bOS",  "\x1b[[E", "\x1b[17~",
          "\x1b[24~",  "\x1b[20;2~", "\x1b[Z",  "\x1b[E",  "\x1bOM",  "\x1bOp",  "\x1bOy",
          "\x1b[2^",   "\x1b[3$",    "\x1bOa"}) {
        inputs.emplace_back(s);
    }
    for (const std::string& input : inputs) {
        std::size_t used = 0;
        for (const key_event& event : decode(input, true, used)) {
            EXPECT_TRUE(keys.translate_key_event(event))
                << "bytes " << ::testing::PrintToString(input);
        }
    }
}

TEST(terminal_keys, us_layout_characters_of_virtual_keys) {
    struct row {
        std::uint32_t vk;
        std::uint32_t character;
    };
    for (const row& r : std::vector<row>{{'A', 'A'},
                                         {'Z', 'Z'},
                                         {'7', '7'},
                                         {0xBA, ';'},
                                         {0xDE, '\''},
                                         {0x20, ' '},
                                         {0x0D, 13},
                                         {0x1B, 27},
                                         {0x65, '5'},
                                         {0x6F, '/'},
                                         {0x70, 0},
                                         {0x26, 0},
                                         {0x10, 0},
                                         {0x0C, 0},
                                         {0xFF, 0}}) {
        // Letters come back as capitals whatever key state there is, because the mapping knows
        // only the key. Keys without a character, such as F1 (0x70), up (0x26) or shift (0x10),
        // give 0.
        EXPECT_EQ(posix::us_map_virtual_key(r.vk, mapvk_vk_to_char), r.character) << r.vk;
    }
    // Mapping kind 0 turns a virtual key into its scan code, 0x1E for A; kind 1, the opposite
    // direction, is answered with 0.
    EXPECT_EQ(posix::us_map_virtual_key('A', 0), 0x1Eu);
    EXPECT_EQ(posix::us_map_virtual_key('A', 1), 0u);
}

// ---- locale --------------------------------------------------------------------

TEST(locale_patterns, strftime_formats_become_formatter_patterns) {
    // A separator of 0 means that none was found: blanks do not count, and "%T" has no literal
    // character even though its pattern contains colons. In the patterns, dots, hyphens and blanks
    // are escaped by a backslash while slash and colon stay bare, and minutes are nn because MM
    // means the month.
    struct row {
        const char* format;
        const char* pattern;
        char separator;
    };
    for (const row& r : std::vector<row>{
             {"%m/%d/%y", "MM/dd/yy", '/'},
             {"%d.%m.%Y", "dd\\.MM\\.yyyy", '.'},
             {"%Y-%m-%d", "yyyy\\-MM\\-dd", '-'},
             {"%H:%M:%S", "HH:nn:ss", ':'},
             {"%I:%M:%S %p", "hh:nn:ss\\ AM/PM", ':'},
             {"%T", "HH:nn:ss", 0},
             {"%e %B %Y", "d\\ MMMM\\ yyyy", 0},
             {"%Ey", "yy", 0},
             {"%x", "", 0},
             {"%", "", 0},
         }) {
        // Conversions that have no pattern, like "%x", and a percent sign at the very end must
        // give an empty text and not a partial one; the E in "%Ey" is simply skipped.
        EXPECT_EQ(posix::strftime_to_pattern(r.format), r.pattern) << r.format;
        EXPECT_EQ(posix::format_separator(r.format), r.separator) << r.format;
    }
}

TEST(posix_locale, texts_of_the_c_locale_with_defaults_for_what_it_lacks) {
    // Only LANG and LC_ALL decide; the run may have any locale, so ask a
    // child process with LC_ALL=C.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set before the backend is constructed, so that it finds the C locale whenever it first
        // looks. LC_ALL outranks LANG.
        setenv("LC_ALL", "C", 1);
        posix::posix_platform os;
        char buffer[64];
        auto text = [&](locale_item item, int index) {
            // The returned length decides where the text ends; the buffer keeps old characters
            // from earlier calls.
            std::size_t n = os.locale_info(item, index, buffer);
            return std::string(buffer, n);
        };
        // The C locale has no thousands separator, so the comma is a default. Names count from 1,
        // with Sunday as day 1, and month 13 gives nothing. "September" has 9 letters and is
        // refused by a buffer of 9, so a text that does not fit with its terminator is left out,
        // not cut short.
        bool ok = text(locale_item::date_separator, 0) == "/" &&
                  text(locale_item::time_separator, 0) == ":" &&
                  text(locale_item::decimal_point, 0) == "." &&
                  text(locale_item::thousands_separator, 0) == "," &&
                  text(locale_item::short_date_format, 0) == "MM/dd/yy" &&
                  text(locale_item::time_format, 0) == "HH:nn:ss" &&
                  text(locale_item::month_name, 1) == "January" &&
                  text(locale_item::abbreviated_month_name, 12) == "Dec" &&
                  text(locale_item::day_name, 1) == "Sunday" &&
                  text(locale_item::abbreviated_day_name, 7) == "Sat" &&
                  text(locale_item::month_name, 13).empty() &&
                  os.locale_info(locale_item::month_name, 9, std::span(buffer, 9)) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(posix_clock, local_time_of_a_known_instant) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // "UTC0" spells out the zone and its offset, so the result does not depend on an installed
        // time zone database. tzset makes the C library take up the new value.
        setenv("TZ", "UTC0", 1);
        tzset();
        posix::posix_platform os;
        auto t = os.to_local_time(1384728570);  // 2013-11-17 22:49:30 UTC
        // The fields follow struct tm: years count from 1900, so 113 is 2013, and months from 0,
        // so 10 is November. The last condition only asks that the present lies after that
        // instant.
        bool ok = t && t->tm_year == 113 && t->tm_mon == 10 && t->tm_mday == 17 &&
                  t->tm_hour == 22 && t->tm_min == 49 && t->tm_sec == 30 &&
                  os.current_time() > 1384728570;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- the game's window on X11 -----------------------------------------------------

// A private Xvfb server on a display number it picks itself.
class xvfb_server {
public:
    /// With `without_client_ids`, the server lacks the X-Resource extension,
    /// as some do, and tells no window's process.
    explicit xvfb_server(const std::string& display = "", bool without_client_ids = false) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            std::string fd_text = std::to_string(fds[1]);
            std::vector<const char*> args{"Xvfb"};
            if (!display.empty()) args.push_back(display.c_str());
            for (const char* arg :
                 {"-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen", "0", "320x200x24"})
                args.push_back(arg);
            if (without_client_ids) {
                args.push_back("-extension");
                args.push_back("X-Resource");
            }
            args.push_back(nullptr);
            execvp("Xvfb", const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number and the line feed separately, and
        // dies if the pipe is closed in between: read the whole line.
        std::string number;
        char c = 0;
        while (number.size() < 16) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (c == '\n' && !number.empty()) name_ = ":" + number;
    }
    ~xvfb_server() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool running() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

bool have_xvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

class x11_lookup : public ::testing::Test {
protected:
    /// True for a server that tells no window's process (no X-Resource).
    virtual bool without_client_ids() const { return false; }

    void SetUp() override {
        if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<xvfb_server>("", without_client_ids());
        if (!server->running()) GTEST_SKIP() << "Xvfb did not start";
        const char* old = std::getenv("DISPLAY");
        if (old != nullptr) old_display = old;
        setenv("DISPLAY", server->name().c_str(), 1);
        // On a loaded machine the new server may take a moment to accept.
        for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (display == nullptr) usleep(100'000);
        }
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
        server.reset();
        if (old_display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", old_display.c_str(), 1);
        }
    }

    // Either name may be null, which leaves that property off. The window is never mapped, so the
    // lookup has to find it by its properties alone.
    Window make_window(Window parent, const char* wm_name, const char* net_wm_name) {
        Window w = XCreateSimpleWindow(display, parent, 0, 0, 10, 10, 0, 0, 0);
        if (wm_name != nullptr) XStoreName(display, w, wm_name);
        if (net_wm_name != nullptr) {
            XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False),
                            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(net_wm_name),
                            static_cast<int>(std::strlen(net_wm_name)));
        }
        // Waits until the server has handled the requests. The lookup uses a connection of its own
        // and could otherwise ask before the window and its names exist.
        XSync(display, False);
        return w;
    }

    // Sets the property window managers put on a client window, in the normal state and without an
    // icon window. Xlib expects 32-bit property data as an array of long, even where long has 64
    // bits.
    void mark_as_client(Window w) {
        long state[2] = {1, 0};
        Atom wm_state = XInternAtom(display, "WM_STATE", False);
        XChangeProperty(display, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 2);
        XSync(display, False);
    }

    Window root() const { return DefaultRootWindow(display); }

    static constexpr const char* title = "Baldur's Gate II - Enhanced Edition";
    std::unique_ptr<xvfb_server> server;
    std::string old_display;
    Display* display = nullptr;
};

TEST_F(x11_lookup, finds_a_top_level_window_by_its_whole_title_in_any_case) {
    posix::x11_windows windows;
    EXPECT_FALSE(windows.find(title));

    Window w = make_window(root(), "Baldur's Gate II - Enhanced Edition", nullptr);
    EXPECT_TRUE(windows.find(title));
    EXPECT_TRUE(windows.find("BALDUR'S GATE II - ENHANCED EDITION"));
    EXPECT_FALSE(windows.find("Baldur's Gate II"));
    // The title with one blank more must not match, just as its beginning alone must not: the
    // comparison ignores case but not length.
    EXPECT_FALSE(windows.find("Baldur's Gate II - Enhanced Edition "));
    XDestroyWindow(display, w);
    XSync(display, False);
    EXPECT_FALSE(windows.find(title));

    // Longer and shorter titles, and the title only on a child window.
    make_window(root(), "Baldur's Gate II - Enhanced Edition (2)", nullptr);
    Window parent = make_window(root(), "launcher", nullptr);
    make_window(parent, title, nullptr);
    EXPECT_FALSE(windows.find(title));
}

// A file manager titles its window after the folder it shows, and the
// game's folder under Documents bears the game's title: by its WM_CLASS
// (instance or class, in any case) such a window is not the game, framed or
// not, and the game's own window beside it still is.
TEST_F(x11_lookup, a_file_managers_window_is_not_the_game) {
    const auto set_class = [this](Window w, std::string_view instance, std::string_view name) {
        const std::string names = std::string(instance) + '\0' + std::string(name) + '\0';
        XChangeProperty(display, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(names.data()),
                        static_cast<int>(names.size()));
        XSync(display, False);
    };
    posix::x11_windows windows;
    for (const auto& [instance, name] : std::vector<std::pair<std::string, std::string>>{
             {"org.gnome.Nautilus", "org.gnome.Nautilus"},
             {"thunar", "Thunar"},
             {"explorer.exe", "explorer.exe"},
             {"dolphin", "DOLPHIN"}}) {
        Window w = make_window(root(), title, title);
        set_class(w, instance, name);
        EXPECT_FALSE(windows.find(title)) << instance;
        Window frame = make_window(root(), nullptr, nullptr);
        Window client = make_window(frame, title, nullptr);
        set_class(client, instance, name);
        mark_as_client(client);
        EXPECT_FALSE(windows.find(title)) << instance << " in a frame";
        XDestroyWindow(display, w);
        XDestroyWindow(display, frame);
    }
    Window manager = make_window(root(), title, nullptr);
    set_class(manager, "nemo", "Nemo");
    Window game = make_window(root(), title, nullptr);
    set_class(game, "baldur.exe", "baldur.exe");
    EXPECT_TRUE(windows.find(title));
    XDestroyWindow(display, game);
    XSync(display, False);
    EXPECT_FALSE(windows.find(title));
}

TEST_F(x11_lookup, the_utf8_title_wins_over_wm_name) {
    posix::x11_windows windows;
    Window w = make_window(root(), "old name", title);
    EXPECT_TRUE(windows.find(title));
    XDestroyWindow(display, w);
    // The reverse case: the old-style name matches, but the UTF-8 title does not, and the window
    // must not be found by falling back to the old name.
    make_window(root(), title, "Baldur's Gate II - Enhanced Edition – Loading");
    EXPECT_FALSE(windows.find(title));
}

TEST_F(x11_lookup, finds_the_client_inside_a_window_manager_frame) {
    posix::x11_windows windows;
    Window frame = make_window(root(), nullptr, nullptr);
    Window client = make_window(frame, title, title);
    EXPECT_FALSE(windows.find(title)) << "a child without WM_STATE is no top-level window";
    mark_as_client(client);
    EXPECT_TRUE(windows.find(title));

    // Some window managers put a second frame around the client.
    XDestroyWindow(display, frame);
    Window outer = make_window(root(), nullptr, nullptr);
    Window inner = make_window(outer, nullptr, nullptr);
    mark_as_client(make_window(inner, nullptr, title));
    EXPECT_TRUE(windows.find(title));
}

// The window found last is looked at first: once it has another title, has
// lost WM_STATE or is gone, the lookup answers for the desktop as it is now.
TEST_F(x11_lookup, the_window_found_last_counts_only_while_it_still_matches) {
    posix::x11_windows windows;
    Window w = make_window(root(), title, nullptr);
    ASSERT_TRUE(windows.find(title));
    XStoreName(display, w, "Baldur's Gate II - Enhanced Edition - closing");
    XSync(display, False);
    EXPECT_FALSE(windows.find(title));
    // The first window still exists under its changed title, so the lookup cannot stay with the
    // window it knew and has to search all of them again.
    Window other = make_window(root(), title, nullptr);
    EXPECT_TRUE(windows.find(title));
    XDestroyWindow(display, other);
    XSync(display, False);
    EXPECT_FALSE(windows.find(title));

    Window frame = make_window(root(), nullptr, nullptr);
    Window client = make_window(frame, title, nullptr);
    mark_as_client(client);
    ASSERT_TRUE(windows.find(title));
    // The title stays on the window; only the mark that makes it count is gone. Putting the mark
    // back must make the same window count again.
    XDeleteProperty(display, client, XInternAtom(display, "WM_STATE", False));
    XSync(display, False);
    EXPECT_FALSE(windows.find(title)) << "withdrawn, it is no top-level window any more";
    mark_as_client(client);
    EXPECT_TRUE(windows.find(title));
    XDestroyWindow(display, frame);
    XSync(display, False);
    EXPECT_FALSE(windows.find(title));
}

TEST_F(x11_lookup, a_lost_server_counts_as_no_window_and_the_lookup_reconnects) {
    // The server comes back under the same number, so it takes one far above
    // the low numbers that servers picking their own hand out: none of those
    // can take it while this one is down.
    XCloseDisplay(display);
    // Cleared right after closing, so that TearDown does not close the connection a second time if
    // a check below fails.
    display = nullptr;
    // Gives a number from 2000 to 21999, for example 7678 for process 45678, so test runs side by
    // side rarely meet.
    server = std::make_unique<xvfb_server>(":" + std::to_string(2000 + getpid() % 20000));
    ASSERT_TRUE(server->running());
    setenv("DISPLAY", server->name().c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    posix::x11_windows windows;
    make_window(root(), title, nullptr);
    ASSERT_TRUE(windows.find(title));

    const std::string name = server->name();
    // The test's own connection must go first, as losing the server would end this process through
    // Xlib's default handler. The lookup keeps its connection, and its loss is what the next line
    // tries.
    XCloseDisplay(display);
    display = nullptr;
    server->stop();
    EXPECT_FALSE(windows.find(title));  // the process is still here
    EXPECT_FALSE(windows.find(title));

    server = std::make_unique<xvfb_server>(name);
    ASSERT_TRUE(server->running());
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A new server starts without any windows, so the title has to be made again before the lookup
    // can find it.
    make_window(root(), title, nullptr);
    EXPECT_TRUE(windows.find(title));
}

// A window made by another process, with its own connection to the server,
// naming whatever process it likes in its _NET_WM_PID; it lives until the
// object is destroyed, or `end` is called.
class window_maker {
public:
    window_maker(const char* title, long claimed_pid) {
        int ready[2], stay[2];
        if (pipe(ready) != 0 || pipe(stay) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stay[1]);
            Display* d = XOpenDisplay(nullptr);
            if (d == nullptr) _exit(1);
            Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
            XStoreName(d, w, title);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&claimed_pid), 1);
            XSync(d, False);
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            char ignored;
            while (read(stay[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);  // the window goes with the connection
        }
        close(ready[1]);
        close(stay[0]);
        stay_ = stay[1];
        char byte = 0;
        made_ = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~window_maker() {
        end();
        collect();
    }
    /// Ends the maker (its window goes with it), without collecting it.
    void end() {
        if (stay_ >= 0) close(stay_);
        stay_ = -1;
    }
    /// Waits for the ended maker, so that it is no zombie any more.
    void collect() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool made() const { return made_; }
    pid_t pid() const { return pid_; }
    /// In a child forked after it: lets go of the maker's life line, which
    /// only the process that made the maker may end.
    void let_go_in_child() {
        if (stay_ >= 0) close(stay_);
        stay_ = -1;
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stay_ = -1;
    bool made_ = false;
};

// The X server knows which client made a window, and that client's process:
// its word is the owner, whatever the window says of itself in _NET_WM_PID
// (a lie, or an id of another process-id namespace).
TEST_F(x11_lookup, the_owner_is_the_process_the_server_knows_whatever_the_window_says) {
    posix::x11_windows windows;
    const Window w = make_window(root(), title, nullptr);
    long lie = 4321;
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&lie), 1);
    XSync(display, False);
    posix::x11_windows::owner owner = windows.owner_process(title);
    EXPECT_EQ(owner.pid, getpid()) << "the connection that made it is this process's";
    EXPECT_FALSE(owner.unchecked);
    XDestroyWindow(display, w);
    XSync(display, False);

    window_maker other(title, 1);  // pid 1, as a game in a namespace of its own names itself
    ASSERT_TRUE(other.made());
    owner = windows.owner_process(title);
    EXPECT_EQ(owner.pid, other.pid());
    EXPECT_FALSE(owner.unchecked);
}

// Through the backend: from the find on, the window's maker is followed as
// that very process. Its end counts at once, while it is a zombie still and
// after it is collected.
TEST_F(x11_lookup, the_game_process_is_held_from_its_window_on) {
    window_maker game(title, 1);
    ASSERT_TRUE(game.made());
    const pid_t game_pid = game.pid();
    const pid_t child = fork();
    if (child == 0) {
        game.let_go_in_child();
        posix::posix_platform os;
        const platform::game_window found = os.find_game_window(title);
        if (!found.found || found.owner != static_cast<std::uint32_t>(game_pid)) _exit(10);
        if (found.owner_unchecked || !os.process_running(found.owner)) _exit(11);
        // Ended by the parent (its window goes too), a zombie until collected.
        for (int i = 0; i < 200 && os.find_game_window(title).found; ++i) usleep(10'000);
        if (os.process_running(found.owner)) _exit(13);
        _exit(0);
    }
    usleep(200'000);
    game.end();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    game.collect();
}

// A server without the X-Resource extension tells no window's process.
class x11_lookup_without_client_ids : public x11_lookup {
protected:
    bool without_client_ids() const override { return true; }
};

// Where the server tells no client's process, the owner is the process a
// window names as its own, unchecked: _NET_WM_PID, a CARDINAL, on the window
// the lookup finds, made on this machine. Each window is asked anew when it
// appears: its owner is read once for it.
TEST_F(x11_lookup_without_client_ids, the_owner_is_the_process_the_window_names) {
    const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    const auto set_pid = [&](Window w, long pid) {
        XChangeProperty(display, w, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XSync(display, False);
    };
    const auto set_machine = [&](Window w, const char* host) {
        XChangeProperty(display, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
        XSync(display, False);
    };
    const auto gone = [&](Window w) {
        XDestroyWindow(display, w);
        XSync(display, False);
    };
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);

    posix::x11_windows windows;
    EXPECT_EQ(windows.owner_process(title).pid, 0) << "no window";
    Window w = make_window(root(), title, nullptr);
    EXPECT_EQ(windows.owner_process(title).pid, 0) << "a window that names no process";
    set_pid(w, 4321);
    EXPECT_EQ(windows.owner_process(title).pid, 4321) << "named once it was made";
    EXPECT_EQ(windows.owner_process("BALDUR'S GATE II - ENHANCED EDITION").pid, 4321);
    EXPECT_EQ(windows.owner_process("Baldur's Gate II").pid, 0);
    gone(w);
    EXPECT_EQ(windows.owner_process(title).pid, 0) << "the window is gone";

    w = make_window(root(), title, nullptr);
    set_machine(w, host);
    set_pid(w, 5432);
    EXPECT_EQ(windows.owner_process(title).pid, 5432) << "a new window, made on this machine";
    gone(w);
    w = make_window(root(), title, nullptr);
    set_machine(w, "another-machine");
    set_pid(w, 5432);
    EXPECT_EQ(windows.owner_process(title).pid, 0) << "another machine's process number";
    gone(w);
    w = make_window(root(), title, nullptr);
    XChangeProperty(display, w, net_wm_pid, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("4321"), 4);
    XSync(display, False);
    EXPECT_EQ(windows.owner_process(title).pid, 0) << "a number written as text is no CARDINAL";
    gone(w);

    // Inside a window manager's frame, the client carries it.
    Window frame = make_window(root(), nullptr, nullptr);
    Window client = make_window(frame, title, title);
    mark_as_client(client);
    set_pid(frame, 1111);
    set_pid(client, 2222);
    EXPECT_EQ(windows.owner_process(title).pid, 2222);
    EXPECT_TRUE(windows.owner_process(title).unchecked);
}

// Through the backend's member, as the tool asks it: a game (a child that
// holds its save open) whose window names it, in the save folder the tool
// runs in. Each question is asked in a child of its own with a backend of
// its own, so that the working directory changes for it alone.
TEST_F(x11_lookup_without_client_ids, the_window_owner_writing_as_the_backend_tells_it) {
    using writer_state = platform::writer_state;
    char pattern[] = "/tmp/quillward-x11-writers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "BALDUR.gam") << "the save";
    std::ofstream(folder / "BALDUR.SAV") << "the other file";
    const auto ask = [&](const char* wanted, const char* name) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(100);
            posix::posix_platform os;
            _exit(static_cast<int>(os.window_owner_writing(wanted, name)));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? static_cast<writer_state>(WEXITSTATUS(status))
                                 : static_cast<writer_state>(-1);
    };
    const auto name_owner = [&](Window w, long pid) {
        XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        XSync(display, False);
    };

    EXPECT_EQ(ask(title, "BALDUR.gam"), writer_state::unknown) << "no window";
    Window w = make_window(root(), title, nullptr);
    EXPECT_EQ(ask(title, "BALDUR.gam"), writer_state::unknown) << "its owner unknown";
    {
        testing::file_holder game((folder / "BALDUR.gam").string(), O_WRONLY);
        ASSERT_TRUE(game.ready());
        name_owner(w, game.pid());
        EXPECT_EQ(ask(title, "BALDUR.gam"), writer_state::writing);
        EXPECT_EQ(ask(title, "BALDUR.SAV"), writer_state::not_writing);
        EXPECT_EQ(ask(title, "missing"), writer_state::not_writing);
        EXPECT_EQ(ask("Another game", "BALDUR.gam"), writer_state::unknown);
    }
    {
        testing::file_holder game((folder / "BALDUR.gam").string(), O_RDONLY);
        ASSERT_TRUE(game.ready());
        name_owner(w, game.pid());
        EXPECT_EQ(ask(title, "BALDUR.gam"), writer_state::not_writing) << "read only";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(x11_lookup_without_display, no_display_is_no_window) {
    const char* old = std::getenv("DISPLAY");
    std::string saved = old != nullptr ? old : "";
    unsetenv("DISPLAY");
    posix::x11_windows windows;
    EXPECT_FALSE(windows.find("Baldur's Gate II - Enhanced Edition"));
    EXPECT_FALSE(windows.display_reached());
    setenv("DISPLAY", ":4095", 1);  // nobody serves it
    EXPECT_FALSE(windows.find("Baldur's Gate II - Enhanced Edition"));
    EXPECT_FALSE(windows.display_reached());
    if (old != nullptr) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace quillward

#endif

namespace quillward {
namespace {

// A process's kept name is cut to 15 characters by the system; the game's
// programs are compared the same way, without regard to case.
TEST(game_process, names_compare_as_the_system_keeps_them) {
    const char* const programs[] = {"BaldursGateII", "Baldur.exe", "A-program-name-past-15"};
    struct row {
        const char* kept;
        bool one_of;
    };
    for (const row& r :
         {row{"BaldursGateII", true}, row{"baldursgateii", true}, row{"Baldur.exe", true},
          row{"BALDUR.EXE", true}, row{"A-program-name-", true}, row{"BaldursGate", false},
          row{"Baldur", false}, row{"BaldursGateIII", false}, row{"", false},
          row{"A-program-name-past-15", false}})
        EXPECT_EQ(posix::name_is_one_of(r.kept, programs), r.one_of) << r.kept;
}

// A name for a test's own stand-in program, which no other test (run at the
// same time) gives a process: the test process's id in it.
std::string own_program_name(const char* kind) {
    return std::string("qw") + kind + std::to_string(getpid() % 1'000'000);
}

// A program started under the game's name is found by it, and held: its end
// counts at once, a zombie or collected. Another name is never found.
TEST(game_process, a_process_named_like_the_game_is_found_and_followed) {
    char pattern[] = "/tmp/quillward-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string program = own_program_name("f");
    const std::string link = std::string(pattern) + "/" + program;
    ASSERT_EQ(symlink("/bin/sleep", link.c_str()), 0);
    const char* const programs[] = {program.c_str(), "Baldur.exe-test"};
    EXPECT_EQ(posix::find_process_of(programs), 0) << "no such game runs here";

    const pid_t game = fork();
    if (game == 0) {
        execl(link.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_t found = 0;
    for (int i = 0; i < 200 && found == 0; ++i) {
        found = posix::find_process_of(programs);
        if (found == 0) usleep(10'000);
    }
    EXPECT_EQ(found, game);
    EXPECT_TRUE(posix::runs_program(game, programs));
    const char* const others[] = {"sleep"};
    EXPECT_FALSE(posix::runs_program(game, others)) << "named by the program it was started as";
    EXPECT_FALSE(posix::runs_program(getpid(), programs));

    posix::held_process held;
    EXPECT_TRUE(held.hold(game));
    EXPECT_TRUE(held.running());
    kill(game, SIGKILL);
    for (int i = 0; i < 200 && held.running(); ++i) usleep(10'000);
    EXPECT_FALSE(held.running()) << "a zombie has ended";
    EXPECT_FALSE(posix::runs_program(game, programs)) << "a zombie runs nothing";
    EXPECT_EQ(posix::find_process_of(programs), 0);
    waitpid(game, nullptr, 0);
    EXPECT_FALSE(held.running()) << "collected";
    EXPECT_FALSE(held.hold(game)) << "no process of that id runs now";

    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

// The look made ten times a second reads young processes' names only: a
// process that takes the game's name late in its life is found by the next
// look at all, within ten seconds; a young one at the next look, a second
// on. (The clock is the test's own.)
TEST(game_process, a_process_named_late_is_found_within_ten_seconds) {
    const std::string program = own_program_name("l");
    int rename[2];
    ASSERT_EQ(pipe(rename), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(rename[1]);
        char byte;
        while (read(rename[0], &byte, 1) == 1) {
            prctl(PR_SET_NAME, byte == 'g' ? program.c_str() : "not-the-game");
        }
        _exit(0);
    }
    close(rename[0]);
    const auto name_child = [&](char what) {
        ASSERT_EQ(write(rename[1], &what, 1), 1);
        for (int i = 0; i < 100; ++i) {
            char name[32] = {};
            std::ifstream("/proc/" + std::to_string(child) + "/comm").getline(name, sizeof name);
            if ((what == 'g') == (name == program)) return;
            usleep(10'000);
        }
        FAIL() << "the child was not renamed";
    };
    const char* const programs[] = {program.c_str()};
    posix::process_finder finder;
    EXPECT_EQ(finder.find(programs, 1'000'000), 0) << "a look at all";
    name_child('g');
    EXPECT_EQ(finder.find(programs, 1'000'500), 0) << "no look within a second of the last";
    EXPECT_EQ(finder.find(programs, 1'001'000), child) << "young: looked at";
    name_child('n');
    EXPECT_EQ(finder.find(programs, 1'010'000), 0) << "a look at all, no game";
    name_child('g');
    EXPECT_EQ(finder.find(programs, 1'015'000), 0) << "old, and not looked at now";
    EXPECT_EQ(finder.find(programs, 1'020'000), child) << "the next look at all";
    close(rename[1]);
    waitpid(child, nullptr, 0);
}

// Where no X display can be reached, the game found by its process is the
// one asked whether it writes a save file.
TEST(game_process, with_no_display_the_found_process_is_asked_what_it_writes) {
    char pattern[] = "/tmp/quillward-process-writes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "BALDUR.gam") << "the save";
    std::ofstream(folder / "BALDUR.SAV") << "the other file";
    const std::string program = own_program_name("w");
    const std::string game = (folder / program).string();
    ASSERT_EQ(symlink("/bin/sh", game.c_str()), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        execl(game.c_str(), program.c_str(), "-c", "exec 3>>BALDUR.gam; while :; do sleep 1; done",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t asker = fork();
    if (asker == 0) {
        unsetenv("DISPLAY");
        if (chdir(folder.c_str()) != 0) _exit(100);
        posix::posix_platform os;
        const char* const programs[] = {program.c_str()};
        std::uint32_t found = 0;
        for (int i = 0; i < 300 && found == 0; ++i) {
            found = os.find_game_process(programs);
            if (found == 0) usleep(10'000);
        }
        if (found != static_cast<std::uint32_t>(writer)) _exit(101);
        const char* title = "Baldur's Gate II - Enhanced Edition";
        for (int i = 0; i < 300; ++i) {
            if (os.window_owner_writing(title, "BALDUR.gam") == platform::writer_state::writing)
                _exit(os.window_owner_writing(title, "BALDUR.SAV") ==
                              platform::writer_state::not_writing
                          ? 0
                          : 102);
            usleep(10'000);
        }
        _exit(103);
    }
    int status = 0;
    waitpid(asker, &status, 0);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quillward
