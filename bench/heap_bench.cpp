// Heap allocations of the watcher in steady state and per snapshot, counted by
// the replacement operator new of the test support, on the real POSIX backend.
// Needs DISPLAY to reach an X server on which a window titled like the game's
// exists (bench/run.sh starts Xvfb and the stand-in game for it).
//
// Usage: heap_bench [CYCLES]   (default 5; each cycle takes one second)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/key_input.h"
#include "platform/system_platform.h"
#include "support/allocation_hook.h"
#include "watcher/save_watcher.h"

namespace {

using quillward::testing::allocation_count;

bool write_file(const char* name, std::size_t size) {
    std::vector<char> bytes(size, 'S');
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// Moves both save files' modification times by `step` seconds from where
// they are, so the next change test sees a save (of both files, as the game
// makes one) without waiting for the clock.
void touch_save(long step) {
    for (const char* name : {"BALDUR.gam", "BALDUR.SAV"}) {
        struct stat st {};
        stat(name, &st);
        const timespec times[2] = {{0, UTIME_NOW}, {st.st_mtim.tv_sec + step, 0}};
        utimensat(AT_FDCWD, name, times, 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long cycles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5;
    if (!quillward::testing::allocation_hook_active()) {
        std::puts("allocation counter not active in this build (sanitizer); nothing measured");
        return 0;
    }
    char folder[] = "/tmp/quillward-heap-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
    if (!write_file("BALDUR.gam", 300 * 1024) || !write_file("BALDUR.SAV", 4 * 1024 * 1024))
        return 1;

    // The report goes to the original standard output; the watcher's own
    // lines go to /dev/null.
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);

    quillward::platform& os = quillward::system_platform();
    quillward::console_output console(os, os, os);
    quillward::key_input keys(os, os, os, console);
    quillward::save_watcher watcher(os, console, keys);
    quillward::tool_clock clock(os);
    quillward::known_formats formats;
    quillward::staging_folder staging(os, os);

    auto cycle = [&] {
        keys.interruptible_wait(1000);
        watcher.check_for_change();
        return watcher.game_window_open();
    };

    // Warm-up: the first print obtains the handles, the first lookup opens
    // the X connection, the first snapshot makes the locale lookups.
    console.print_line("bench", 5);
    watcher.start_change_watch();
    touch_save(1);
    if (!cycle()) {
        std::fprintf(report, "no game window: run under bench/run.sh (Xvfb and stand-in)\n");
        return 1;
    }

    const std::uint64_t before = allocation_count();
    bool window = true;
    for (long i = 0; i < cycles; ++i) window = cycle() && window;
    const std::uint64_t steady = allocation_count() - before;
    std::fprintf(report, "steady cycles: %ld, window seen in each: %s\n", cycles,
                 window ? "yes" : "no");
    std::fprintf(report, "allocations per monitoring cycle: %.2f (total %llu)\n",
                 static_cast<double>(steady) / static_cast<double>(cycles),
                 static_cast<unsigned long long>(steady));

    // Snapshots for two save sizes: the count must not grow with the size.
    const std::size_t sizes[] = {4 * 1024 * 1024, 64 * 1024 * 1024};
    for (std::size_t size : sizes) {
        write_file("BALDUR.SAV", size);
        constexpr int snapshots = 5;
        std::uint64_t in_change_test = 0;
        std::uint64_t in_snapshot = 0;
        for (int i = 0; i < snapshots; ++i) {
            touch_save(2);
            std::uint64_t start = allocation_count();
            watcher.check_for_change();  // the change line and one snapshot
            in_change_test += allocation_count() - start;
            start = allocation_count();
            const quillward::save_reading reading = quillward::read_save(os, {});
            quillward::backup one(os, clock, staging, {}, reading, formats);
            one.game_closed();
            one.make_backup_snapshot();
            in_snapshot += allocation_count() - start;
        }
        std::fprintf(report,
                     "save of %zu MiB: allocations per detected change (line + snapshot): "
                     "%.2f, per make_backup_snapshot: %.2f\n",
                     size >> 20, static_cast<double>(in_change_test) / snapshots,
                     static_cast<double>(in_snapshot) / snapshots);
    }
    std::fclose(report);

    // Leave nothing behind: the save files and the snapshot folders.
    std::string command = std::string("rm -rf '") + folder + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
