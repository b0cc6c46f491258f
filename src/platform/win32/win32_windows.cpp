// The game's window among the top-level windows that bear its title, and
// the process that made it.

#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

// The window classes of the file managers that title a window after the
// folder it shows, as the game's folder under Documents is titled: Explorer's
// folder windows, and Wine's `winefile` and `explorer`.
constexpr const char* file_manager_classes[] = {
    "CabinetWClass",
    "ExploreWClass",
    "WFS_Frame",
    "ExplorerWClass",
};

bool is_file_manager(HWND window) {
    char name[64] = {};
    if (GetClassNameA(window, name, sizeof name) == 0) return false;
    for (const char* known : file_manager_classes)
        if (lstrcmpiA(name, known) == 0) return true;
    return false;
}

// Enough for every window of that title a desktop may hold; a bound on the
// walk should windows come and go under it.
constexpr int most_windows_looked_at = 64;

}  // namespace

platform::game_window win32_platform::find_game_window(const char* title) {
    // FindWindowExA compares titles as FindWindowA does, and goes on from
    // the window found before.
    HWND window = nullptr;
    for (int i = 0; i < most_windows_looked_at; ++i) {
        window = FindWindowExA(nullptr, window, nullptr, title);
        if (window == nullptr) break;
        if (window == game_window_) return {.found = true, .owner = window_owner_};
        if (window == file_manager_window_) continue;
        if (is_file_manager(window)) {
            file_manager_window_ = window;
            continue;
        }
        game_window_ = window;
        DWORD owner = 0;
        if (GetWindowThreadProcessId(window, &owner) == 0) owner = 0;
        window_owner_ = owner;
        return {.found = true, .owner = static_cast<std::uint32_t>(owner)};
    }
    return {};
}

namespace {

HANDLE process_of(platform::owner_token owner) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(owner));
}

}  // namespace

std::optional<platform::owner_token> win32_platform::hold_owner(std::uint32_t id) {
    // A process handle keeps the process's object, and with it its end, for
    // as long as it is open; its id may go to another process once it ends.
    // Where waiting on it is refused (a process of another user's, say), its
    // exit code still tells.
    if (id == 0) return std::nullopt;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return std::nullopt;
    return static_cast<owner_token>(reinterpret_cast<std::uintptr_t>(process));
}

bool win32_platform::held_owner_running(owner_token owner) {
    const HANDLE process = process_of(owner);
    switch (WaitForSingleObject(process, 0)) {
        case WAIT_TIMEOUT:
            return true;
        case WAIT_OBJECT_0:
            return false;
        default:
            break;
    }
    // No right to wait: the exit code says whether it still runs (a process
    // that ends with the code STILL_ACTIVE itself is taken to run on).
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return true;
    return code == STILL_ACTIVE;
}

void win32_platform::release_owner(owner_token owner) { CloseHandle(process_of(owner)); }

}  // namespace quillward::win32
