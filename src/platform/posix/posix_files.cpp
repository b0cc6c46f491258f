// Files: presence, modification time, folders, copies into the tool's own
// staging folder, and the rename that publishes it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/posix/posix_platform.h"
#include "platform/posix/process_signals.h"

namespace quillward::posix {
namespace {

static_assert(sizeof(off_t) >= 8, "files of any size must be examined");
static_assert(sizeof(time_t) >= 8, "modification times past 2038 must be read");

file_result result_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return file_result::missing;
        case EEXIST:
        case ENOTEMPTY:
            return file_result::exists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return file_result::no_room;
        case EACCES:
        case EPERM:
        case EROFS:
            return file_result::no_access;
        case EBUSY:
        case ETXTBSY:
            return file_result::busy;
        default:
            return file_result::failed;
    }
}

file_result write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return result_of(errno);
        if (n == 0) return file_result::no_room;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return file_result::done;
}

// Reads all of `from` into `to`, giving up once an end of the process waits.
file_result copy_contents(int from, int to) {
    constexpr std::size_t chunk = 256 * 1024;
    static char* const buffer = new (std::nothrow) char[chunk];
    if (buffer == nullptr) return file_result::failed;
    for (;;) {
        if (end_requested()) return file_result::ended;
        ssize_t n = ::read(from, buffer, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return result_of(errno);
        if (n == 0) return file_result::done;
        const file_result written = write_all(to, buffer, static_cast<std::size_t>(n));
        if (written != file_result::done) return written;
    }
}

// The copy keeps the modification time and, through the permission bits,
// the read-only attribute, as the Windows copy does, and reaches the disk.
file_result finish_copy(const struct stat& source, int out) {
    if (fchmod(out, source.st_mode & 0777) != 0) return result_of(errno);
    const timespec times[2] = {{0, UTIME_NOW}, source.st_mtim};
    if (futimens(out, times) != 0) return result_of(errno);
    if (fsync(out) != 0) return result_of(errno);
    return file_result::done;
}

}  // namespace

stream posix_platform::open_for_reading(const char* path) {
    // Opened without waiting, so that a FIFO in a save file's place cannot
    // hang the start-up; only a plain file counts (a folder opens for
    // reading here, but not on Windows).
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return stream::null;
    struct stat st {};
    std::FILE* file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
        return stream::null;
    }
    return static_cast<stream>(reinterpret_cast<std::uintptr_t>(file));
}

void posix_platform::close_stream(stream s) {
    if (s != stream::null)
        std::fclose(reinterpret_cast<std::FILE*>(static_cast<std::uintptr_t>(s)));
}

bool posix_platform::file_modification_time(const char* path, std::int64_t& seconds) {
    struct stat st {};
    if (::stat(path, &st) != 0) return false;
    seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return true;
}

file_state posix_platform::examine_file(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        // Nothing of that name, or a path through something that is no
        // folder: absent. Anything else the system could not tell.
        if (errno == ENOENT || errno == ENOTDIR) return file_state{};
        return file_state{.unknown = true,
                          .error = static_cast<std::uint32_t>(errno),
                          .denied = errno == EACCES || errno == EPERM};
    }
    // Only a plain file is a save: a folder, a FIFO or a device is none.
    if (!S_ISREG(st.st_mode)) return file_state{};
    file_state state;
    state.present = true;
    // In unsigned arithmetic, which wraps where the signed product would
    // overflow (times after 2262): still a distinct value for each time.
    state.write_time =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    state.size = static_cast<std::uint64_t>(st.st_size);
    return state;
}

std::uint64_t posix_platform::monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

file_result posix_platform::make_directory(const char* path) {
    if (::mkdir(path, 0777) == 0) return file_result::done;
    return result_of(errno);
}

