// A folder held by handle: the tool's staging folders are made, filled,
// checked, published and removed in the folder they began in, whatever
// becomes of the working directory's path meanwhile. Every name is opened
// relative to the held folder's handle (the object attributes' root
// directory), the one way the system resolves a name without a path: the
// folder may have been moved aside, and another made under its name. The
// handle shares everything, so it never stands in the way of the game, of
// another program, or of the folder's move or removal. The native calls are
// looked up at run time, so the executable imports no more than before.
#include <winternl.h>

#include "platform/win32/win32_platform.h"

namespace quillward::win32 {
namespace {

HANDLE native(handle h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }

using create_file_function = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using status_to_error_function = ULONG(NTAPI*)(NTSTATUS);
using set_information_function = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                  FILE_INFORMATION_CLASS);

using query_attributes_function = NTSTATUS(NTAPI*)(POBJECT_ATTRIBUTES, PFILE_BASIC_INFORMATION);

struct native_calls {
    create_file_function create_file = nullptr;
    query_attributes_function query_attributes = nullptr;
    status_to_error_function status_to_error = nullptr;
    set_information_function set_information = nullptr;
};

// FileRenameInformation: SetFileInformationByHandle refuses a root folder
// for the new name under Wine; the native call takes it.
constexpr FILE_INFORMATION_CLASS rename_information = static_cast<FILE_INFORMATION_CLASS>(10);

const native_calls& calls() {
    static const native_calls found = [] {
        native_calls out;
        if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
            out.create_file = reinterpret_cast<create_file_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtCreateFile")));
            out.status_to_error = reinterpret_cast<status_to_error_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
            out.query_attributes = reinterpret_cast<query_attributes_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryAttributesFile")));
            out.set_information = reinterpret_cast<set_information_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtSetInformationFile")));
        }
        return out;
    }();
    return found;
}

// A name of the tool's (UTF-8, as the other members take it) as wide text in
// a fixed buffer: staging names and the game's file names are short.
struct wide_name {
    wchar_t text[MAX_PATH] = {};
    USHORT bytes = 0;  ///< without the NUL
    bool fits = false;
};

