// Contract tests of the Windows backend's file members, run under Wine by the
// end-to-end suite: the readings, the folders and their publishing rename,
// the copies (what they keep and what they refuse), names in any script and
// paths beyond MAX_PATH, the save folder made anew, what it says of a file a
// window's owner writes, and the hold on that owner. Each check prints "ok"
// or "FAIL"; the exit code is the number of failures.
//
// Usage: backend_files_test FOLDER          (the folder must exist and be empty)
//        backend_files_test --child         (a process that ends after 300 ms)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>

#include "platform/system_platform.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace {

using quillward::file_result;
using quillward::file_state;

// Only check() adds to this, and main returns it once the four groups have run.
int failures = 0;

// Counts a failure without stopping the run, so the checks after it still execute, on whatever
// files the failed step left behind.
void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

// CREATE_ALWAYS empties an existing file first, so the file ends up holding just CONTENT, without
// its terminating zero: "12345" makes 5 bytes. The handle shares nothing, so no other handle may
// have the file open for reading or writing at the time.
void write_file(const char* name, const char* content) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, content, static_cast<DWORD>(std::strlen(content)), &written, nullptr);
    CloseHandle(file);
}

// True only when length and bytes both match, so a longer file that merely starts with CONTENT
// fails. A file that cannot be opened gives false as well. At most 255 bytes are read, so CONTENT
// has to stay shorter than that.
bool holds(const char* name, const char* content) {
    HANDLE file =
        CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[256] = {};
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
    CloseHandle(file);
    return got == std::strlen(content) && std::memcmp(buffer, content, got) == 0;
}

