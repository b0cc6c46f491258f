// A folder held by handle: the tool's staging folders are made, filled,
// checked, published and removed in the folder they began in, whatever
// becomes of the working directory's path meanwhile. Windows resolves a name
// only by a path, so each operation asks the system where the held folder is
// now (its final path) and works there with the wide calls; the handle
// shares everything, so it never stands in the way of the game or of the
// folder's move or removal.
#include <cstring>

#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

HANDLE native(handle h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }

file_result held_result_of(DWORD error) {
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

// A wide path on the process heap, freed with it: the runtime keeps no
// standard strings (their error paths would pull in the library's own).
class wide_path {
public:
    explicit wide_path(std::size_t capacity)
        : text_(static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t)))),
          capacity_(text_ != nullptr ? capacity : 0) {
        if (text_ != nullptr) text_[0] = L'\0';
    }
    ~wide_path() {
        if (text_ != nullptr) HeapFree(GetProcessHeap(), 0, text_);
    }
    wide_path(wide_path&& other) noexcept : text_(other.text_), capacity_(other.capacity_) {
        other.text_ = nullptr;
        other.capacity_ = 0;
    }
    wide_path(const wide_path&) = delete;
    wide_path& operator=(const wide_path&) = delete;

    wchar_t* data() { return text_; }
    std::size_t capacity() const { return capacity_; }
    /// The path, or an empty one when it could not be made: a name that
    /// reaches nothing, so the call fails as a path not found.
    const wchar_t* c_str() const { return text_ != nullptr ? text_ : L""; }

private:
    wchar_t* text_;
    std::size_t capacity_;
};

// `name` in the held folder, by the folder's final path now. Where the
// system cannot tell that path, `name` alone, reached from the working
// directory as every other path is: what the tool did before it held the
// folder. Names are in the code page the other members take.
wide_path path_in(handle folder, const char* name) {
    const int name_length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    constexpr DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const HANDLE held = native(folder);
    const DWORD need = held != nullptr ? GetFinalPathNameByHandleW(held, nullptr, 0, flags) : 0;
    wide_path path(static_cast<std::size_t>(need) + 1 + static_cast<std::size_t>(name_length));
    if (path.capacity() == 0 || name_length <= 0) return path;
    std::size_t at = 0;
    if (need > 0) {
        const DWORD got = GetFinalPathNameByHandleW(held, path.data(), need, flags);
        if (got > 0 && got < need) {
            at = got;
            if (path.data()[at - 1] != L'\\') path.data()[at++] = L'\\';
        }
    }
    MultiByteToWideChar(CP_ACP, 0, name, -1, path.data() + at, name_length);
    return path;
}

// A path from the working directory, as the calls by path reach it.
wide_path widen(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    wide_path out(length > 0 ? static_cast<std::size_t>(length) : 1);
    if (length > 0 && out.capacity() > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), length);
    return out;
}

// As the copy by path does (win32_files.cpp): Wine removes a file whose
// delete was asked for while another program held it once that program
// closes it, so there the copy does not share delete.
bool under_wine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

file_result copy_bytes(HANDLE in, HANDLE out) {
    constexpr DWORD chunk = 256 * 1024;
    char* const buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, chunk));
    if (buffer == nullptr) return file_result::failed;
    file_result result = file_result::done;
    for (;;) {
        if (end_under_way()) {
            result = file_result::ended;
            break;
        }
        DWORD got = 0;
        if (!ReadFile(in, buffer, chunk, &got, nullptr)) {
            result = held_result_of(GetLastError());
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(out, buffer, got, &put, nullptr)) {
            result = held_result_of(GetLastError());
            break;
        }
        if (put != got) {
            result = file_result::no_room;
            break;
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return result;
}

constexpr int rename_tries = 20;
constexpr DWORD rename_pause_ms = 50;

}  // namespace

handle win32_platform::open_working_folder() {
    const HANDLE folder = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return handle::null;
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(folder));
}

void win32_platform::close_folder(handle folder) {
    if (folder != handle::null) CloseHandle(native(folder));
}

file_result win32_platform::make_directory_in(handle folder, const char* name) {
    if (CreateDirectoryW(path_in(folder, name).c_str(), nullptr)) return file_result::done;
    return held_result_of(GetLastError());
}

bool win32_platform::is_directory_in(handle folder, const char* name) {
    const DWORD attributes = GetFileAttributesW(path_in(folder, name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool win32_platform::remove_directory_in(handle folder, const char* name) {
    return RemoveDirectoryW(path_in(folder, name).c_str()) != FALSE;
}

bool win32_platform::remove_file_in(handle folder, const char* path) {
    const wide_path file = path_in(folder, path);
    if (DeleteFileW(file.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    // A read-only copy (of a read-only save) is removed too: it is the tool's.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(file.c_str()) != FALSE;
}

file_result win32_platform::copy_new_file_into(const char* existing, handle folder,
                                               const char* new_name) {
    const DWORD sharing =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (under_wine() ? 0 : FILE_SHARE_DELETE);
    const HANDLE in = CreateFileW(widen(existing).c_str(), GENERIC_READ, sharing, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        // Reading refused is the save's own cause, not the folder's.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? file_result::unreadable : held_result_of(error);
    }
    BY_HANDLE_FILE_INFORMATION source{};
    if (!GetFileInformationByHandle(in, &source) ||
        (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(in);
        return file_result::missing;
    }
    const wide_path target = path_in(folder, new_name);
    const HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        return held_result_of(error);
    }
    file_result copied = copy_bytes(in, out);
    CloseHandle(in);  // held no longer than the reading
    if (copied == file_result::done && !SetFileTime(out, nullptr, nullptr, &source.ftLastWriteTime))
        copied = held_result_of(GetLastError());
    if (copied == file_result::done && !FlushFileBuffers(out))
        copied = held_result_of(GetLastError());
    CloseHandle(out);
    if (copied == file_result::done && (source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    if (copied != file_result::done) DeleteFileW(target.c_str());
    return copied;
}

handle win32_platform::open_file_in(handle folder, const char* path) {
    const HANDLE file = CreateFileW(path_in(folder, path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return handle::null;
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(file));
}

file_result win32_platform::rename_folder_in(handle folder, const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when anything has
    // the name. Both paths are resolved once, so the two names stand in the
    // same folder.
    const wide_path source = path_in(folder, from);
    const wide_path target = path_in(folder, to);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), 0)) return file_result::done;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || attempt == rename_tries || end_under_way()) return held_result_of(error);
        Sleep(rename_pause_ms);
    }
}

bool win32_platform::set_hidden_in(handle folder, const char* name, bool hidden) {
    const wide_path path = path_in(folder, name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                                : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    if (wanted != attributes && !SetFileAttributesW(path.c_str(), wanted)) return false;
    // Wine shows every name that begins with a dot as hidden, whatever its
    // attributes say: there the call that took the mark away is the only
    // word on it, and the name the folder takes next shows it unhidden.
    const char* last = std::strrchr(name, '\\');
    if (!hidden && under_wine() && (last != nullptr ? last[1] : name[0]) == '.') return true;
    const DWORD now = GetFileAttributesW(path.c_str());
    return now != INVALID_FILE_ATTRIBUTES && ((now & FILE_ATTRIBUTE_HIDDEN) != 0) == hidden;
}

}  // namespace quillward::win32
