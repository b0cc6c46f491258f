// Preloaded into a test process: a file system without the no-replace
// rename, as NFS, SMB and FUSE mounts are. renameat2 fails with EINVAL, as
// theirs does; with QUILLWARD_KILL_AT_RENAME set, the process is killed at
// its first plain rename (by path or in a folder held open), as a power cut
// would end it there.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>

extern "C" {

/// Marks the process as running with this library preloaded.
int quillward_no_renameat2 = 1;

int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = EINVAL;
    return -1;
}

int rename(const char* from, const char* to) {
    if (getenv("QUILLWARD_KILL_AT_RENAME") != nullptr) raise(SIGKILL);
    using rename_function = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<rename_function>(dlsym(RTLD_NEXT, "rename"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    if (getenv("QUILLWARD_KILL_AT_RENAME") != nullptr) raise(SIGKILL);
    using renameat_function = int (*)(int, const char*, int, const char*);
    static const auto next = reinterpret_cast<renameat_function>(dlsym(RTLD_NEXT, "renameat"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(from_folder, from, to_folder, to);
}

}  // extern "C"
