// Time of one snapshot's work on Windows (run under Wine by bench/run.sh),
// through the Win32 backend's seam: a staging folder made, BALDUR.gam and then
// BALDUR.SAV copied into it (each flushed), both examined again, and the
// folder renamed to its backup name; beside cmd's `copy` of the same two files
// (eight snapshots in one `cmd /c`), less a `cmd /c rem` that shows what
// starting cmd costs. Interleaved rounds, medians.
//
// Usage: wine_copy_bench.exe [ROUNDS] [SIZE_MIB...]   (default 5; 1 16 256)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_platform.h"

namespace {

double now_seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool write_file(const char* name, std::size_t size) {
    HANDLE h =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + 3);
    bool ok = true;
    for (std::size_t left = size; left > 0 && ok;) {
        DWORD n = static_cast<DWORD>(std::min(left, chunk.size()));
        DWORD written = 0;
        ok = WriteFile(h, chunk.data(), n, &written, nullptr) && written == n;
        left -= n;
    }
    return CloseHandle(h) && ok;
}

bool run(const std::string& command_line) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = command_line;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

void remove_folder(const std::string& folder) {
    DeleteFileA((folder + "\\BALDUR.gam").c_str());
    DeleteFileA((folder + "\\BALDUR.SAV").c_str());
    RemoveDirectoryA(folder.c_str());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    std::vector<long> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {1, 16, 256};

    quillward::platform& os = quillward::system_platform();
    std::printf("%-9s %12s %12s %12s %14s %10s\n", "save_MiB", "snapshot_s", "cmd_8x_s",
                "cmd_rem_s", "cmd_per_copy_s", "cmd/copy");
    int next = 0;
    constexpr int batch = 8;
    for (long mib : sizes) {
        if (!write_file("BALDUR.gam", 512 * 1024) ||
            !write_file("BALDUR.SAV", static_cast<std::size_t>(mib) << 20))
            return 1;
        std::vector<double> ours, cmd, rem;
        for (int r = 0; r < rounds; ++r) {
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (turn + r) % 3;
                const std::string dest = "copy" + std::to_string(next++);
                const double start = now_seconds();
                if (which == 0) {
                    // The snapshot's own steps: a staging folder, both
                    // copies flushed, the second look, the publishing rename.
                    const std::string staging = ".staging-" + dest;
                    bool ok = os.make_directory(staging.c_str()) == quillward::file_result::done;
                    ok = ok && os.copy_new_file("BALDUR.gam", (staging + "\\BALDUR.gam").c_str()) ==
                                   quillward::file_result::done;
                    ok = ok && os.copy_new_file("BALDUR.SAV", (staging + "\\BALDUR.SAV").c_str()) ==
                                   quillward::file_result::done;
                    ok = ok && os.examine_file("BALDUR.gam").present &&
                         os.examine_file("BALDUR.SAV").present;
                    ok = ok && os.rename_folder(staging.c_str(), dest.c_str()) ==
                                   quillward::file_result::done;
                    ours.push_back(now_seconds() - start);
                    if (!ok) return 1;
                } else if (which == 1) {
                    // One cmd makes `batch` snapshots, so that its start-up,
                    // which varies by more than a small copy takes, is shared.
                    std::string line = "cmd.exe /c ";
                    for (int b = 0; b < batch; ++b) {
                        const std::string d = dest + "_" + std::to_string(b);
                        CreateDirectoryA(d.c_str(), nullptr);
                        line += (b == 0 ? "" : " && ") + std::string("copy /y BALDUR.gam ") + d +
                                "\\BALDUR.gam >nul && copy /y BALDUR.SAV " + d +
                                "\\BALDUR.SAV >nul";
                    }
                    if (!run(line)) return 1;
                    cmd.push_back(now_seconds() - start);
                    for (int b = 0; b < batch; ++b) remove_folder(dest + "_" + std::to_string(b));
                } else {
                    if (!run("cmd.exe /c rem")) return 1;
                    rem.push_back(now_seconds() - start);
                }
                remove_folder(dest);
            }
        }
        const double o = median(ours), c = median(cmd), e = median(rem);
        const double per_copy = (c - e) / batch;
        std::printf("%-9ld %12.4f %12.4f %12.4f %14.4f %10.3f\n", mib, o, c, e, per_copy,
                    per_copy / o);
        std::fflush(stdout);
    }
    DeleteFileA("BALDUR.gam");
    DeleteFileA("BALDUR.SAV");
    return 0;
}
