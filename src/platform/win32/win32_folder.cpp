// The tool's own folder as the working directory, where Windows could not
// make it so at start.
#include "platform/win32/win32_folder.h"

#include "platform/win32/win32_text.h"

namespace quillward::win32 {
namespace {

// Long enough for any path the system takes (32,767 characters).
constexpr DWORD longest_path = 32768;

bool same_folder(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

void enter_tool_folder() {
    // On the heap: 64 KiB of zeros in the executable otherwise, which the
    // toolchain stores in its data rather than leaving them to the loader.
    const wide_text buffer(longest_path);
    wchar_t* const executable = buffer.get();
    if (executable == nullptr) return;
    const DWORD length = GetModuleFileNameW(nullptr, executable, longest_path);
    if (length == 0 || length >= longest_path) return;
    wchar_t* last_separator = nullptr;
    for (wchar_t* at = executable; *at != L'\0'; ++at)
        if (*at == L'\\') last_separator = at;
    if (last_separator == nullptr) return;
    *last_separator = L'\0';  // the folder, without its closing separator
    const auto folder_length = static_cast<DWORD>(last_separator - executable);
    // A folder that could have been the working directory: the player chose
    // where to start the tool.
    if (folder_length + 1 < MAX_PATH - 1) return;
    wchar_t current[MAX_PATH + 1];
    const DWORD current_length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    if (current_length > 0 && current_length <= MAX_PATH && same_folder(current, executable))
        return;
    // Where long paths are enabled the folder itself will do; else its short
    // (8.3) form, where the volume keeps short names.
    if (SetCurrentDirectoryW(executable)) return;
    wchar_t short_form[MAX_PATH];
    const DWORD short_length = GetShortPathNameW(executable, short_form, MAX_PATH);
    if (short_length > 0 && short_length < MAX_PATH) SetCurrentDirectoryW(short_form);
}

}  // namespace quillward::win32
