// A stand-in for the game: it owns a top-level window with the game's title
// and rewrites the two save files in its working directory on command.
//
// Commands come on standard input, one per line; each is answered with
// "ok <command>" on standard output once it is done ("error <command>" when it
// is unknown or fails). "ready" is printed once the window exists.
//   save [bytes]      rewrite BALDUR.gam, then BALDUR.SAV (optionally that big)
//   save-sav [bytes]  rewrite BALDUR.SAV only
//   save-gam          rewrite BALDUR.gam only
//   hold / release    keep BALDUR.SAV open without sharing / close it again;
//                     saves while it is held write through that handle
//   close / open      destroy the window / create it again
//   quit              destroy the window and exit (also at end of input)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char game_title[] = "Baldur's Gate II - Enhanced Edition";
const char window_class[] = "QuillwardStandinGame";
constexpr UINT command_message = WM_APP + 1;

HWND window = nullptr;
HANDLE held_save = INVALID_HANDLE_VALUE;
unsigned save_counter = 0;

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
    if (starts_with_word(line, "save")) {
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

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);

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

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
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
