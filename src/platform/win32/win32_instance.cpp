// One copy of the tool per save folder and rotation: a named mutex, which
// the system drops with the last handle to it, when the process ends however
// it ends.
#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

std::uint64_t fnv1a_upper(const char* text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (; *text != '\0'; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');  // names fold case
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Writes `value` as `digits` hexadecimal digits at `to`; returns the end.
wchar_t* put_hex(wchar_t* to, std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *to++ = L"0123456789abcdef"[(value >> shift) & 0xf];
    return to;
}

// Held for the process's life once the claim is made; never closed.
HANDLE claim = nullptr;

}  // namespace

bool win32_platform::claim_saves(const char* name) {
    if (claim != nullptr || name == nullptr) return true;
    // The saves are told apart by the folder that holds them, by its
    // identity on its volume (whatever path, letter case or short name
    // reached it), and by their name there.
    const HANDLE parent =
        CreateFileW(L"..", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) return true;
    BY_HANDLE_FILE_INFORMATION identity{};
    const BOOL known = GetFileInformationByHandle(parent, &identity);
    CloseHandle(parent);
    if (!known) return true;
    // "Local\Quillward-<volume>-<folder>-<name>", in the session's own
    // namespace.
    static constexpr wchar_t prefix[] = L"Local\\Quillward-";
    constexpr std::size_t prefix_length = sizeof prefix / sizeof prefix[0] - 1;
    wchar_t mutex_name[prefix_length + 8 + 1 + 16 + 1 + 16 + 1] = {};
    for (std::size_t i = 0; i < prefix_length; ++i) mutex_name[i] = prefix[i];
    wchar_t* at = mutex_name + prefix_length;
    at = put_hex(at, identity.dwVolumeSerialNumber, 8);
    *at++ = L'-';
    at = put_hex(at, identity.nFileIndexHigh, 8);
    at = put_hex(at, identity.nFileIndexLow, 8);
    *at++ = L'-';
    at = put_hex(at, fnv1a_upper(name), 16);
    *at = L'\0';
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name);
    // A mutex of that name that this user may not open is another user's
    // copy's.
    if (mutex == nullptr) return GetLastError() != ERROR_ACCESS_DENIED;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    claim = mutex;
    return true;
}

}  // namespace quillward::win32
