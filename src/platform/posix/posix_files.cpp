// Files: presence, modification time, folders, and a copy that never leaves
// a partly written file under its final name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/posix_platform.h"
#include "platform/posix/process_signals.h"

namespace quillward::posix {
namespace {

static_assert(sizeof(off_t) >= 8, "files of any size must be examined");
static_assert(sizeof(time_t) >= 8, "modification times past 2038 must be read");

bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copy_contents(int from, int to) {
    constexpr std::size_t chunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
    if (!buffer) return false;
    for (;;) {
        ssize_t n = ::read(from, buffer.get(), chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(to, buffer.get(), static_cast<std::size_t>(n))) return false;
    }
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the copy is complete either way
    ::close(fd);
}

// Writes the source's bytes, times and permissions into the open temporary
// file `out`, then closes it; false on any failure.
bool fill_temporary(int in, const struct stat& source, int out) {
    bool ok = copy_contents(in, out);
    // The copy keeps the modification time and, through the permission
    // bits, the read-only attribute, as the Windows copy does.
    ok = ok && fchmod(out, source.st_mode & 0777) == 0;
    const timespec times[2] = {{0, UTIME_NOW}, source.st_mtim};
    ok = ok && futimens(out, times) == 0;
    ok = ok && fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    return ok;
}

}  // namespace

stream posix_platform::open_for_reading(const char* path) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return stream::null;
    // A folder opens for reading here, but not on Windows: it is no save file.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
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

bool posix_platform::make_directory(const char* path) { return ::mkdir(path, 0777) == 0; }

bool posix_platform::copy_file(const char* existing, const char* new_name) {
    // O_NONBLOCK only so that a FIFO in the source's place cannot hang the
    // open; it is refused below like anything else that is no plain file.
    int in = ::open(existing, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return false;
    struct stat source {};
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        ::close(in);
        return false;
    }
    // Windows refuses to replace a read-only file or a folder.
    struct stat target {};
    if (::stat(new_name, &target) == 0 &&
        (S_ISDIR(target.st_mode) || (target.st_mode & S_IWUSR) == 0)) {
        ::close(in);
        return false;
    }

    const std::string destination = new_name;
    const std::string folder = folder_of(destination);
    const std::string pattern = folder + "/." + name_of(destination) + ".partial-XXXXXX";
    std::size_t room = 0;
    char* temporary = begin_unfinished_copy(pattern.c_str(), room);
    int out = temporary == nullptr ? -1 : mkostemp(temporary, O_CLOEXEC);
    if (out < 0) {
        end_unfinished_copy();
        ::close(in);
        return false;
    }
    bool ok = fill_temporary(in, source, out);
    ::close(in);
    ok = ok && ::rename(temporary, new_name) == 0;
    if (!ok) unlink(temporary);
    end_unfinished_copy();
    if (ok) sync_folder(folder);
    return ok;
}

}  // namespace quillward::posix
