// The game's process by its program's name, for where no window names it.
// Windows always has a window list, so the tool looks here only through
// `process_runs_program`; both are the system's own word.
// clang-format off
#include "platform/win32/win32_platform.h"  // <windows.h>, which the next needs first
#include <tlhelp32.h>
// clang-format on

namespace quillward::win32 {
namespace {

// A program's file name (without its folder) against `programs`, letters
// compared without case; names beyond ASCII must match exactly.
bool one_of(const wchar_t* file, std::span<const char* const> programs) {
    for (const wchar_t* at = file; *at != L'\0'; ++at)
        if (*at == L'\\' || *at == L'/') file = at + 1;
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (const char* program : programs) {
        std::size_t i = 0;
        while (program[i] != '\0' && file[i] != L'\0' &&
               lower(static_cast<unsigned char>(program[i])) ==
                   lower(static_cast<unsigned>(file[i])))
            ++i;
        if (program[i] == '\0' && file[i] == L'\0') return true;
    }
    return false;
}

}  // namespace

std::uint32_t win32_platform::find_game_process(std::span<const char* const> programs) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId() && one_of(entry.szExeFile, programs))
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

bool win32_platform::process_runs_program(std::uint32_t id, std::span<const char* const> programs) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    wchar_t image[MAX_PATH * 2];
    DWORD length = sizeof image / sizeof image[0];
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                      QueryFullProcessImageNameW(process, 0, image, &length) &&
                      one_of(image, programs);
    CloseHandle(process);
    return runs;
}

}  // namespace quillward::win32
