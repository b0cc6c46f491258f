// Detection latency of the native tool: the X11 stand-in game saves at random
// moments of the tool's one-second cycle, and the time from the end of the
// save's rewrite to a new backup folder holding both complete files is
// measured. Each backup's files are then compared with the save they copy.
//
// Usage: latency_bench QUILLWARD STANDIN [SAVES] [SAVE_BYTES] [SAVE_WORDS]
//   (default 50 saves of the stand-in's default size). Needs DISPLAY.
//   SAVE_WORDS, when given, follow "save" in each save command (the
//   stand-in's key=value options, tools/common/stand_in_saves.h); with
//   "pictures=1" the slot's pictures are written after the pair, and each
//   backup must hold them too, identical to the slot's.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct child {
    pid_t pid = -1;
    int to = -1;    // its standard input
    int from = -1;  // its standard output
};

// Starts `program` in `folder` with pipes on its standard input and output,
// or with standard output into `output_file` when one is given.
child start(const std::string& folder, const std::vector<std::string>& args,
            const std::string& output_file = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
    child c;
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        dup2(in[0], STDIN_FILENO);
        if (output_file.empty()) {
            dup2(out[1], STDOUT_FILENO);
        } else {
            int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
        }
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.to = in[1];
    c.from = out[0];
    return c;
}

// Reads one line from the stand-in, waiting at most 10 s.
bool read_line(int fd, std::string& line) {
    line.clear();
    const auto deadline = clock_type::now() + 10s;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) < 0) return false;
        if (p.revents & (POLLIN | POLLHUP)) {
            char ch;
            if (read(fd, &ch, 1) != 1) return false;
            if (ch == '\n') return true;
            line += ch;
        }
        if (clock_type::now() > deadline) return false;
    }
}

