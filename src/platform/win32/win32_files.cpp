// Files: presence, readings, folders, copies into the tool's own staging
// folder, and the rename that publishes it; the save folder and the folders
// beside it. Every path goes through the wide calls (win32_text.h).
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace quillward::win32 {
namespace {

// How long a publishing rename is tried again while another program (a
// scanner, an indexer, a cloud client) holds a file inside the folder.
constexpr int rename_tries = 20;
constexpr DWORD rename_pause_ms = 50;

}  // namespace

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

namespace {

// One buffer for every copy, taken at the first: the tool copies on one
// thread only. (A static array of this size would be stored in the
// executable.)
constexpr DWORD copy_chunk = 256 * 1024;
char* copy_buffer_once() {
    static char* const buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, copy_chunk));
    return buffer;
}

}  // namespace

file_result copy_contents(HANDLE in, HANDLE out) {
    char* const buffer = copy_buffer_once();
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

file_result open_save_source(const char* path, HANDLE& in, BY_HANDLE_FILE_INFORMATION& source) {
    const wide_path source_path(path);
    if (source_path.get() == nullptr) return file_result::missing;
    const DWORD sharing =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (running_under_wine() ? 0 : FILE_SHARE_DELETE);
    in = CreateFileW(source_path.get(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        // Reading refused (the file's permissions, or a delete of it still
        // pending) is the save's own cause, not the folder's; a sharing
        // violation stays `busy`.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? file_result::unreadable : result_of(error);
    }
    if (!GetFileInformationByHandle(in, &source) ||
        (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(in);
        in = INVALID_HANDLE_VALUE;
        return file_result::missing;
    }
    return file_result::done;
}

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

stream win32_platform::open_for_reading(const char* path) {
    const wide_path wide(path);
    if (wide.get() == nullptr) return stream::null;
    return static_cast<stream>(reinterpret_cast<std::uintptr_t>(_wfopen(wide.get(), L"r")));
}

void win32_platform::close_stream(stream s) {
    if (s != stream::null) std::fclose(reinterpret_cast<FILE*>(static_cast<std::uintptr_t>(s)));
}

bool win32_platform::file_modification_time(const char* path, std::int64_t& seconds) {
    // The file system's own time, in UTC whatever the TZ variable says (the
    // C runtime's _stat shifts it with TZ), for files of any size.
    const wide_path wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (wide.get() == nullptr || !GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data))
        return false;
    constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
    const std::int64_t since_1970 = nanoseconds_since_1970(data.ftLastWriteTime);
    // Whole seconds, rounded down for times before 1970 too.
    seconds =
        since_1970 / nanoseconds_per_second - (since_1970 % nanoseconds_per_second < 0 ? 1 : 0);
    return true;
}

file_state win32_platform::examine_file(const char* path) {
    const wide_path wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (wide.get() == nullptr) return file_state{};  // no UTF-8 names no file
    if (!GetFileAttributesExW(wide.get(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file_state{};
        return file_state{.unknown = true, .error = error, .denied = error == ERROR_ACCESS_DENIED};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return file_state{};
    file_state state;
    state.present = true;
    state.write_time = nanoseconds_since_1970(data.ftLastWriteTime);
    state.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return state;
}

file_result win32_platform::make_directory(const char* path) {
    const wide_path wide(path);
    if (wide.get() == nullptr) return file_result::failed;
    if (CreateDirectoryW(wide.get(), nullptr)) return file_result::done;
    return result_of(GetLastError());
}

bool win32_platform::is_directory(const char* path) {
    const wide_path wide(path);
    const DWORD attributes =
        wide.get() != nullptr ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool win32_platform::remove_directory(const char* path) {
    const wide_path wide(path);
    return wide.get() != nullptr && RemoveDirectoryW(wide.get()) != FALSE;
}

bool win32_platform::remove_file(const char* path) {
    const wide_path wide(path);
    if (wide.get() == nullptr) return true;  // no UTF-8 names no file
    if (DeleteFileW(wide.get())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    // A read-only copy (of a read-only save) is removed too: it is the tool's.
    SetFileAttributesW(wide.get(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(wide.get()) != FALSE;
}

file_result win32_platform::copy_new_file(const char* existing, const char* new_name) {
    const wide_path copy_path(new_name);
    HANDLE in = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION source{};
    if (const file_result opened = open_save_source(existing, in, source);
        opened != file_result::done)
        return opened;
    if (copy_path.get() == nullptr) {
        CloseHandle(in);
        return file_result::failed;
    }
    const HANDLE out = CreateFileW(copy_path.get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
        SetFileAttributesW(copy_path.get(), FILE_ATTRIBUTE_READONLY);
    if (copied != file_result::done) DeleteFileW(copy_path.get());
    return copied;
}

handle win32_platform::open_file(const char* path) {
    const wide_path wide(path);
    if (wide.get() == nullptr) return handle::null;
    const HANDLE file = CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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
    const wide_path old_name(from);
    const wide_path new_name(to);
    if (old_name.get() == nullptr) return file_result::missing;
    if (new_name.get() == nullptr) return file_result::failed;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(old_name.get(), new_name.get(), 0)) return file_result::done;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || attempt == rename_tries || end_under_way()) return result_of(error);
        Sleep(rename_pause_ms);
    }
}

std::optional<std::uint64_t> win32_platform::free_disk_space(const char* folder) {
    const wide_path wide(folder);
    ULARGE_INTEGER available{};
    if (wide.get() == nullptr || !GetDiskFreeSpaceExW(wide.get(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

bool win32_platform::follow_save_folder() {
    // Relative names are resolved by the working directory's path, so once
    // the folder is removed (or moved aside) and made anew under its name
    // they reach the new one's files by themselves (under Wine, where the
    // tool's hold on its working directory stands in nobody's way; Windows
    // refuses to remove or rename a process's working directory). Only the
    // folder's identity tells that it is another folder now.
    //
    // Asking a folder's identity takes an open and, under Wine, a dozen
    // round trips to its server; the folder's times cost none. So the
    // identity is asked only once they have moved: a folder made anew has
    // times of its own (made then, and written as it is filled). One made
    // and written within the very ticks the old one was would go unsaid;
    // under Wine the tool's names reach it all the same.
    if (!start_folder_ || !start_folder_opened_) return false;
    const std::optional<folder_times> times = times_of(start_folder_opened_.get());
    if (!times) return false;
    if (start_identity_known_ && *times == start_times_) return false;
    folder_identity named;
    if (!identity_of(start_folder_opened_.get(), named)) return false;
    start_times_ = *times;
    if (start_identity_known_ && named == start_identity_) return false;
    // The process's own working directory held, from now on, is the new one.
    if (!SetCurrentDirectoryW(start_folder_.get())) return false;
    const bool replaced = start_identity_known_;
    start_identity_ = named;
    start_identity_known_ = true;
    return replaced;
}

void win32_platform::remember_start_folder() {
    start_folder_ = current_directory();
    if (!start_folder_) return;
    // Its long form, where it needs one, made once: the looks of every cycle
    // allocate nothing.
    const wide_path opened(start_folder_.get());
    if (opened.get() != nullptr) start_folder_opened_ = copy_of(opened.get());
    if (!start_folder_opened_) return;
    // The times before the identity: a change between the two is looked at
    // again.
    const std::optional<folder_times> times = times_of(start_folder_opened_.get());
    start_identity_known_ = times && identity_of(start_folder_opened_.get(), start_identity_);
    if (start_identity_known_) start_times_ = *times;
}

std::optional<win32_platform::folder_times> win32_platform::times_of(const wchar_t* folder) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(folder, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    return folder_times{nanoseconds_since_1970(data.ftCreationTime),
                        nanoseconds_since_1970(data.ftLastWriteTime)};
}

bool win32_platform::identity_of(const wchar_t* folder, folder_identity& identity) {
    // Opened only to be told apart: shared every way, so that it stands in no
    // other program's way, and closed at once.
    const HANDLE opened = CreateFileW(folder, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool told = GetFileInformationByHandle(opened, &information) != FALSE &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(opened);
    if (!told) return false;
    identity = {
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

namespace {

// `prefix`, `*` after `folder` ("" or "..\\"), as a search pattern in
// `pattern`; false when it does not fit.
bool search_pattern(std::span<char> pattern, const char* folder, const char* prefix) {
    const int length = std::snprintf(pattern.data(), pattern.size(), "%s%s*", folder, prefix);
    return length >= 0 && static_cast<std::size_t>(length) < pattern.size();
}

// Calls `entry` with the UTF-8 name and the attributes of every entry that
// `pattern` finds and whose name begins with `prefix` (the pattern also
// matches short 8.3 names; only the long one counts). A name that is no
// text (half of a UTF-16 pair) has no UTF-8 that would reach it again.
template <typename Entry>
void find_entries(const char* pattern, const char* prefix, Entry&& entry) {
    const wide_path wide(pattern);
    if (wide.get() == nullptr) return;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide.get(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::size_t prefix_length = std::strlen(prefix);
    char name[longest_name_bytes];
    do {
        if (to_utf8(found.cFileName, name) && std::strncmp(name, prefix, prefix_length) == 0)
            entry(static_cast<const char*>(name), found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

void win32_platform::list_entries(const char* prefix,
                                  const std::function<void(const char*)>& entry) {
    char pattern[longest_name_bytes + 4];
    if (!search_pattern(pattern, "", prefix)) return;
    find_entries(pattern, prefix, [&entry](const char* name, DWORD) { entry(name); });
}

bool win32_platform::start_folder_name(std::span<char> out) {
    const wide_text path = current_directory();
    if (!path) return false;
    wchar_t* const whole = path.get();
    std::size_t start = 0;
    for (std::size_t i = 0; whole[i] != L'\0'; ++i)
        if (whole[i] == L'\\' || whole[i] == L'/') start = i + 1;
    // The name as the volume keeps it: the working directory may have been
    // entered in other letter case (typed at a prompt, in a shortcut) or by
    // its short form (a folder too deep for it), and the rotation's other
    // folders are listed by their own names. Where the folder cannot be
    // looked up, the path's last part; so too where that holds a wildcard
    // (which no name on Windows holds), which the lookup would take for a
    // pattern matching another folder.
    const wchar_t* name = whole + start;
    WIN32_FIND_DATAW found{};
    bool looked_up = false;
    if (*name != L'\0' && std::wcspbrk(name, L"?*<>\"") == nullptr) {
        const wide_path lookup(whole);
        const HANDLE search =
            lookup.get() != nullptr ? FindFirstFileW(lookup.get(), &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            looked_up = true;
        }
    }
    if (looked_up) name = found.cFileName;
    return *name != L'\0' && to_utf8(name, out);
}

void win32_platform::list_parent_folders(const char* prefix,
                                         const std::function<void(const char*)>& entry) {
    char pattern[longest_name_bytes + 8];
    if (!search_pattern(pattern, "..\\", prefix)) return;
    find_entries(pattern, prefix, [&entry](const char* name, DWORD attributes) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            entry(name);
    });
}

std::optional<std::int64_t> win32_platform::parent_folder_write_time() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const wide_path parent("..");
    if (parent.get() == nullptr ||
        !GetFileAttributesExW(parent.get(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return nanoseconds_since_1970(data.ftLastWriteTime);
}

void win32_platform::set_hidden(const char* path, bool hidden) {
    const wide_path wide(path);
    if (wide.get() == nullptr) return;
    const DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(wide.get(), hidden
                                       ? attributes | FILE_ATTRIBUTE_HIDDEN
                                       : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

std::uint32_t win32_platform::process_id() { return GetCurrentProcessId(); }

bool win32_platform::process_running(std::uint32_t id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace quillward::win32
