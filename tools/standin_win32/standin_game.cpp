// A stand-in for the game: it owns a top-level window with the game's title
// and rewrites the two save files in its working directory on command.
//
// Commands come on standard input, one per line; each is answered with
// "ok <command>" on standard output once it is done ("error <command>" when it
// is unknown or fails). "ready" is printed once the window exists.
//   save [bytes]      rewrite BALDUR.gam, then BALDUR.SAV (optionally that big)
//   save key=value... a save the way real games make them: in pieces, in
//                     either order, held without sharing, through a rename,
//                     after emptying the slot (tools/common/stand_in_saves.h);
//                     it never retries and counts each step that failed
//   save format=1 ... the same in the game's own file formats
//   save slots=N [clear=1] ...  the save into the next of N quick-save slot
//                     folders in turn, this one first, then the slot's picture
//                     (tools/common/stand_in_rotation.h)
//   stats             print "stats opens=.. writes=.. replaces=.. deletes=..
//                     sharing=.. saves=.. completed=.. lost=.. changed=..
//                     unreadable=.. checked=..", the failed steps of those
//                     saves and the checks of the live files after each
//                     (also printed at quit)
//   save-sav [bytes]  rewrite BALDUR.SAV only
//   save-gam          rewrite BALDUR.gam only
//   hold / release    keep BALDUR.SAV open without sharing / close it again;
//                     saves while it is held write through that handle
//   close / open      destroy the window / create it again
//   quit              destroy the window and exit (also at end of input)
//
// With "--manifest PATH" every complete version of a save file, each save's
// start and end and each failed step is appended to PATH as a line.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stand_in_rotation.h"
#include "stand_in_saves.h"

namespace {

const char game_title[] = "Baldur's Gate II - Enhanced Edition";
const char window_class[] = "QuillwardStandinGame";
constexpr UINT command_message = WM_APP + 1;

HWND window = nullptr;
HANDLE held_save = INVALID_HANDLE_VALUE;
unsigned save_counter = 0;

// The files as a game touches them: share modes as the C runtime's fopen
// gives them (read and write), or none at all while held. Its own reads back
// share everything, so they never stand in anybody's way.
class win32_files final : public standin::file_operations {
public:
    bool open(const char* name, bool hold, bool in_place) override {
        const DWORD share = hold ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        file_ = CreateFileA(name, GENERIC_WRITE, share, nullptr,
                            in_place ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return outcome(file_ != INVALID_HANDLE_VALUE);
    }
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!outcome(WriteFile(file_, data, chunk, &written, nullptr) && written > 0)) {
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }
    bool seek(std::uint64_t offset) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return outcome(SetFilePointerEx(file_, to, nullptr, FILE_BEGIN));
    }
    bool cut() override { return outcome(SetEndOfFile(file_)); }
    bool close() override {
        const bool ok = outcome(CloseHandle(file_));
        file_ = INVALID_HANDLE_VALUE;
        return ok;
    }
    bool file_time(const char* name, std::uint64_t& stamp) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return false;
        stamp = ticks(data.ftLastWriteTime);
        return true;
    }
    bool set_time(std::uint64_t stamp) override {
        const FILETIME time = file_time_of(stamp);
        return outcome(SetFileTime(file_, nullptr, nullptr, &time));
    }
    bool touch(const char* name) override {
        HANDLE file = CreateFileA(name, FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!outcome(file != INVALID_HANDLE_VALUE)) return false;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const bool ok = outcome(SetFileTime(file, nullptr, nullptr, &now));
        CloseHandle(file);
        return ok;
    }
    standin::read_outcome read_all(const char* name, std::string& content) override {
        HANDLE file =
            CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? standin::read_outcome::missing
                       : standin::read_outcome::failed;
        }
        content.clear();
        char buffer[65536];
        DWORD got = 0;
        bool ok = true;
        while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
            content.append(buffer, got);
        }
        CloseHandle(file);
        return ok ? standin::read_outcome::read : standin::read_outcome::failed;
    }
    bool remove(const char* name) override {
        if (DeleteFileA(name)) return true;
        error_ = GetLastError();
        return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND;
    }
    bool replace(const char* from, const char* to) override {
        return outcome(MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING));
    }
    // Access denied in a folder of the game's own comes from another
    // program's handle too (a replace or delete of a file open elsewhere).
    bool sharing_violation() override {
        return error_ == ERROR_SHARING_VIOLATION || error_ == ERROR_LOCK_VIOLATION ||
               error_ == ERROR_ACCESS_DENIED;
    }
    unsigned long last_error() override { return error_; }
    void sleep_ms(unsigned long ms) override { Sleep(ms); }
    std::int64_t now_ms() override {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return static_cast<std::int64_t>((ticks(now) - 116444736000000000ull) / 10000);
    }

