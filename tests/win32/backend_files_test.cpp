// Contract tests of the Windows backend's file members, run under Wine by the
// end-to-end suite: the readings, the folders and their publishing rename,
// the copies (what they keep and what they refuse), and what it says of a file
// a window's owner writes. Each check prints "ok" or "FAIL"; the exit code is
// the number of failures.
//
// Usage: backend_files_test FOLDER          (the folder must exist and be empty)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/system_platform.h"

namespace {

using quillward::file_result;
using quillward::file_state;

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

void write_file(const char* name, const char* content) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, content, static_cast<DWORD>(std::strlen(content)), &written, nullptr);
    CloseHandle(file);
}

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

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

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
    // Held without sharing by the game: still examined.
    HANDLE held = CreateFileA("BALDUR.SAV", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    check(os.examine_file("BALDUR.SAV").present, "a file held without sharing is examined");
    check(os.copy_new_file("BALDUR.SAV", "folder\\BALDUR.SAV") == file_result::busy,
          "a file held without sharing cannot be copied, and says so");
    CloseHandle(held);
    check(!exists("folder\\BALDUR.SAV"), "the refused copy left nothing");
}

void folders(quillward::platform& os) {
    check(os.make_directory("made") == file_result::done, "a new folder is created");
    check(os.make_directory("made") == file_result::exists, "an existing folder exists");
    write_file("a file", "x");
    check(os.make_directory("a file") == file_result::exists, "a file's name exists");
    check(os.make_directory("nowhere\\child") == file_result::missing,
          "a folder without its parent is missing one");
    write_file("made\\kept", "x");
    check(!os.remove_directory("made") && exists("made\\kept"), "a folder with files stays");
    check(os.remove_file("made\\kept") && os.remove_file("made\\kept"), "a file removed is gone");
    check(os.remove_directory("made") && !exists("made"), "an empty folder is removed");

    // The publishing rename: whole, and never over anything.
    CreateDirectoryA("staged", nullptr);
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
    check(os.rename_folder("staged", "other") == file_result::missing,
          "a missing folder is missing");

    os.set_hidden("backup", true);
    check((GetFileAttributesA("backup") & FILE_ATTRIBUTE_HIDDEN) != 0, "a hidden folder is hidden");
    os.set_hidden("backup", false);
    check((GetFileAttributesA("backup") & FILE_ATTRIBUTE_HIDDEN) == 0, "and shown again");
    int listed = 0;
    os.list_entries("bac", [&](const char* name) { listed += std::strcmp(name, "backup") == 0; });
    check(listed == 1, "entries are listed by their prefix");
    check(os.free_disk_space(".").has_value(), "the free space is known");
    check(os.process_running(os.process_id()), "this process runs");
    check(!os.process_running(0xFFFFFFF0u), "a process that is not there does not");
}

void copies(quillward::platform& os) {
    write_file("BALDUR.gam", "game");
    write_file("BALDUR.SAV", "save");
    SetFileAttributesA("BALDUR.gam", FILE_ATTRIBUTE_READONLY);
    os.make_directory("copies");
    // The game keeps writing its save open, sharing reading, as games do.
    HANDLE game = CreateFileA("BALDUR.SAV", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    check(os.copy_new_file("BALDUR.gam", "copies\\BALDUR.gam") == file_result::done &&
              os.copy_new_file("BALDUR.SAV", "copies\\BALDUR.SAV") == file_result::done,
          "copies are made while the game holds its save open for writing");
    CloseHandle(game);
    check(holds("copies\\BALDUR.gam", "game") && holds("copies\\BALDUR.SAV", "save"),
          "the copies hold the sources' bytes");
    check((GetFileAttributesA("copies\\BALDUR.gam") & FILE_ATTRIBUTE_READONLY) != 0,
          "a copy of a read-only file is read-only");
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
    check(window != nullptr && os.find_window(title), "the test's window is found");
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
    check(folder != nullptr && !os.find_game_window(shown).found && !os.find_window(shown),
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

// A staging folder in the held working folder, hidden while it is one, its
// name beginning with a dot: shown again, it takes a backup's name unhidden.
// (Wine shows every name that begins with a dot as hidden.)
void held_folder(quillward::platform& os) {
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
    quillward::platform& os = quillward::system_platform();
    if (argc != 2 || !SetCurrentDirectoryA(argv[1])) {
        std::fprintf(stderr, "usage: backend_files_test FOLDER\n");
        return 100;
    }
    readings(os);
    folders(os);
    copies(os);
    writers(os);
    slots(os);
    held_folder(os);
    std::printf("%d failure(s)\n", failures);
    return failures;
}
