// Time of one snapshot's work, through the real POSIX backend: BALDUR.gam and
// then BALDUR.SAV staged (copied and flushed), both examined again, both
// committed (renamed into place, the folder flushed), beside `cp` of the same two files into a
// fresh folder, in the same run and interleaved so that both meet the same
// page cache and disk. The backend's copy also flushes each file and its
// folder before it counts as made, so `cp` followed by `sync` of the copies is
// timed too: that is the work that is actually alike. "unflushed" is the same
// copy loop without the flushes (see copy_unflushed).
//
// Usage: snapshot_bench [ROUNDS] [SIZE_MIB...]   (default 7 rounds; 1 16 256)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_platform.h"
#include "save_archive.h"
#include "watcher/save_format.h"
#include "watcher/staged_file.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t game_file_size = 512 * 1024;  // BALDUR.gam stays small

bool write_file(const std::string& name, std::size_t size) {
    std::vector<char> bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t left = size; left > 0 && ok;) {
        std::size_t n = std::min(left, bytes.size());
        ok = write(fd, bytes.data(), n) == static_cast<ssize_t>(n);
        left -= n;
    }
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

// The backend's way of copying without its flushes: 256 KiB reads and writes
// into a temporary name, then a rename. Shows how much of the difference from
// cp is the flushing and how much the copy loop.
// BALDUR.SAV as a save archive in the game's format, compressed about 4:1.
bool write_archive(const std::string& name, std::size_t size) {
    const quillward::bench::archive a =
        quillward::bench::make_archive(size, std::min<std::size_t>(size, 16u << 20));
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, a.bytes.data(), a.bytes.size()) == static_cast<ssize_t>(a.bytes.size());
    ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok;
}

// The staged copy read back and checked, as the snapshot does before it
// publishes.
bool staged_archive_whole(quillward::platform& os, const std::string& path) {
    quillward::staged_file file(os, os, os.open_file(path.c_str()));
    return quillward::check_save_archive(file) == quillward::format_verdict::whole;
}

bool copy_unflushed(const char* from, const std::string& to) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const std::string temporary = to + ".partial";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(256 * 1024);
    bool ok = out >= 0;
    for (ssize_t n = 1; ok && n > 0;) {
        n = read(in, buffer.data(), buffer.size());
        ok = n >= 0 && write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    }
    close(in);
    ok = out >= 0 && close(out) == 0 && ok;
    return ok && rename(temporary.c_str(), to.c_str()) == 0;
}

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::vector<long> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1, 16, 256};
    if (rounds < 1) rounds = 1;

    const char* base = std::getenv("QW_BENCH_DIR");
    std::string folder = std::string(base != nullptr ? base : "/tmp") + "/quillward-copy-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) return 1;

    quillward::platform& os = quillward::system_platform();
    // QW_BENCH_FORMAT=1: BALDUR.SAV is an archive in the game's format, and
    // the snapshot checks its staged copy before it publishes.
    const bool formats = std::getenv("QW_BENCH_FORMAT") != nullptr;
    std::printf("%-9s %12s %12s %12s %12s %10s %12s\n", "save_MiB", "snapshot_s", "cp_s",
                "cp+sync_s", "unflushed_s", "cp/copy", "cp+sync/copy");
    int next = 0;
    for (long mib : sizes) {
        const std::size_t sav_size = static_cast<std::size_t>(mib) << 20;
        if (!write_file("BALDUR.gam", game_file_size) ||
            !(formats ? write_archive("BALDUR.SAV", sav_size) : write_file("BALDUR.SAV", sav_size)))
            return 1;
        // Read once so every timed copy starts from the page cache.
        run({"sh", "-c", "cat BALDUR.gam BALDUR.SAV >/dev/null"});

        std::vector<double> ours, cp, cp_sync, unflushed;
        for (int r = 0; r < rounds; ++r) {
            // Alternate which goes first, so neither always follows the other.
            for (int turn = 0; turn < 4; ++turn) {
                const int which = (turn + r) % 4;
                const std::string dest = "copy" + std::to_string(next++);
                auto start = clock_type::now();
                if (which == 0) {
                    // The snapshot's own steps: a staging folder, both
                    // copies flushed, the second look, the publishing rename.
                    const std::string staging = ".staging-" + dest;
                    bool ok = os.make_directory(staging.c_str()) == quillward::file_result::done;
                    ok = ok && os.copy_new_file("BALDUR.gam", (staging + "/BALDUR.gam").c_str()) ==
                                   quillward::file_result::done;
                    ok = ok && os.copy_new_file("BALDUR.SAV", (staging + "/BALDUR.SAV").c_str()) ==
                                   quillward::file_result::done;
                    ok = ok && os.examine_file("BALDUR.gam").present &&
                         os.examine_file("BALDUR.SAV").present;
                    ok = ok && (!formats || staged_archive_whole(os, staging + "/BALDUR.SAV"));
                    ok = ok && os.rename_folder(staging.c_str(), dest.c_str()) ==
                                   quillward::file_result::done;
                    ours.push_back(seconds_since(start));
                    if (!ok) return 1;
                } else if (which == 1) {
                    mkdir(dest.c_str(), 0777);
                    if (run({"cp", "-p", "BALDUR.gam", "BALDUR.SAV", dest + "/"}) != 0) return 1;
                    cp.push_back(seconds_since(start));
                } else if (which == 3) {
                    mkdir(dest.c_str(), 0777);
                    bool ok = copy_unflushed("BALDUR.gam", dest + "/BALDUR.gam");
                    ok = copy_unflushed("BALDUR.SAV", dest + "/BALDUR.SAV") && ok;
                    unflushed.push_back(seconds_since(start));
                    if (!ok) return 1;
                } else {
                    mkdir(dest.c_str(), 0777);
                    if (run({"cp", "-p", "BALDUR.gam", "BALDUR.SAV", dest + "/"}) != 0) return 1;
                    if (run({"sync", dest + "/BALDUR.gam", dest + "/BALDUR.SAV", dest}) != 0)
                        return 1;
                    cp_sync.push_back(seconds_since(start));
                }
                run({"rm", "-rf", dest});
                // Let the removal's writes settle before the next timed copy.
                sync();
            }
        }
        const double o = median(ours), c = median(cp), s = median(cp_sync), u = median(unflushed);
        std::printf("%-9ld %12.4f %12.4f %12.4f %12.4f %10.3f %12.3f\n", mib, o, c, s, u, c / o,
                    s / o);
        std::fflush(stdout);
    }
    chdir("/");
    return run({"rm", "-rf", folder}) == 0 ? 0 : 1;
}