wide_name widen(const char* name) {
    wide_name out;
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out.text, MAX_PATH);
    out.fits = length > 1;
    out.bytes = out.fits ? static_cast<USHORT>((length - 1) * sizeof(wchar_t)) : 0;
    return out;
}

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` relative to the held `folder`; sets the last error on failure.
HANDLE open_in(handle folder, const char* name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options) {
    const native_calls& nt = calls();
    wide_name wide = widen(name);
    if (nt.create_file == nullptr || nt.status_to_error == nullptr || !wide.fits ||
        folder == handle::null) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING object_name{wide.bytes, static_cast<USHORT>(wide.bytes + sizeof(wchar_t)),
                               wide.text};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, native(folder),
                               nullptr);
    IO_STATUS_BLOCK status_block{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS status = nt.create_file(
        &opened, access | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
        share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        SetLastError(nt.status_to_error(status));
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

bool attributes_of(HANDLE file, FILE_BASIC_INFO& info) {
    return GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != FALSE;
}

// Sets or clears `bits` of the attributes of an open file; true when they
// read as asked afterwards.
bool set_attribute_bits(HANDLE file, DWORD bits, bool set) {
    FILE_BASIC_INFO info{};
    if (!attributes_of(file, info)) return false;
    const DWORD wanted = set ? info.FileAttributes | bits : info.FileAttributes & ~bits;
    if (wanted != info.FileAttributes) {
        // Zero times are left as they are; the attributes may not be zero.
        FILE_BASIC_INFO change{};
        change.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) return false;
        if (!attributes_of(file, info)) return false;
    }
    return ((info.FileAttributes & bits) == bits) == set;
}

// Removes an entry opened for delete: gone once the handle closes.
bool remove_opened(HANDLE entry) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    bool removed = SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose);
    if (!removed && GetLastError() == ERROR_ACCESS_DENIED &&
        set_attribute_bits(entry, FILE_ATTRIBUTE_READONLY, false)) {
        // A read-only copy (of a read-only save) is removed too: it is the tool's.
        removed = SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose);
    }
    CloseHandle(entry);
    return removed;
}

constexpr int rename_tries = 20;
constexpr DWORD rename_pause_ms = 50;

}  // namespace

handle win32_platform::open_working_folder() {
    const HANDLE folder =
        CreateFileW(L".", FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return handle::null;
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(folder));
}

void win32_platform::close_folder(handle folder) {
    if (folder != handle::null) CloseHandle(native(folder));
}

file_result win32_platform::make_directory_in(handle folder, const char* name) {
    const HANDLE made =
        open_in(folder, name, FILE_LIST_DIRECTORY, share_all, FILE_CREATE, FILE_DIRECTORY_FILE);
    if (made == INVALID_HANDLE_VALUE) return result_of(GetLastError());
    CloseHandle(made);
    return file_result::done;
}

bool win32_platform::is_directory_in(handle folder, const char* name) {
    // Asked of the name, never of what it leads to: a link or junction named
    // like a staging folder is no folder of the tool's (under Wine, a handle
    // opened on a link tells the attributes of the folder it leads to).
    const native_calls& nt = calls();
    wide_name wide = widen(name);
    if (nt.query_attributes == nullptr || !wide.fits || folder == handle::null) return false;
    UNICODE_STRING object_name{wide.bytes, static_cast<USHORT>(wide.bytes + sizeof(wchar_t)),
                               wide.text};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, native(folder),
                               nullptr);
    FILE_BASIC_INFORMATION info{};
    if (nt.query_attributes(&attributes, &info) < 0) return false;
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool win32_platform::remove_directory_in(handle folder, const char* name) {
    const HANDLE entry = open_in(folder, name, DELETE | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN,
                                 FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    return entry != INVALID_HANDLE_VALUE && remove_opened(entry);
}

bool win32_platform::remove_file_in(handle folder, const char* path) {
    const HANDLE entry =
        open_in(folder, path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (entry == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return remove_opened(entry);
}

file_result win32_platform::copy_new_file_into(const char* existing, handle folder,
                                               const char* new_name) {
    HANDLE in = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION source{};
    if (const file_result opened = open_save_source(existing, in, source);
        opened != file_result::done)
        return opened;
    // Held for delete too, so that a failed copy removes itself by its handle.
    const HANDLE out = open_in(
        folder, new_name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
        FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(in);
        return result_of(error);
    }
    file_result copied = copy_contents(in, out);
    CloseHandle(in);  // held no longer than the reading
    // The copy keeps the source's last-write time and read-only attribute,
    // as the copy by path does, and reaches the disk before its folder may be
    // published.
    if (copied == file_result::done && !SetFileTime(out, nullptr, nullptr, &source.ftLastWriteTime))
        copied = result_of(GetLastError());
    if (copied == file_result::done && !FlushFileBuffers(out)) copied = result_of(GetLastError());
    if (copied == file_result::done && (source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        set_attribute_bits(out, FILE_ATTRIBUTE_READONLY, true);
    if (copied != file_result::done) {
        remove_opened(out);
        return copied;
    }
    CloseHandle(out);
    return copied;
}

handle win32_platform::open_file_in(handle folder, const char* path) {
    const HANDLE file = open_in(folder, path, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN,
                                FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    if (file == INVALID_HANDLE_VALUE) return handle::null;
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(file));
}

file_result win32_platform::rename_folder_in(handle folder, const char* from, const char* to) {
    const wide_name target = widen(to);
    if (!target.fits) return file_result::failed;
    // The new name, relative to the held folder too; never replacing
    // anything. Within one volume it is one step in the file system's
    // journal, with nothing to flush.
    alignas(FILE_RENAME_INFO) unsigned char buffer[sizeof(FILE_RENAME_INFO) + sizeof target.text];
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = native(folder);
    rename->FileNameLength = target.bytes;
    CopyMemory(rename->FileName, target.text, target.bytes + sizeof(wchar_t));
    const DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + target.bytes);
    for (int attempt = 1;; ++attempt) {
        // Retried while another program (a scanner, an indexer) holds a file
        // inside for a moment.
        const HANDLE source = open_in(folder, from, DELETE, share_all, FILE_OPEN,
                                      FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        bool renamed = false;
        DWORD error = GetLastError();
        if (source != INVALID_HANDLE_VALUE) {
            const native_calls& nt = calls();
            IO_STATUS_BLOCK status_block{};
            const NTSTATUS status =
                nt.set_information != nullptr
                    ? nt.set_information(source, &status_block, rename, size, rename_information)
                    : static_cast<NTSTATUS>(0xC0000002L);  // not implemented
            renamed = status >= 0;
            error = nt.status_to_error(status);
            CloseHandle(source);
        }
        if (renamed) return file_result::done;
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || attempt == rename_tries || end_under_way()) return result_of(error);
        Sleep(rename_pause_ms);
    }
}

bool win32_platform::set_hidden_in(handle folder, const char* name, bool hidden) {
    const HANDLE entry = open_in(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 share_all, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (entry == INVALID_HANDLE_VALUE) return false;
    const bool done = set_attribute_bits(entry, FILE_ATTRIBUTE_HIDDEN, hidden);
    CloseHandle(entry);
    return done;
}

}  // namespace quillward::win32
