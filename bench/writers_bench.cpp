// What it costs to ask whether the game holds its save open for writing, on
// the real Linux backend: the scan of a process's descriptors in /proc alone,
// and the whole question through the seam (the window's lookup, its owner's
// process id, the scan) against the window lookup alone. The game is a child
// holding a number of other descriptors (/dev/null) and, after them, the save
// for writing or not at all; its window is one this program makes on the X
// display in DISPLAY (bench/run.sh starts an Xvfb). Google Benchmark; times
// per call.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/posix/process_writers.h"
#include "platform/system_platform.h"
#include "support/file_holder.h"

namespace {

namespace fs = std::filesystem;
using quillward::testing::file_holder;
constexpr const char* title = "Baldur's Gate II - Enhanced Edition";

// A save folder of its own, made once, the working directory from then on,
// and removed at exit.
struct temporary_folder {
    fs::path path;
    temporary_folder() {
        char pattern[] = "/tmp/quillward-writers-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path = pattern;
        std::FILE* file = std::fopen((path / "BALDUR.gam").c_str(), "w");
        if (file != nullptr) std::fclose(file);
        if (chdir(path.c_str()) != 0) path.clear();
    }
    ~temporary_folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

const fs::path& save_folder() {
    static const temporary_folder folder;
    return folder.path;
}

int flags_of(std::int64_t held) { return held != 0 ? O_WRONLY : -1; }

// Args: descriptors the game holds besides the save; whether it holds the save.
void process_writes(benchmark::State& state) {
    if (save_folder().empty()) return state.SkipWithError("no save folder");
    file_holder game((save_folder() / "BALDUR.gam").string(), flags_of(state.range(1)),
                     static_cast<int>(state.range(0)));
    if (!game.ready()) return state.SkipWithError("the game did not start");
    for (auto _ : state) {
        benchmark::DoNotOptimize(quillward::posix::process_writes(game.pid(), "BALDUR.gam"));
    }
}
BENCHMARK(process_writes)
    ->ArgsProduct({{10, 50, 200}, {0, 1}})
    ->ArgNames({"fds", "held"})
    ->Unit(benchmark::kMicrosecond);

// One connection for every window made here: a window made on a new
// connection could take the id of one closed before, which the backend would
// take for the same window if it has not looked in between.
Display* bench_display() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The game's window, naming the game's process, while the benchmark runs.
class game_window {
public:
    explicit game_window(pid_t owner) {
        display_ = bench_display();
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        XStoreName(display_, window_, title);
        long pid = owner;
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        XSync(display_, False);
    }
    ~game_window() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    bool made() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

void window_owner_writing(benchmark::State& state) {
    if (save_folder().empty()) return state.SkipWithError("no save folder");
    file_holder game((save_folder() / "BALDUR.gam").string(), flags_of(state.range(1)),
                     static_cast<int>(state.range(0)));
    if (!game.ready()) return state.SkipWithError("the game did not start");
    game_window window(game.pid());
    if (!window.made()) return state.SkipWithError("no X display");
    quillward::platform& os = quillward::system_platform();
    const auto expected = state.range(1) != 0 ? quillward::platform::writer_state::writing
                                              : quillward::platform::writer_state::not_writing;
    if (os.window_owner_writing(title, "BALDUR.gam") != expected)
        return state.SkipWithError("the backend gave another answer");
    for (auto _ : state) {
        benchmark::DoNotOptimize(os.window_owner_writing(title, "BALDUR.gam"));
    }
}
BENCHMARK(window_owner_writing)
    ->ArgsProduct({{50}, {0, 1}})
    ->ArgNames({"fds", "held"})
    ->Unit(benchmark::kMicrosecond);

// The lookup the watcher makes every cycle anyway, for comparison.
void find_window(benchmark::State& state) {
    game_window window(getpid());
    if (!window.made()) return state.SkipWithError("no X display");
    quillward::platform& os = quillward::system_platform();
    if (!os.find_game_window(title).found) return state.SkipWithError("the window was not found");
    for (auto _ : state) benchmark::DoNotOptimize(os.find_game_window(title));
}
BENCHMARK(find_window)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
