// Files: presence, readings, folders, copies into the tool's own staging
// folder, and the rename that publishes it.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

file_result result_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return file_result::missing;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return file_result::exists;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return file_result::no_room;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return file_result::no_access;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return file_result::busy;
        default:
            return file_result::failed;
    }
}

// Wine removes a file whose delete was asked for while another program held
// it by name, once that program closes it: if the game has made its next
// save under the name meanwhile, that save is what goes. Under Wine, then,
// the copy does not share delete access, and the game's delete is refused
// for the moment of the read. On Windows the game may delete and replace
// its files at any time.
bool running_under_wine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// One buffer for every copy, taken at the first: the tool copies on one
// thread only. (A static array of this size would be stored in the
// executable.)
constexpr DWORD copy_chunk = 256 * 1024;
char* copy_buffer() {
    static char* const buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, copy_chunk));
    return buffer;
}

// Reads all of `in` into `out`, giving up once an end of the process waits.
file_result copy_contents(HANDLE in, HANDLE out) {
    char* const buffer = copy_buffer();
    if (buffer == nullptr) return file_result::failed;
    for (;;) {
        if (end_under_way()) return file_result::ended;
        DWORD got = 0;
        if (!ReadFile(in, buffer, copy_chunk, &got, nullptr)) return result_of(GetLastError());
        if (got == 0) return file_result::done;
        DWORD put = 0;
        if (!WriteFile(out, buffer, got, &put, nullptr)) return result_of(GetLastError());
        if (put != got) return file_result::no_room;
    }
}

// How long a publishing rename is tried again while another program (a
// scanner, an indexer, a cloud client) holds a file inside the folder.
constexpr int rename_tries = 20;
constexpr DWORD rename_pause_ms = 50;

}  // namespace

stream win32_platform::open_for_reading(const char* path) {
    return static_cast<stream>(reinterpret_cast<std::uintptr_t>(std::fopen(path, "r")));
}

void win32_platform::close_stream(stream s) {
    if (s != stream::null) std::fclose(reinterpret_cast<FILE*>(static_cast<std::uintptr_t>(s)));
}

bool win32_platform::file_modification_time(const char* path, std::int64_t& seconds) {
    // The 64-bit-size form: the plain one fails for files of 2 GiB or more.
    struct _stat64 status {};
    if (_stat64(path, &status) != 0) return false;
    seconds = status.st_mtime;
    return true;
}

file_state win32_platform::examine_file(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file_state{};
        return file_state{.unknown = true, .error = error, .denied = error == ERROR_ACCESS_DENIED};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return file_state{};
    file_state state;
    state.present = true;
    state.write_time = ticks_of(data.ftLastWriteTime);
    state.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return state;
}

file_result win32_platform::make_directory(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return file_result::done;
    return result_of(GetLastError());
}

bool win32_platform::is_directory(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool win32_platform::remove_directory(const char* path) { return RemoveDirectoryA(path) != FALSE; }

bool win32_platform::remove_file(const char* path) {
    if (DeleteFileA(path)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    // A read-only copy (of a read-only save) is removed too: it is the tool's.
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) != FALSE;
}

file_result win32_platform::copy_new_file(const char* existing, const char* new_name) {
    const DWORD sharing =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (running_under_wine() ? 0 : FILE_SHARE_DELETE);
    const HANDLE in = CreateFileA(existing, GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        // Reading refused (the file's permissions, or a delete of it still
        // pending) is the save's own cause, not the folder's; a sharing
        // violation stays `busy`.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? file_result::unreadable : result_of(error);
    }
    BY_HANDLE_FILE_INFORMATION source{};
    if (!GetFileInformationByHandle(in, &source) ||
        (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(in);
        return file_result::missing;
    }
    const HANDLE out = CreateFileA(new_name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        return result_of(error);
    }
    file_result copied = copy_contents(in, out);
    CloseHandle(in);  // held no longer than the reading
    // The copy keeps the source's last-write time, as CopyFileA's does, and
    // reaches the disk before the folder holding it may be published.
    if (copied == file_result::done && !SetFileTime(out, nullptr, nullptr, &source.ftLastWriteTime))
        copied = result_of(GetLastError());
    if (copied == file_result::done && !FlushFileBuffers(out)) copied = result_of(GetLastError());
    CloseHandle(out);
    // A copy of a read-only save is read-only too, as CopyFileA makes it.
    if (copied == file_result::done && (source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesA(new_name, FILE_ATTRIBUTE_READONLY);
    if (copied != file_result::done) DeleteFileA(new_name);
    return copied;
}

handle win32_platform::open_file(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return handle::null;
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(file));
}

std::optional<std::uint64_t> win32_platform::file_size(handle file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(file)), &size) ||
        size.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool win32_platform::read_file_at(handle file, std::uint64_t offset,
                                  std::span<unsigned char> into) {
    const HANDLE native = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(file));
    std::size_t done = 0;
    while (done < into.size()) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t left = into.size() - done;
        const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(native, into.data() + done, want, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

void win32_platform::close_file(handle file) {
    if (file != handle::null)
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(file)));
}

file_result win32_platform::rename_folder(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when anything has
    // the name; a folder is never replaced in any case. Within one volume it
    // is one step in the file system's journal, with nothing to flush.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(from, to, 0)) return file_result::done;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || attempt == rename_tries || end_under_way()) return result_of(error);
        Sleep(rename_pause_ms);
    }
}