// Files and folders both count, as the checks ask about either.
bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// Asks by name rather than through a handle, so it works while another handle is open on the file.
// The data starts zeroed, which makes a failed query return a zero time instead of stray bytes.
FILETIME write_time_of(const char* name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(name, GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void readings(quillward::platform& os) {
    check(!os.examine_file("missing").present, "a missing file reads as absent");
    CreateDirectoryA("folder", nullptr);
    check(!os.examine_file("folder").present, "a folder reads as absent");
    write_file("BALDUR.SAV", "12345");
    const file_state first = os.examine_file("BALDUR.SAV");
    check(first.present && first.size == 5, "a file reads with its size");
    // One tick later, same size: still another reading.
    HANDLE file = CreateFileA("BALDUR.SAV", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    FILETIME later = write_time_of("BALDUR.SAV");
    later.dwLowDateTime += 1;
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    check(os.examine_file("BALDUR.SAV") != first, "a write time one tick later is another reading");
    // Nanoseconds since 1970, as on every backend: 17 November 2013,
    // 22:49:30 UTC and one tick.
    file = CreateFileA("BALDUR.SAV", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       0, nullptr);
    const ULONGLONG ticks = (1384728570ULL + 11644473600ULL) * 10'000'000ULL + 1;
    const FILETIME known{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(file, nullptr, nullptr, &known);
    CloseHandle(file);
    check(os.examine_file("BALDUR.SAV").write_time == 1384728570LL * 1'000'000'000 + 100,
          "the write time is in nanoseconds since 1970");
    std::int64_t seconds = 0;
    check(os.file_modification_time("BALDUR.SAV", seconds) && seconds == 1384728570,
          "the modification time is in seconds since 1970");
    // Held without sharing by the game: still examined.
    HANDLE held = CreateFileA("BALDUR.SAV", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    check(os.examine_file("BALDUR.SAV").present, "a file held without sharing is examined");
    check(os.copy_new_file("BALDUR.SAV", "folder\\BALDUR.SAV") == file_result::busy,
          "a file held without sharing cannot be copied, and says so");
    CloseHandle(held);
    check(!exists("folder\\BALDUR.SAV"), "the refused copy left nothing");
}

// The steps build on one another: "a file" stays to serve as a taken name in the rename checks,
// and "staged" must survive two refused renames before the third one moves it.
void folders(quillward::platform& os) {
    check(os.make_directory("made") == file_result::done, "a new folder is created");
    check(os.make_directory("made") == file_result::exists, "an existing folder exists");
    write_file("a file", "x");
    check(os.make_directory("a file") == file_result::exists, "a file's name exists");
    check(os.make_directory("nowhere\\child") == file_result::missing,
          "a folder without its parent is missing one");
    write_file("made\\kept", "x");
    check(!os.remove_directory("made") && exists("made\\kept"), "a folder with files stays");
    // The second call finds the file already gone and must still return true: absence counts as
    // removed. This also empties "made" for the next check.
    check(os.remove_file("made\\kept") && os.remove_file("made\\kept"), "a file removed is gone");
    check(os.remove_directory("made") && !exists("made"), "an empty folder is removed");

    // The publishing rename: whole, and never over anything.
    CreateDirectoryA("staged", nullptr);
    // The staged and the earlier backup's contents differ, so a rename that replaced or merged the
    // folders would show in the bytes.
    write_file("staged\\BALDUR.SAV", "staged");
    CreateDirectoryA("taken", nullptr);
    write_file("taken\\BALDUR.SAV", "an earlier backup");
    check(os.rename_folder("staged", "taken") == file_result::exists,
          "a folder's name that is taken is not renamed to");
    check(os.rename_folder("staged", "a file") == file_result::exists,
          "a file's name that is taken is not renamed to");
    check(holds("taken\\BALDUR.SAV", "an earlier backup") && holds("a file", "x"),
          "what had the names is unchanged");
    check(os.rename_folder("staged", "backup") == file_result::done &&
              holds("backup\\BALDUR.SAV", "staged") && !exists("staged"),
          "a folder is renamed whole");
    // Relies on the rename above having moved "staged" away.
    check(os.rename_folder("staged", "other") == file_result::missing,
          "a missing folder is missing");

    os.set_hidden("backup", true);
    check((GetFileAttributesA("backup") & FILE_ATTRIBUTE_HIDDEN) != 0, "a hidden folder is hidden");
    os.set_hidden("backup", false);
    check((GetFileAttributesA("backup") & FILE_ATTRIBUTE_HIDDEN) == 0, "and shown again");
    int listed = 0;
    // Adds 1 only for the exact name, so a listing that skips "backup" gives 0 and one that
    // repeats it gives 2; both fail.
    os.list_entries("bac", [&](const char* name) { listed += std::strcmp(name, "backup") == 0; });
    check(listed == 1, "entries are listed by their prefix");
    check(os.free_disk_space(".").has_value(), "the free space is known");
    check(os.process_running(os.process_id()), "this process runs");
    check(!os.process_running(0xFFFFFFF0u), "a process that is not there does not");
}

void copies(quillward::platform& os) {
    write_file("BALDUR.gam", "game");
    write_file("BALDUR.SAV", "save");
    // Set after the content is written, since CREATE_ALWAYS is refused on a read-only file.
    SetFileAttributesA("BALDUR.gam", FILE_ATTRIBUTE_READONLY);
    os.make_directory("copies");
    // The game keeps writing its save open, sharing reading, as games do.
    HANDLE game = CreateFileA("BALDUR.SAV", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // The open handle has write access, so the copy can open this source only if it shares writing
    // in its turn; sharing reading alone would be a sharing violation. In readings() the holder
    // shares nothing, and there the answer is busy.
    check(os.copy_new_file("BALDUR.gam", "copies\\BALDUR.gam") == file_result::done &&
              os.copy_new_file("BALDUR.SAV", "copies\\BALDUR.SAV") == file_result::done,
          "copies are made while the game holds its save open for writing");
    CloseHandle(game);
    check(holds("copies\\BALDUR.gam", "game") && holds("copies\\BALDUR.SAV", "save"),
          "the copies hold the sources' bytes");
    check((GetFileAttributesA("copies\\BALDUR.gam") & FILE_ATTRIBUTE_READONLY) != 0,
          "a copy of a read-only file is read-only");
    // Taken before BALDUR.SAV is rewritten below, which would move its time on.
    const FILETIME source = write_time_of("BALDUR.SAV");
    const FILETIME copy = write_time_of("copies\\BALDUR.SAV");
    check(CompareFileTime(&source, &copy) == 0, "the copy keeps the source's last-write time");
    write_file("BALDUR.SAV", "another save");
    check(os.copy_new_file("BALDUR.SAV", "copies\\BALDUR.SAV") == file_result::exists &&
              holds("copies\\BALDUR.SAV", "save"),
          "a copy never writes over a file");
    check(os.copy_new_file("missing", "copies\\missing") == file_result::missing &&
              !exists("copies\\missing"),
          "a missing source is missing and leaves nothing");
    // DeleteFile refuses a read-only file, so remove_file has to deal with the attribute that the
    // copy took over from its source.
    check(os.remove_file("copies\\BALDUR.gam") && !exists("copies\\BALDUR.gam"),
          "the tool's read-only copy is removed");
    // Neither the game's files nor their folder are held once a copy is made.
    check(DeleteFileA("BALDUR.SAV") != FALSE, "the game deletes its save after a copy");
}

}  // namespace

// The system cannot say what another program writes here, not even for a
// window and a file this process holds itself: the answer is unknown, and
// asking leaves the file to its writer.
void writers(quillward::platform& os) {
    using writer_state = quillward::platform::writer_state;
    const char* title = "Quillward backend test window";
    HWND window = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    check(window != nullptr && os.find_game_window(title).found, "the test's window is found");
    HANDLE held = CreateFileA("written.SAV", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    check(held != INVALID_HANDLE_VALUE, "a file is held open for writing, unshared");
    check(os.window_owner_writing(title, "written.SAV") == writer_state::unknown,
          "a file its window's owner writes is unknown");
    check(os.window_owner_writing("No such window", "written.SAV") == writer_state::unknown,
          "no window is unknown");
    DWORD written = 0;
    check(WriteFile(held, "x", 1, &written, nullptr) && written == 1,
          "the writer still writes after the question");
    CloseHandle(held);
    check(os.window_owner_writing(title, "written.SAV") == writer_state::unknown,
          "a file nobody holds is unknown too");
    if (window != nullptr) DestroyWindow(window);
    DeleteFileA("written.SAV");

    // A folder window of Explorer's class bearing the title is no game's; a
    // window of another class beside it is, and names this process.
    const char* shown = "Quillward backend test folder";
    WNDCLASSA folder_class{};
    folder_class.lpfnWndProc = DefWindowProcA;
    folder_class.hInstance = GetModuleHandleA(nullptr);
    folder_class.lpszClassName = "CabinetWClass";
    check(RegisterClassA(&folder_class) != 0, "a class named like Explorer's folder windows");
    HWND folder = CreateWindowExA(0, "CabinetWClass", shown, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    check(folder != nullptr && !os.find_game_window(shown).found,
          "a file manager's window with the title is not found");
    HWND game = CreateWindowExA(0, "STATIC", shown, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    const quillward::platform::game_window found = os.find_game_window(shown);
    check(game != nullptr && found.found && found.owner == GetCurrentProcessId(),
          "the other window with the title is found, naming this process");
    check(os.process_running(found.owner), "the window's process runs");
    if (game != nullptr) DestroyWindow(game);
    if (folder != nullptr) DestroyWindow(folder);
}

// The start folder entered in other letter case (as typed at a prompt or in
// a shortcut), or by its short form (as a folder too deep for the working
// directory is): its name is still the one its rotation's folders share.
void entered_otherwise(quillward::platform& os) {
    char short_form[MAX_PATH] = {};
    const DWORD short_length = GetShortPathNameA("000000001-Quick-Save", short_form, MAX_PATH);
    const char* const paths[] = {"000000001-quick-save", "000000001-QUICK-SAVE", short_form};
    for (const char* path : paths) {
        char name[64] = {};
        const bool entered = path[0] != '\0' && SetCurrentDirectoryA(path);
        check(
            entered && os.start_folder_name(name) && std::strcmp(name, "000000001-Quick-Save") == 0,
            path == short_form ? "the folder entered by its short form gives its own name"
                               : "the folder entered in other letter case gives its own name");
        if (entered) SetCurrentDirectoryA("..");
    }
    check(short_length > 0, "the folder has a short form");
}

// The start folder's own name and the folders beside it, from inside a slot
// folder: folders only, by their prefix.
void slots(quillward::platform& os) {
    CreateDirectoryA("000000001-Quick-Save", nullptr);
    CreateDirectoryA("000000001-Quick-Save-2", nullptr);
    write_file("000000001-Quick-Save-3", "a file");
    CreateDirectoryA("000000004-Quick-Save-TOB", nullptr);
    if (!SetCurrentDirectoryA("000000001-Quick-Save")) {
        check(false, "the slot folder is entered");
        return;
    }
    char name[64] = {};
    check(os.start_folder_name(name) && std::strcmp(name, "000000001-Quick-Save") == 0,
          "the start folder's name is its own");
    char small[8] = {};
    check(!os.start_folder_name(small), "a name that does not fit is none");
    int ours = 0, others = 0;
    os.list_parent_folders("000000001-Quick-Save", [&](const char* found) {
        if (std::strcmp(found, "000000001-Quick-Save") == 0 ||
            std::strcmp(found, "000000001-Quick-Save-2") == 0) {
            ++ours;
        } else {
            ++others;
        }
    });
    check(ours == 2 && others == 0, "the folders beside it are listed, no file");
    // The parent's time moves with a folder made in it (set back first, so
    // that a coarse clock cannot hide the move).
    HANDLE parent = CreateFileA("..", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME long_ago{0x10000000, 0x01d00000};
    const bool set_back =
        parent != INVALID_HANDLE_VALUE && SetFileTime(parent, nullptr, nullptr, &long_ago);
    if (parent != INVALID_HANDLE_VALUE) CloseHandle(parent);
    const std::optional<std::int64_t> before = os.parent_folder_write_time();
    check(set_back && before.has_value(), "the parent's time is told");
    CreateDirectoryA("..\\000000001-Quick-Save-4", nullptr);
    check(os.parent_folder_write_time() != before, "a folder made beside moves the parent's time");
    SetCurrentDirectoryA("..");
    entered_otherwise(os);
}

// The game's process held from when its window names it: its end is told by
// the hold, whatever process has its id since.
void owners(quillward::platform& os) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command[MAX_PATH + 16] = {};
    std::swprintf(command, MAX_PATH + 16, L"\"%ls\" --child", self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child) != FALSE;
    check(started, "a child process is started");
    if (!started) return;
    const std::optional<quillward::platform::owner_token> held = os.hold_owner(child.dwProcessId);
    // The hold is the only handle on the child from now on.
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    check(held.has_value() && os.held_owner_running(*held), "a process held runs");
    bool ended = false;
    for (int i = 0; i < 200 && held && !ended; ++i) {
        Sleep(50);
        ended = !os.held_owner_running(*held);
    }
    check(ended, "a process held is told ended once it ends");
    if (held) os.release_owner(*held);
    const std::optional<quillward::platform::owner_token> me = os.hold_owner(os.process_id());
    check(me.has_value() && os.held_owner_running(*me), "this process, held, runs");
    if (me) os.release_owner(*me);
    check(!os.hold_owner(0).has_value() && !os.hold_owner(0xFFFFFFF0u).has_value(),
          "no process of an id is no hold");
}

bool write_wide(const wchar_t* name, const char* content) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, content, static_cast<DWORD>(std::strlen(content)), &written, nullptr);
    CloseHandle(file);
    return true;
}

// The quick-save rotation as the game names it in Russian and in Chinese,
// whatever the ANSI code page: every name comes and goes as UTF-8, and each
// reaches the folder or file of its name.
void names_in_any_script(quillward::platform& os) {
    struct rotation {
        const wchar_t* start;
        const wchar_t* second;
        const char* start_utf8;
        const char* second_utf8;
    };
    const rotation rotations[] = {
        {L"000000001-Быстрое-сохранение", L"000000001-Быстрое-сохранение-2",
         "000000001-Быстрое-сохранение", "000000001-Быстрое-сохранение-2"},
        {L"000000001-快速存档", L"000000001-快速存档-2", "000000001-快速存档",
         "000000001-快速存档-2"},
    };
    for (const rotation& r : rotations) {
        wchar_t second_save[128];
        std::swprintf(second_save, 128, L"%ls\\BALDUR.SAV", r.second);
        CreateDirectoryW(r.start, nullptr);
        CreateDirectoryW(r.second, nullptr);
        write_wide(second_save, "the second slot");
        if (!SetCurrentDirectoryW(r.start)) {
            check(false, "the slot folder named beyond the code page is entered");
            continue;
        }
        char name[128] = {};
        check(os.start_folder_name(name) && std::strcmp(name, r.start_utf8) == 0,
              "the start folder's name is its own, in UTF-8");
        int listed = 0;
        os.list_parent_folders(r.start_utf8, [&](const char* found) {
            listed +=
                std::strcmp(found, r.start_utf8) == 0 || std::strcmp(found, r.second_utf8) == 0;
        });
        check(listed == 2, "both folders of the rotation are listed by their UTF-8 names");
        char save[160], backup[160], backup_save[192];
        std::snprintf(save, sizeof save, "..\\%s\\BALDUR.SAV", r.second_utf8);
        std::snprintf(backup, sizeof backup, "%s-backup", r.start_utf8);
        std::snprintf(backup_save, sizeof backup_save, "%s\\BALDUR.SAV", backup);
        const file_state state = os.examine_file(save);
        check(state.present && state.size == 15,
              "a file of the other slot is examined by its name");
        check(os.make_directory("staged") == file_result::done &&
                  os.copy_new_file(save, "staged\\BALDUR.SAV") == file_result::done &&
                  holds("staged\\BALDUR.SAV", "the second slot"),
              "a file of the other slot is copied by its name");
        check(os.rename_folder("staged", backup) == file_result::done && os.is_directory(backup),
              "a folder is renamed to a name beyond the code page");
        int entries = 0;
        os.list_entries(r.start_utf8,
                        [&](const char* found) { entries += std::strcmp(found, backup) == 0; });
        check(entries == 1, "entries are listed by their UTF-8 names");
        check(
            os.remove_file(backup_save) && os.remove_directory(backup) && !os.is_directory(backup),
            "the folder and its file are removed by their names");
        SetCurrentDirectoryW(L"..");
    }
    check(!os.examine_file("\xff\xfe").present && os.make_directory("\xff") != file_result::done,
          "a path that is no UTF-8 names nothing");
}

// Paths longer than MAX_PATH: whole ones take the long form, any other stays
// as given.
void long_form_rule() {
    using quillward::win32::wide_path;
    const wide_path plain("BALDUR.SAV");
    check(plain.get() != nullptr && std::wcscmp(plain.get(), L"BALDUR.SAV") == 0,
          "a short path stays as it is given");
    char deep[400] = "Z:\\";
    while (std::strlen(deep) < 300) std::strcat(deep, "folder_of_a_long_path\\");
    std::strcat(deep, "BALDUR.SAV");
    const wide_path long_one(deep);
    check(long_one.get() != nullptr && std::wcsncmp(long_one.get(), L"\\\\?\\Z:\\", 7) == 0,
          "a long path takes the \\\\?\\ form");
    char on_share[420], with_up[420];
    std::snprintf(on_share, sizeof on_share, "\\\\server\\share\\%s", deep + 3);
    std::snprintf(with_up, sizeof with_up, "Z:\\a\\..\\%s", deep + 3);
    const wide_path share(on_share);
    check(share.get() != nullptr &&
              std::wcsncmp(share.get(), L"\\\\?\\UNC\\server\\share\\", 20) == 0,
          "a long path on a share takes the \\\\?\\UNC\\ form");
    const wide_path up(with_up);
    check(up.get() != nullptr && std::wcsstr(up.get(), L"\\..\\") == nullptr,
          "a long path is normalized before it takes the long form");
}

// A save folder deeper than MAX_PATH: the tool's members reach it and the
// folders beside it.
void long_paths(quillward::platform& os) {
    wchar_t here[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, here);
    wchar_t deep[600] = {};
    std::swprintf(deep, 600, L"\\\\?\\%ls", here);
    while (std::wcslen(deep) < 320) {
        std::wcscat(deep, L"\\folder_of_a_long_synced_documents_path");
        CreateDirectoryW(deep, nullptr);
    }
    wchar_t path[700];
    std::swprintf(path, 700, L"%ls\\000000001-Quick-Save-2", deep);
    CreateDirectoryW(path, nullptr);
    std::wcscat(path, L"\\BALDUR.SAV");
    write_wide(path, "deep");
    std::wcscat(deep, L"\\000000001-Quick-Save");
    CreateDirectoryW(deep, nullptr);
    if (!SetCurrentDirectoryW(deep)) {
        check(false, "the deep folder is the working directory");
        return;
    }
    char name[64] = {};
    check(os.start_folder_name(name) && std::strcmp(name, "000000001-Quick-Save") == 0,
          "the deep start folder's name is its own");
    int listed = 0;
    os.list_parent_folders("000000001-Quick-Save", [&](const char*) { ++listed; });
    check(listed == 2, "the folders beside the deep folder are listed");
    check(os.examine_file("..\\000000001-Quick-Save-2\\BALDUR.SAV").present &&
              os.parent_folder_write_time().has_value() && os.free_disk_space(".").has_value(),
          "the deep folders are examined");
    check(os.make_directory("staged") == file_result::done &&
              os.copy_new_file("..\\000000001-Quick-Save-2\\BALDUR.SAV", "staged\\BALDUR.SAV") ==
                  file_result::done &&
              os.rename_folder("staged", "2013_11_17_22_49_30") == file_result::done,
          "a copy is staged and published in the deep folder");
    os.set_hidden("2013_11_17_22_49_30", true);
    std::swprintf(path, 700, L"%ls\\2013_11_17_22_49_30", deep);
    check((GetFileAttributesW(path) & FILE_ATTRIBUTE_HIDDEN) != 0, "the deep backup is hidden");
    check(os.remove_file("2013_11_17_22_49_30\\BALDUR.SAV") &&
              os.remove_directory("2013_11_17_22_49_30"),
          "the deep backup is removed");
    SetCurrentDirectoryW(here);
}

// The save folder moved aside and made anew under its name: told by its
// identity, and followed once.
void folder_made_anew() {
    CreateDirectoryA("start", nullptr);
    if (!SetCurrentDirectoryA("start")) {
        check(false, "the start folder is entered");
        return;
    }
    quillward::win32::win32_platform started_here;
    SetCurrentDirectoryA("..");  // so that the folder may be moved
    check(!started_here.follow_save_folder(), "the start folder in place is not followed");
    const bool moved = MoveFileA("start", "start-aside") != FALSE;
    check(moved && !started_here.follow_save_folder(), "nothing of the name is not followed");
    CreateDirectoryA("start", nullptr);
    write_file("start\\BALDUR.SAV", "new");
    check(started_here.follow_save_folder(), "a folder made anew under the name is followed");
    check(holds("BALDUR.SAV", "new"), "the process works in the new folder");
    check(!started_here.follow_save_folder(), "and follows it once");
    SetCurrentDirectoryA("..");
}

// A folder held by handle is worked in wherever it is moved: the staging
// folder's whole life in the folder held, moved aside and made anew under
// its name meanwhile; the handle never stands in the way of the move.
void held_folder(quillward::platform& os) {
    using quillward::handle;
    CreateDirectoryA("held", nullptr);
    SetCurrentDirectoryA("held");
    const handle held = os.open_working_folder();
    SetCurrentDirectoryA("..");
    check(held != handle::null, "the working folder is held");
    check(os.make_directory_in(held, "staging") == file_result::done, "a folder is made in it");
    os.set_hidden_in(held, "staging", true);
    check(MoveFileA("held", "held.aside") != FALSE, "the held folder can be moved aside");
    CreateDirectoryA("held", nullptr);
    write_file("BALDUR.SAV", "save");
    check(os.copy_new_file_into("BALDUR.SAV", held, "staging\\BALDUR.SAV") == file_result::done,
          "a copy lands in the held folder, moved");
    check(holds("held.aside\\staging\\BALDUR.SAV", "save"), "the copy is where the folder went");
    const handle copy = os.open_file_in(held, "staging\\BALDUR.SAV");
    check(copy != handle::null && os.file_size(copy) == std::optional<std::uint64_t>(4),
          "the copy is read there");
    os.close_file(copy);
    check(os.set_hidden_in(held, "staging", false), "its mark is cleared");
    check((GetFileAttributesA("held.aside\\staging") & FILE_ATTRIBUTE_HIDDEN) == 0,
          "no hidden mark stays");
    CreateDirectoryA("held.aside\\taken", nullptr);
    // Windows renames in the held folder wherever it is; Wine resolves a
    // rename's folder by the path it had, and refuses the rename once it was
    // moved. Either way nothing is replaced, and nothing lands in the folder
    // made anew.
    check(os.rename_folder_in(held, "staging", "taken") != file_result::done,
          "a taken name is never replaced");
    const bool renamed = os.rename_folder_in(held, "staging", "published") == file_result::done;
    const char* const name = renamed ? "published" : "staging";
    check(!exists("held\\published") && !exists("held\\staging") && !exists("held\\taken"),
          "nothing lands in the folder made anew");
    check(renamed ? exists("held.aside\\published\\BALDUR.SAV")
                  : exists("held.aside\\staging\\BALDUR.SAV"),
          "the folder stays where it was made");
    char copy_name[64];
    std::snprintf(copy_name, sizeof copy_name, "%s\\BALDUR.SAV", name);
    const bool removed = os.remove_file_in(held, copy_name) && os.remove_directory_in(held, name);
    if (renamed) {
        check(removed && !exists("held.aside\\published"),
              "its files and folder are removed there");
    } else {
        // Wine removes by that path too: the folder moved keeps them, and the
        // folder made anew loses nothing.
        std::printf("note the system reaches a moved folder's entries by its old path: %s\n",
                    removed ? "removed all the same" : "they stay");
        check(exists("held"), "the folder made anew stays");
    }
    os.close_folder(held);
}

// A staging folder in the held working folder, hidden while it is one, its
// name beginning with a dot: shown again, it takes a backup's name unhidden.
// (Wine shows every name that begins with a dot as hidden.)
void hidden_staging_folder(quillward::platform& os) {
    const quillward::handle here = os.open_working_folder();
    check(here != quillward::handle::null, "the working folder is held");
    check(os.make_directory_in(here, ".staging") == file_result::done, "a staging folder is made");
    check(os.set_hidden_in(here, ".staging", true) &&
              (GetFileAttributesA(".staging") & FILE_ATTRIBUTE_HIDDEN) != 0,
          "the staging folder is hidden");
    check(os.set_hidden_in(here, ".staging", false), "its mark is taken away");
    check(os.rename_folder_in(here, ".staging", "2013_11_17_22_49_30") == file_result::done &&
              (GetFileAttributesA("2013_11_17_22_49_30") & FILE_ATTRIBUTE_HIDDEN) == 0,
          "it takes the backup's name, not hidden");
    os.close_folder(here);
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0) {
        Sleep(300);
        return 0;
    }
    quillward::platform& os = quillward::system_platform();
    if (argc != 2 || !SetCurrentDirectoryA(argv[1])) {
        std::fprintf(stderr, "usage: backend_files_test FOLDER\n");
        return 100;
    }
    readings(os);
    folders(os);
    copies(os);
    writers(os);
    owners(os);
    slots(os);
    names_in_any_script(os);
    long_form_rule();
    long_paths(os);
    folder_made_anew();
    hidden_staging_folder(os);
    held_folder(os);
    std::printf("%d failure(s)\n", failures);
    return failures;
}