private:
    static std::uint64_t ticks(const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }
    static FILETIME file_time_of(std::uint64_t stamp) {
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(stamp & 0xFFFFFFFFu);
        time.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
        return time;
    }
    bool outcome(bool ok) {
        if (!ok) error_ = GetLastError();
        return ok;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

win32_files game_files;
standin::save_writer saves(game_files);

class win32_folders final : public standin::folder_operations {
public:
    bool enter(const char* path) override { return SetCurrentDirectoryA(path) != 0; }
    bool make(const char* path) override {
        return CreateDirectoryA(path, nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    bool remove(const char* path) override { return RemoveDirectoryA(path) != 0; }
};

win32_folders game_folders;
std::string start_folder;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool open_window() {
    if (window != nullptr) return true;
    window = CreateWindowExA(0, window_class, game_title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 320, 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return true;
}

void close_window() {
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

// Writes the whole file: a first line naming the file and the save counter,
// then filler that also depends on the counter, so every save differs.
// While BALDUR.SAV is held, it is rewritten through the handle that holds it,
// as a game that keeps its save open would.
bool write_save_file(const char* name, unsigned long bytes) {
    const bool through_held =
        held_save != INVALID_HANDLE_VALUE && std::strcmp(name, "BALDUR.SAV") == 0;
    HANDLE file = held_save;
    if (through_held) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    } else {
        file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    char chunk[4096];
    int header = std::snprintf(chunk, sizeof chunk, "%s save %u\n", name, save_counter);
    unsigned long offset = 0;
    bool ok = true;
    while (ok && offset < bytes) {
        DWORD length = sizeof chunk;
        if (bytes - offset < length) length = static_cast<DWORD>(bytes - offset);
        for (DWORD i = (offset == 0 ? static_cast<DWORD>(header) : 0); i < length; ++i) {
            chunk[i] = static_cast<char>('a' + (offset + i + save_counter) % 26);
        }
        DWORD written = 0;
        ok = WriteFile(file, chunk, length, &written, nullptr) && written == length;
        offset += length;
    }
    if (through_held) {
        ok = ok && SetEndOfFile(file);
    } else {
        CloseHandle(file);
    }
    return ok;
}

unsigned long size_argument(const char* rest, unsigned long fallback) {
    while (*rest == ' ') ++rest;
    if (*rest == '\0') return fallback;
    return std::strtoul(rest, nullptr, 10);
}

bool starts_with_word(const char* line, const char* word) {
    std::size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == '\0' || line[n] == ' ');
}

// Returns false when the program should end.
bool run_command(const char* line, bool& ok) {
    constexpr unsigned long gam_bytes = 3000;
    constexpr unsigned long sav_bytes = 20000;
    ok = true;
    if (starts_with_word(line, "save") && std::strchr(line, '=') != nullptr) {
        standin::save_options options;
        standin::rotation_options rotation;
        std::string words = line + 4;
        unsigned long counter = save_counter;
        ok = standin::take_rotation_options(words, rotation) &&
             standin::parse_save_options(words.c_str(), options);
        if (ok && rotation.slots > 0) {
            static standin::quick_save_rotation slots(game_files, game_folders, start_folder);
            ok = slots.save(saves, counter, options, rotation);
        } else if (ok) {
            ok = saves.save_all(counter, options);
        }
        save_counter = counter;
    } else if (std::strcmp(line, "stats") == 0) {
        std::fprintf(stdout, "%s\n", saves.stats_line().c_str());
    } else if (starts_with_word(line, "save")) {
        ++save_counter;
        ok = write_save_file("BALDUR.gam", gam_bytes) &&
             write_save_file("BALDUR.SAV", size_argument(line + 4, sav_bytes));
    } else if (starts_with_word(line, "save-sav")) {
        ++save_counter;
        ok = write_save_file("BALDUR.SAV", size_argument(line + 8, sav_bytes));
    } else if (std::strcmp(line, "save-gam") == 0) {
        ++save_counter;
        ok = write_save_file("BALDUR.gam", gam_bytes);
    } else if (std::strcmp(line, "hold") == 0) {
        if (held_save == INVALID_HANDLE_VALUE) {
            held_save = CreateFileA("BALDUR.SAV", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        ok = held_save != INVALID_HANDLE_VALUE;
    } else if (std::strcmp(line, "release") == 0) {
        if (held_save != INVALID_HANDLE_VALUE) CloseHandle(held_save);
        held_save = INVALID_HANDLE_VALUE;
    } else if (std::strcmp(line, "close") == 0) {
        close_window();
    } else if (std::strcmp(line, "open") == 0) {
        ok = open_window();
    } else if (std::strcmp(line, "quit") == 0) {
        std::fprintf(stdout, "%s\n", saves.stats_line().c_str());
        close_window();
        return false;
    } else {
        ok = false;
    }
    return true;
}

DWORD WINAPI read_commands(LPVOID main_thread) {
    const DWORD target = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(main_thread));
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::size_t length = std::strcspn(line, "\r\n");
        line[length] = '\0';
        if (length == 0) continue;
        char* copy = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(copy, line, length + 1);
        PostThreadMessageA(target, command_message, 0, reinterpret_cast<LPARAM>(copy));
    }
    // The driver has gone: end like a quit, so no stand-in outlives its test.
    PostThreadMessageA(target, command_message, 1, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    char here[MAX_PATH];
    const DWORD here_length = GetCurrentDirectoryA(sizeof here, here);
    if (here_length > 0 && here_length < sizeof here) start_folder = here;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--manifest") == 0 && i + 1 < argc) {
            if (!saves.open_manifest(argv[++i])) {
                std::fputs("error manifest\n", stdout);
                return 1;
            }
        } else {
            std::fputs("usage: standin_game [--manifest PATH]\n", stderr);
            return 2;
        }
    }

    WNDCLASSA klass{};
    klass.lpfnWndProc = window_procedure;
    klass.hInstance = GetModuleHandleA(nullptr);
    klass.lpszClassName = window_class;
    if (!RegisterClassA(&klass) || !open_window()) {
        std::fputs("error window\n", stdout);
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    const UINT_PTR me = GetCurrentThreadId();
    HANDLE reader =
        CreateThread(nullptr, 0, read_commands, reinterpret_cast<LPVOID>(me), 0, nullptr);
    if (reader == nullptr) return 1;

    // A tick of the thread's own timer reads the last save's files back
    // once that is due.
    SetTimer(nullptr, 0, 250, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_TIMER) {
            saves.check_if_due();
            continue;
        }
        if (message.hwnd == nullptr && message.message == command_message) {
            if (message.wParam == 1) break;
            char* line = reinterpret_cast<char*>(message.lParam);
            bool ok = true;
            const bool go_on = run_command(line, ok);
            std::fprintf(stdout, "%s %s\n", ok ? "ok" : "error", line);
            std::fflush(stdout);
            std::free(line);
            if (!go_on) break;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    close_window();
    if (held_save != INVALID_HANDLE_VALUE) CloseHandle(held_save);
    return 0;
}
