// The game's window among the top-level windows that bear its title.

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

bool win32_platform::find_window(const char* title) { return find_game_window(title).found; }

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
        if (owner != window_owner_) {
            if (window_owner_process_ != nullptr) CloseHandle(window_owner_process_);
            window_owner_ = owner;
            window_owner_process_ = owner != 0 ? OpenProcess(SYNCHRONIZE, FALSE, owner) : nullptr;
        }
        return {.found = true, .owner = static_cast<std::uint32_t>(owner)};
    }
    return {};
}

}  // namespace quillward::win32