bool posix_platform::is_directory(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool posix_platform::remove_directory(const char* path) { return ::rmdir(path) == 0; }

bool posix_platform::remove_file(const char* path) {
    return ::unlink(path) == 0 || errno == ENOENT;
}

namespace {

// The copy, its new file made in `folder` (AT_FDCWD: the working directory).
file_result copy_into(const char* existing, int folder, const char* new_name) {
    // O_NONBLOCK only so that a FIFO in the source's place cannot hang the
    // open; it is refused below like anything else that is no plain file.
    // POSIX has no share modes: the open is never in the game's way.
    const int in = ::open(existing, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        // A source the tool may not read (another user's file, mode 000) is
        // the save's own cause: the folder may well take new folders.
        if (errno == EACCES || errno == EPERM) return file_result::unreadable;
        return result_of(errno);
    }
    struct stat source {};
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        ::close(in);
        return file_result::missing;
    }
    const int out = ::openat(folder, new_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const file_result failed = result_of(errno);
        ::close(in);
        return failed;
    }
    file_result copied = copy_contents(in, out);
    ::close(in);  // held no longer than the reading
    if (copied == file_result::done) copied = finish_copy(source, out);
    if (::close(out) != 0 && copied == file_result::done) copied = result_of(errno);
    if (copied != file_result::done) ::unlinkat(folder, new_name, 0);
    return copied;
}

// Flushes the folder `name` in `folder` (AT_FDCWD: the working directory).
// False only when the file system says the flush failed (an I/O error, no
// room for its metadata): a file system that flushes no folders (EINVAL,
// EROFS, ENOTSUP: some network and FUSE mounts) is no failure, and a folder
// that cannot be opened is left to the rename.
bool sync_folder_in(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    const bool flushed = fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
    ::close(fd);
    return flushed;
}

// The rename that publishes, both names in `folder`; see `rename_folder`.
file_result rename_in(int folder, const char* from, const char* to) {
    // The folder's entries reach the disk before its new name can: after a
    // power cut the name stands for a folder that holds its files, or the
    // folder keeps its staging name (each file was flushed as it was made).
    if (!sync_folder_in(folder, from)) return file_result::failed;  // its files might not stand
    int renamed = ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename (network and FUSE
        // mounts): a plain rename, one step that leaves nothing under the
        // name before it, and never replaces a folder that holds anything.
        // It would replace an empty one, so the name is looked at first:
        // anything there, a folder of another program's included, takes it.
        // What remains is an empty folder made in the instant between the
        // look and the rename: it is replaced, and it held nothing.
        struct stat there {};
        if (::fstatat(folder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return file_result::exists;
        if (errno != ENOENT) return result_of(errno);
        renamed = ::renameat(folder, from, folder, to);
    }
    if (renamed != 0) return result_of(errno);
    // The backup has its name whatever this flush says: a failure cannot be
    // undone, only cost the name its durability through a power cut, as
    // SQLite accepts for its own folder flush.
    sync_folder_in(folder, ".");
    return file_result::done;
}

}  // namespace

file_result posix_platform::copy_new_file(const char* existing, const char* new_name) {
    return copy_into(existing, AT_FDCWD, new_name);
}

handle posix_platform::open_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd < 0 ? handle::null : static_cast<handle>(fd + 1);
}

std::optional<std::uint64_t> posix_platform::file_size(handle file) {
    struct stat st {};
    if (fd_of(file) < 0 || fstat(fd_of(file), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool posix_platform::read_file_at(handle file, std::uint64_t offset,
                                  std::span<unsigned char> into) {
    const int fd = fd_of(file);
    std::size_t done = 0;
    while (fd >= 0 && done < into.size()) {
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) return false;
        const ssize_t n =
            ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return fd >= 0;
}

void posix_platform::close_file(handle file) {
    if (fd_of(file) >= 0) ::close(fd_of(file));
}

file_result posix_platform::rename_folder(const char* from, const char* to) {
    return rename_in(AT_FDCWD, from, to);
}

std::optional<std::uint64_t> posix_platform::free_disk_space(const char* folder) {
    struct statvfs volume {};
    if (::statvfs(folder, &volume) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

void posix_platform::remember_working_directory() {
    start_folder_.clear();
    // The physical path, links resolved: the name the folder had at start.
    if (char* path = ::getcwd(nullptr, 0)) {
        start_folder_ = path;
        std::free(path);
    }
    folder_device_ = 0;
    folder_inode_ = 0;
    struct stat here {};
    if (::stat(".", &here) == 0) {
        folder_device_ = here.st_dev;
        folder_inode_ = here.st_ino;
    }
}

bool posix_platform::follow_save_folder() {
    // The working directory is a folder itself, not its name: removed (or
    // moved aside) and made anew, its path names another folder, while every
    // relative name still reaches the old one, which takes no new entry once
    // removed. The game saves by the name, so the tool goes where the name
    // is, as Windows and Wine, which resolve every name by the path, do.
    if (start_folder_.empty()) return false;
    struct stat named {};
    if (::stat(start_folder_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return false;
    // The folder the tool went to last is known by its identity, not by a
    // look at its handle: a look that fails once (a network folder's handle
    // gone stale) is no folder replaced. Such a handle is renewed, and the
    // tool goes on where it was.
    const bool same =
        folder_inode_ != 0 && named.st_dev == folder_device_ && named.st_ino == folder_inode_;
    struct stat here {};
    if (same && ::stat(".", &here) == 0 && here.st_dev == named.st_dev &&
        here.st_ino == named.st_ino)
        return false;
    if (::chdir(start_folder_.c_str()) != 0) return false;
    folder_device_ = named.st_dev;
    folder_inode_ = named.st_ino;
    return !same;
}

void posix_platform::list_entries(const char* prefix,
                                  const std::function<void(const char*)>& entry) {
    DIR* folder = ::opendir(".");
    if (folder == nullptr) return;
    const std::size_t length = std::strlen(prefix);
    while (const dirent* found = ::readdir(folder)) {
        if (std::strncmp(found->d_name, prefix, length) == 0) entry(found->d_name);
    }
    ::closedir(folder);
}

bool posix_platform::start_folder_name(std::span<char> out) {
    if (start_folder_.empty()) return false;
    const std::size_t slash = start_folder_.rfind('/');
    const char* name = start_folder_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= out.size()) return false;
    std::memcpy(out.data(), name, length + 1);
    return true;
}

void posix_platform::list_parent_folders(const char* prefix,
                                         const std::function<void(const char*)>& entry) {
    DIR* parent = ::opendir("..");
    if (parent == nullptr) return;
    const std::size_t length = std::strlen(prefix);
    while (const dirent* found = ::readdir(parent)) {
        if (std::strncmp(found->d_name, prefix, length) != 0) continue;
        // The entry itself, never what a link leads to: a slot is a folder.
        struct stat status {};
        if (::fstatat(::dirfd(parent), found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        entry(found->d_name);
    }
    ::closedir(parent);
}

std::optional<std::int64_t> posix_platform::parent_folder_write_time() {
    struct stat status {};
    if (::stat("..", &status) != 0) return std::nullopt;
    // Only told apart, never compared for order: the sum may wrap.
    constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(status.st_mtim.tv_sec) *
                                         nanoseconds_per_second +
                                     static_cast<std::uint64_t>(status.st_mtim.tv_nsec));
}

void posix_platform::set_hidden(const char*, bool) {}

std::uint32_t posix_platform::process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool posix_platform::process_running(std::uint32_t id) {
    if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
    if (static_cast<pid_t>(id) == game_process_.pid()) return game_process_.running();
    if (::kill(static_cast<pid_t>(id), 0) != 0 && errno != EPERM) return false;
    return !status_of(static_cast<pid_t>(id)).zombie;
}

bool posix_platform::hold_process_end() { return hold_end(); }
bool posix_platform::process_end_requested() { return end_requested(); }
void posix_platform::release_process_end() { release_end(); }

// ---- a folder held by handle ---------------------------------------------------

handle posix_platform::open_working_folder() {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? handle::null : static_cast<handle>(fd + 1);
}

void posix_platform::close_folder(handle folder) {
    if (fd_of(folder) >= 0) ::close(fd_of(folder));
}

file_result posix_platform::make_directory_in(handle folder, const char* name) {
    if (fd_of(folder) < 0) return file_result::failed;
    if (::mkdirat(fd_of(folder), name, 0777) == 0) return file_result::done;
    return result_of(errno);
}

bool posix_platform::is_directory_in(handle folder, const char* name) {
    struct stat st {};
    return fd_of(folder) >= 0 && ::fstatat(fd_of(folder), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
}

bool posix_platform::remove_directory_in(handle folder, const char* name) {
    return fd_of(folder) >= 0 && ::unlinkat(fd_of(folder), name, AT_REMOVEDIR) == 0;
}

bool posix_platform::remove_file_in(handle folder, const char* path) {
    return fd_of(folder) >= 0 && (::unlinkat(fd_of(folder), path, 0) == 0 || errno == ENOENT);
}

file_result posix_platform::copy_new_file_into(const char* existing, handle folder,
                                               const char* new_name) {
    if (fd_of(folder) < 0) return file_result::failed;
    return copy_into(existing, fd_of(folder), new_name);
}

handle posix_platform::open_file_in(handle folder, const char* path) {
    if (fd_of(folder) < 0) return handle::null;
    const int fd = ::openat(fd_of(folder), path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd < 0 ? handle::null : static_cast<handle>(fd + 1);
}

file_result posix_platform::rename_folder_in(handle folder, const char* from, const char* to) {
    if (fd_of(folder) < 0) return file_result::failed;
    return rename_in(fd_of(folder), from, to);
}

// A leading dot hides a folder; there is no mark to set.
bool posix_platform::set_hidden_in(handle, const char*, bool) { return true; }

}  // namespace quillward::posix
