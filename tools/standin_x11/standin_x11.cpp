// A stand-in for the game on X11. It opens a top-level window titled like the
// game's main window and, in its working directory, writes BALDUR.gam and
// BALDUR.SAV the way a save does. Commands come on standard input, one per
// line; each is answered with "ok <command>" once it is done:
//
//   save       rewrite BALDUR.gam, then BALDUR.SAV (new contents, a counter)
//   save key=value...  a save the way real games make them: in pieces, in
//              either order, held, through a rename, after emptying the slot
//              (tools/common/stand_in_saves.h); it never retries and counts
//              each step that failed
//   save format=1 ...  the same in the game's own file formats
//   save slots=N [clear=1] ...  the save into the next of N quick-save slot
//              folders in turn, this one first, then the slot's picture
//              (tools/common/stand_in_rotation.h)
//   stats      print "stats opens=.. writes=.. replaces=.. deletes=..
//              sharing=.. saves=.. completed=.. lost=.. changed=..
//              unreadable=.. checked=.." (also printed at quit), with the
//              checks of the live files after each save
//   save-gam   rewrite BALDUR.gam only
//   save-sav   rewrite BALDUR.SAV only
//   hold       make BALDUR.SAV unreadable (mode 000; root can still read it)
//   release    make it readable again
//   close      destroy the window and keep running
//   open       create the window again
//   quit [N]   end, with exit status N (0 without)
//
// The window carries the process's id (_NET_WM_PID) and this machine's name
// (WM_CLIENT_MACHINE), as a real game's does. "ready" is printed once the
// first window is mapped. With "--size N" each file written by a plain save
// is N bytes long (at least its first line).
// With "--wm-class NAME" the window names NAME as its WM_CLASS (instance and
// class), as a file manager showing a folder named like the game does.
// With "--manifest PATH" every complete version of a save file, each save's
// start and end and each failed step is appended to PATH as a line.
// With "--net-wm-pid N" the window names process N as its maker, as a game
// in a process-id namespace of its own (or a lying client) does. With
// "--no-window" it makes no window and needs no X display, as the native game
// does when it runs as a Wayland client; "ready" then comes at once.
//
// Linux has no share modes: a save with hold=1 takes an exclusive lock on
// the file and takes every permission away from it while it writes, which
// keeps out any reader that is not root and any program that locks.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stand_in_rotation.h"
#include "stand_in_saves.h"

namespace {

constexpr const char* game_title = "Baldur's Gate II - Enhanced Edition";

Display* display = nullptr;
Window window = None;
long save_counter = 0;
std::size_t file_size = 0;

class posix_files final : public standin::file_operations {
public:
    bool open(const char* name, bool hold, bool in_place) override {
        const int truncate = in_place ? 0 : O_TRUNC;
        fd_ = ::open(name, O_WRONLY | O_CREAT | truncate | O_CLOEXEC, 0644);
        if (!outcome(fd_ >= 0)) return false;
        held_ = hold;
        if (hold && !outcome(flock(fd_, LOCK_EX) == 0 && fchmod(fd_, 0) == 0)) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (!outcome(n > 0)) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool seek(std::uint64_t offset) override {
        return outcome(lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0);
    }
    bool cut() override {
        const off_t here = lseek(fd_, 0, SEEK_CUR);
        return outcome(here >= 0 && ftruncate(fd_, here) == 0);
    }
    bool close() override {
        bool ok = !held_ || outcome(fchmod(fd_, 0644) == 0);
        ok = outcome(::close(fd_) == 0) && ok;
        fd_ = -1;
        held_ = false;
        return ok;
    }
    bool file_time(const char* name, std::uint64_t& stamp) override {
        struct stat status {};
        if (stat(name, &status) != 0) return false;
        stamp = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000ull +
                static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
        return true;
    }
    bool set_time(std::uint64_t stamp) override {
        // The access time is left as it is; only the modification time moves.
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(stamp / 1000000000ull), static_cast<long>(stamp % 1000000000ull)}};
        return outcome(futimens(fd_, times) == 0);
    }
    bool touch(const char* name) override {
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        return outcome(utimensat(AT_FDCWD, name, times, 0) == 0);
    }
    standin::read_outcome read_all(const char* name, std::string& content) override {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return errno == ENOENT ? standin::read_outcome::missing : standin::read_outcome::failed;
        }
        content.clear();
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return n == 0 ? standin::read_outcome::read : standin::read_outcome::failed;
    }
    bool remove(const char* name) override { return outcome(unlink(name) == 0 || errno == ENOENT); }
    bool replace(const char* from, const char* to) override {
        return outcome(::rename(from, to) == 0);
    }
    bool sharing_violation() override { return error_ == EBUSY || error_ == ETXTBSY; }
    unsigned long last_error() override { return static_cast<unsigned long>(error_); }
    void sleep_ms(unsigned long ms) override {
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    std::int64_t now_ms() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

private:
    bool outcome(bool ok) {
        if (!ok) error_ = errno;
        return ok;
    }

    int fd_ = -1;
    bool held_ = false;
    int error_ = 0;
};

