// Contract tests of the Windows backend's file members, run under Wine by the
// end-to-end suite: the readings, the folders, and the staged copies (what
// they keep, what they refuse, and that no end of the process leaves one
// behind). Each check prints "ok" or "FAIL"; the exit code is the number of
// failures.
//
// Usage: backend_files_test FOLDER          (the folder must exist and be empty)
//        backend_files_test --stage-and-die SOURCE DESTINATION   (used by the test itself)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/system_platform.h"

namespace {

using quillward::directory_result;
using quillward::file_state;
using quillward::staged_copy;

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

// Names in `folder`, joined by spaces, into `out`.
void names_in(const char* folder, char* out, std::size_t size) {
    char pattern[MAX_PATH];
    std::snprintf(pattern, sizeof pattern, "%s\\*", folder);
    out[0] = '\0';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
            continue;
        std::strncat(out, found.cFileName, size - std::strlen(out) - 2);
        std::strncat(out, " ", size - std::strlen(out) - 1);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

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
    check(os.stage_copy("BALDUR.SAV", "folder\\BALDUR.SAV") == staged_copy::none,
          "a file held without sharing cannot be copied");
    CloseHandle(held);
    check(!exists("folder\\BALDUR.SAV.partial"), "the refused copy left no temporary");
}

void folders(quillward::platform& os) {
    check(os.make_directory("made") == directory_result::created, "a new folder is created");
    check(os.make_directory("made") == directory_result::exists, "an existing folder exists");
    write_file("a file", "x");
    check(os.make_directory("a file") == directory_result::exists, "a file's name exists");
    check(os.make_directory("nowhere\\child") == directory_result::failed,
          "a folder without its parent fails");
    write_file("made\\kept", "x");
    check(!os.remove_directory("made") && exists("made\\kept"), "a folder with files stays");
    os.make_directory("empty");
    check(os.remove_directory("empty") && !exists("empty"), "an empty folder is removed");
}

void staged_copies(quillward::platform& os) {
    write_file("BALDUR.gam", "game");
    write_file("BALDUR.SAV", "save");
    SetFileAttributesA("BALDUR.gam", FILE_ATTRIBUTE_READONLY);
    os.make_directory("backup");
    // The game keeps writing its save open, sharing reading, as games do.
    HANDLE game = CreateFileA("BALDUR.SAV", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    const staged_copy gam = os.stage_copy("BALDUR.gam", "backup\\BALDUR.gam");
    const staged_copy sav = os.stage_copy("BALDUR.SAV", "backup\\BALDUR.SAV");
    check(gam != staged_copy::none && sav != staged_copy::none,
          "copies are staged while the game holds its save open for writing");
    CloseHandle(game);
    char names[512];
    names_in("backup", names, sizeof names);
    check(std::strcmp(names, "BALDUR.gam.partial BALDUR.SAV.partial ") == 0 ||
              std::strcmp(names, "BALDUR.SAV.partial BALDUR.gam.partial ") == 0,
          "staged copies stand under temporary names only");
    // The sources are free to be replaced and removed while copies wait.
    write_file("new.SAV", "newer save");
    check(MoveFileExA("new.SAV", "BALDUR.SAV", MOVEFILE_REPLACE_EXISTING) != FALSE,
          "the game replaces its save while copies wait");
    SetFileAttributesA("BALDUR.gam", FILE_ATTRIBUTE_NORMAL);
    check(DeleteFileA("BALDUR.gam") != FALSE, "the game deletes its save while copies wait");

    os.discard_copy(sav);
    check(os.commit_copy(gam), "a staged copy is committed");
    names_in("backup", names, sizeof names);
    check(std::strcmp(names, "BALDUR.gam ") == 0, "only the committed copy is left");
    check(holds("backup\\BALDUR.gam", "game"), "the committed copy holds the source's bytes");
    check((GetFileAttributesA("backup\\BALDUR.gam") & FILE_ATTRIBUTE_READONLY) != 0,
          "a copy of a read-only file is read-only");
    check(!os.commit_copy(gam), "a spent copy cannot be committed again");

    // Nothing replaces a read-only backup.
    write_file("BALDUR.gam", "another game");
    const staged_copy again = os.stage_copy("BALDUR.gam", "backup\\BALDUR.gam");
    check(again != staged_copy::none && !os.commit_copy(again),
          "a read-only file under the name is not replaced");
    check(holds("backup\\BALDUR.gam", "game"), "the read-only backup is unchanged");
    names_in("backup", names, sizeof names);
    check(std::strcmp(names, "BALDUR.gam ") == 0, "the refused commit left no temporary");

    // The copy keeps the source's last-write time.
    const staged_copy timed = os.stage_copy("BALDUR.SAV", "backup\\BALDUR.SAV");
    check(timed != staged_copy::none && os.commit_copy(timed), "a second copy is committed");
    const FILETIME source = write_time_of("BALDUR.SAV");
    const FILETIME copy = write_time_of("backup\\BALDUR.SAV");
    check(CompareFileTime(&source, &copy) == 0, "the copy keeps the source's last-write time");
}

// A process ended while its copy waits (here it ends itself, as the system
// ends one after a console close) leaves no temporary.
void ended_process() {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    write_file("big.SAV", "a save whose copy is cut short");
    CreateDirectoryA("cut", nullptr);
    char command[MAX_PATH * 2];
    std::snprintf(command, sizeof command, "\"%s\" --stage-and-die big.SAV cut\\BALDUR.SAV", self);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process) != FALSE;
    DWORD code = 0;
    if (started) {
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    check(started && code == 77, "the child staged a copy and was ended");
    char names[512];
    names_in("cut", names, sizeof names);
    check(names[0] == '\0', "an ended process leaves no temporary");
}

}  // namespace

int main(int argc, char** argv) {
    quillward::platform& os = quillward::system_platform();
    if (argc == 4 && std::strcmp(argv[1], "--stage-and-die") == 0) {
        if (os.stage_copy(argv[2], argv[3]) == staged_copy::none) return 1;
        char temporary[MAX_PATH];
        std::snprintf(temporary, sizeof temporary, "%s.partial", argv[3]);
        if (!exists(temporary)) return 2;
        TerminateProcess(GetCurrentProcess(), 77);
    }
    if (argc != 2 || !SetCurrentDirectoryA(argv[1])) {
        std::fprintf(stderr, "usage: backend_files_test FOLDER\n");
        return 100;
    }
    readings(os);
    folders(os);
    staged_copies(os);
    ended_process();
    std::printf("%d failure(s)\n", failures);
    return failures;
}