std::optional<std::uint64_t> win32_platform::free_disk_space(const char* folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

bool win32_platform::follow_save_folder() {
    // Nothing to follow: the system resolves every relative name through the
    // working directory's path, never through a handle of the tool's (the
    // tool opens nothing of the folder). On Windows the process's own handle
    // on its working directory shares no delete, so the folder cannot be
    // removed or renamed while the tool runs; under Wine it can, and the
    // next name resolved reaches whatever folder has the path by then.
    return false;
}

void win32_platform::list_entries(const char* prefix,
                                  const std::function<void(const char*)>& entry) {
    char pattern[MAX_PATH];
    const int length = std::snprintf(pattern, sizeof pattern, "%s*", prefix);
    if (length < 0 || length >= static_cast<int>(sizeof pattern)) return;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The pattern also matches short 8.3 names; only the long one counts.
        if (std::strncmp(found.cFileName, prefix, std::strlen(prefix)) == 0) entry(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool win32_platform::start_folder_name(std::span<char> out) {
    char path[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    if (length == 0 || length >= sizeof path) return false;
    std::size_t start = length;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    // The name as the volume keeps it: the working directory may have been
    // entered in other letter case (typed at a prompt, in a shortcut) or by
    // its short form (a folder too deep for it), and the rotation's other
    // folders are listed by their own names. Where the folder cannot be
    // looked up, the path's last part; so too where that holds a '?' (a
    // character the ANSI code page cannot spell), which the lookup would
    // take for a wildcard matching another folder.
    WIN32_FIND_DATAA found{};
    const char* name = path + start;
    const HANDLE search =
        std::strpbrk(name, "?*") == nullptr ? FindFirstFileA(path, &found) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        name = found.cFileName;
    }
    const std::size_t name_length = std::strlen(name);
    if (name_length == 0 || name_length >= out.size()) return false;
    std::memcpy(out.data(), name, name_length + 1);
    return true;
}

void win32_platform::list_parent_folders(const char* prefix,
                                         const std::function<void(const char*)>& entry) {
    char pattern[MAX_PATH];
    const int length = std::snprintf(pattern, sizeof pattern, "..\\%s*", prefix);
    if (length < 0 || length >= static_cast<int>(sizeof pattern)) return;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::size_t prefix_length = std::strlen(prefix);
    do {
        const DWORD attributes = found.dwFileAttributes;
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        // A character the ANSI code page cannot spell comes back as '?',
        // which no name on Windows holds: that name would reach nothing.
        if (folder && std::strncmp(found.cFileName, prefix, prefix_length) == 0 &&
            std::strchr(found.cFileName, '?') == nullptr)
            entry(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::optional<std::int64_t> win32_platform::parent_folder_write_time() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA("..", GetFileExInfoStandard, &data)) return std::nullopt;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime)
                                         << 32 |
                                     data.ftLastWriteTime.dwLowDateTime);
}

void win32_platform::set_hidden(const char* path, bool hidden) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path, hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                                    : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

std::uint32_t win32_platform::process_id() { return GetCurrentProcessId(); }

bool win32_platform::process_running(std::uint32_t id) {
    if (id != 0 && id == window_owner_ && window_owner_process_ != nullptr)
        return WaitForSingleObject(window_owner_process_, 0) == WAIT_TIMEOUT;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace quillward::win32