bool command(const child& game, const std::string& text) {
    std::string line = text + "\n";
    if (write(game.to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    std::string answer;
    while (read_line(game.from, answer))
        if (answer == "ok " + text) return true;
    return false;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool is_backup_name(const char* n) {
    static const char shape[] = "dddd_dd_dd_dd_dd_dd";
    if (std::strlen(n) != sizeof shape - 1) return false;
    for (std::size_t i = 0; shape[i] != 0; ++i)
        if (shape[i] == 'd' ? (n[i] < '0' || n[i] > '9') : n[i] != '_') return false;
    return true;
}

std::vector<std::string> backup_folders(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (is_backup_name(e->d_name)) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

long long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

time_t mtime_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const std::size_t low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (rank - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUILLWARD STANDIN [SAVES] [SAVE_BYTES]\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1], standin = argv[2];
    const int saves = argc > 3 ? std::atoi(argv[3]) : 50;
    const std::string size = argc > 4 ? argv[4] : "";
    const std::string save_command = argc > 5 ? std::string("save ") + argv[5] : "save";
    const bool pictures = save_command.find("pictures=1") != std::string::npos;
    const char* const picture_names[] = {"PORTRT0.bmp", "PORTRT1.bmp", "PORTRT2.bmp", "PORTRT3.bmp",
                                         "PORTRT4.bmp", "PORTRT5.bmp", "BALDUR.bmp"};
    signal(SIGPIPE, SIG_IGN);

    const char* base = std::getenv("QW_BENCH_DIR");
    std::string work = std::string(base != nullptr ? base : "/tmp") + "/quillward-latency-XXXXXX";
    if (mkdtemp(work.data()) == nullptr) return 1;
    const std::string save = work + "/save";
    mkdir(save.c_str(), 0755);

    std::vector<std::string> game_args{standin};
    if (!size.empty()) game_args.insert(game_args.end(), {"--size", size});
    child game = start(save, game_args);
    std::string line;
    if (!read_line(game.from, line) || line != "ready") {
        std::fprintf(stderr, "the stand-in game did not start (DISPLAY?)\n");
        return 1;
    }
    if (!command(game, save_command)) return 1;

    const std::string out = work + "/out";
    child watcher = start(save, {tool}, out);
    const auto found_deadline = clock_type::now() + 10s;
    while (slurp(out).find("Game found") == std::string::npos) {
        if (clock_type::now() > found_deadline) {
            std::fprintf(stderr, "the tool did not find the game\n");
            return 1;
        }
        std::this_thread::sleep_for(5ms);
    }

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 999);
    std::set<std::string> known;
    for (auto& n : backup_folders(save)) known.insert(n);
    std::vector<double> latencies;
    int incomplete = 0, differing = 0, pictures_differing = 0;

    for (int i = 0; i < saves; ++i) {
        // A new clock second first, so the save gets a new modification time;
        // then a random part of a second, so saves fall anywhere in the cycle.
        const time_t last = mtime_of(save + "/BALDUR.SAV");
        while (std::time(nullptr) <= last) std::this_thread::sleep_for(2ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));

        if (!command(game, save_command)) return 1;
        const auto saved = clock_type::now();
        const std::string gam = slurp(save + "/BALDUR.gam");
        const std::string sav = slurp(save + "/BALDUR.SAV");

        std::string folder;
        bool complete = false;
        const auto deadline = saved + 5s;
        while (!complete && clock_type::now() < deadline) {
            if (folder.empty()) {
                for (auto& n : backup_folders(save))
                    if (known.insert(n).second) folder = n;
            }
            if (!folder.empty()) {
                const std::string f = save + "/" + folder + "/";
                complete = file_size(f + "BALDUR.gam") == static_cast<long long>(gam.size()) &&
                           file_size(f + "BALDUR.SAV") == static_cast<long long>(sav.size());
            }
            if (!complete) std::this_thread::sleep_for(1ms);
        }
        if (!complete) {
            ++incomplete;
            std::fprintf(stderr, "save %d: no complete backup within 5 s (folder '%s')\n", i,
                         folder.c_str());
            continue;
        }
        latencies.push_back(std::chrono::duration<double>(clock_type::now() - saved).count());
        // Beyond one cycle and a little: say which, so a slow case can be looked into.
        if (latencies.back() > 1.1)
            std::fprintf(stderr, "save %d: %.3f s (folder %s)\n", i, latencies.back(),
                         folder.c_str());
        const std::string f = save + "/" + folder + "/";
        if (slurp(f + "BALDUR.gam") != gam || slurp(f + "BALDUR.SAV") != sav) {
            ++differing;
            std::fprintf(stderr, "save %d: backup %s differs from the save\n", i, folder.c_str());
        }
        for (const char* name : picture_names) {
            if (!pictures || slurp(f + name) == slurp(save + "/" + name)) continue;
            ++pictures_differing;
            std::fprintf(stderr, "save %d: backup %s lacks %s as the slot has it\n", i,
                         folder.c_str(), name);
        }
    }

    // The tool ends about 4 s after the game quits (its process, which its
    // window names, ends); another window with the game's title on the same
    // display would keep it watching, so it is ended after a while in any
    // case.
    command(game, "quit");
    int status = 0;
    const auto exit_deadline = clock_type::now() + 15s;
    while (waitpid(watcher.pid, &status, WNOHANG) == 0) {
        if (clock_type::now() > exit_deadline) {
            std::fprintf(stderr, "the tool did not end after the window closed\n");
            kill(watcher.pid, SIGTERM);
            waitpid(watcher.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    close(game.to);
    waitpid(game.pid, nullptr, 0);

    if (latencies.empty()) return 1;
    double sum = 0;
    for (double l : latencies) sum += l;
    std::printf("saves: %d, backed up completely: %zu, incomplete: %d, differing: %d\n", saves,
                latencies.size(), incomplete, differing);
    std::printf("latency_s median: %.3f  p99: %.3f  max: %.3f  min: %.3f  mean: %.3f\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()),
                *std::min_element(latencies.begin(), latencies.end()),
                sum / static_cast<double>(latencies.size()));
    if (pictures) std::printf("pictures missing or differing: %d\n", pictures_differing);
    std::printf("tool exit code: %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::string rm = "rm -rf '" + work + "'";
    return std::system(rm.c_str()) == 0 && incomplete == 0 && differing == 0 &&
                   pictures_differing == 0
               ? 0
               : 1;
}