const char* wm_class = nullptr;  // the window's WM_CLASS names, from --wm-class
long net_wm_pid = 0;             // the maker the window names, from --net-wm-pid; 0: itself
bool windowless = false;         // --no-window

class posix_folders final : public standin::folder_operations {
public:
    bool enter(const char* path) override { return chdir(path) == 0; }
    bool make(const char* path) override { return mkdir(path, 0755) == 0 || errno == EEXIST; }
    bool remove(const char* path) override { return rmdir(path) == 0; }
};

posix_files game_files;
posix_folders game_folders;
standin::save_writer saves(game_files);
std::string start_folder;

void open_window() {
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 200, 0,
                                 BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, game_title);
    Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, net_wm_name, utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(game_title),
                    static_cast<int>(std::strlen(game_title)));
    // Whose window it is, as a game's toolkit (or Wine) says it: the process
    // and the machine it runs on.
    const long pid = net_wm_pid != 0 ? net_wm_pid : static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
    }
    // With --wm-class the window passes for another program's (a file
    // manager showing a folder named like the game).
    if (wm_class != nullptr) {
        std::string names = std::string(wm_class) + '\0' + wm_class + '\0';
        XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(names.data()),
                        static_cast<int>(names.size()));
    }
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do {
        XWindowEvent(display, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSync(display, False);
}

void close_window() {
    if (display == nullptr || window == None) return;
    XDestroyWindow(display, window);
    XSync(display, False);
    window = None;
}

// Rewrites the file in place, as the game does, and to completion.
bool write_save_file(const char* name) {
    std::string content = std::string(name) + " save " + std::to_string(save_counter) + "\n";
    if (content.size() < file_size) content.append(file_size - content.size(), 'x');
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return close(fd) == 0 && left == 0;
}

bool run(const std::string& command) {
    if (command.rfind("save ", 0) == 0 && command.find('=') != std::string::npos) {
        standin::save_options options;
        standin::rotation_options rotation;
        std::string words = command.substr(4);
        unsigned long counter = static_cast<unsigned long>(save_counter);
        bool ok = standin::take_rotation_options(words, rotation) &&
                  standin::parse_save_options(words.c_str(), options);
        if (ok && rotation.slots > 0) {
            static standin::quick_save_rotation slots(game_files, game_folders, start_folder);
            ok = slots.save(saves, counter, options, rotation);
        } else if (ok) {
            ok = saves.save_all(counter, options);
        }
        save_counter = static_cast<long>(counter);
        return ok;
    }
    if (command == "stats") {
        std::printf("%s\n", saves.stats_line().c_str());
        return true;
    }
    if (command == "save" || command == "save-gam" || command == "save-sav") {
        ++save_counter;
        bool ok = true;
        if (command != "save-sav") ok = write_save_file("BALDUR.gam") && ok;
        if (command != "save-gam") ok = write_save_file("BALDUR.SAV") && ok;
        return ok;
    }
    if (command == "hold") return chmod("BALDUR.SAV", 0) == 0;
    if (command == "release") return chmod("BALDUR.SAV", 0644) == 0;
    if (command == "close") {
        close_window();
        return true;
    }
    if (command == "open") {
        if (display != nullptr && window == None) open_window();
        return true;
    }
    return false;
}

// Reads one line from standard input while answering the X server; false at
// the end of the input.
bool read_command(std::string& line) {
    line.clear();
    for (;;) {
        while (display != nullptr && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        // Woken at least every 250 ms to read the last save's files back
        // once that is due.
        saves.check_if_due();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {display != nullptr ? ConnectionNumber(display) : -1, POLLIN, 0}};
        if (poll(fds, 2, 250) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            file_size = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--wm-class") == 0 && i + 1 < argc) {
            wm_class = argv[++i];
        } else if (std::strcmp(argv[i], "--net-wm-pid") == 0 && i + 1 < argc) {
            net_wm_pid = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--no-window") == 0) {
            windowless = true;
        } else if (std::strcmp(argv[i], "--manifest") == 0 && i + 1 < argc) {
            if (!saves.open_manifest(argv[++i])) {
                std::fprintf(stderr, "standin_x11: cannot open the manifest %s\n", argv[i]);
                return 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: standin_x11 [--size BYTES] [--manifest PATH] [--wm-class NAME] "
                         "[--net-wm-pid N] [--no-window]\n");
            return 2;
        }
    }
    if (char* here = getcwd(nullptr, 0)) {
        start_folder = here;
        std::free(here);
    }
    if (!windowless) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            std::fprintf(stderr, "standin_x11: cannot open the X display\n");
            return 1;
        }
        open_window();
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string command;
    int status = 0;
    while (read_command(command)) {
        if (command.empty()) continue;
        if (command == "quit" || command.rfind("quit ", 0) == 0) {
            if (command.size() > 5) status = std::atoi(command.c_str() + 5);
            std::printf("%s\nok %s\n", saves.stats_line().c_str(), command.c_str());
            std::fflush(stdout);
            break;
        }
        std::printf("%s %s\n", run(command) ? "ok" : "failed", command.c_str());
        std::fflush(stdout);
    }
    close_window();
    if (display != nullptr) XCloseDisplay(display);
    return status;
}
