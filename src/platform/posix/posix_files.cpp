// Files: presence, modification time, folders, and a copy that never leaves
// a partly written file under its final name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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
// file `out`, then closes it; false on any failure. The source `in` is closed
// as soon as its bytes are read.
bool fill_temporary(int in, const struct stat& source, int out) {
    bool ok = copy_contents(in, out);
    ::close(in);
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

file_state posix_platform::examine_file(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return file_state{};
    file_state state;
    state.present = true;
    state.write_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    state.size = static_cast<std::uint64_t>(st.st_size);
    return state;
}

std::int64_t posix_platform::milliseconds_since(std::int64_t write_time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return (ns - write_time) / 1'000'000;
}

directory_result posix_platform::make_directory(const char* path) {
    if (::mkdir(path, 0777) == 0) return directory_result::created;
    return errno == EEXIST ? directory_result::exists : directory_result::failed;
}

bool posix_platform::remove_directory(const char* path) { return ::rmdir(path) == 0; }

staged_copy posix_platform::stage_copy(const char* existing, const char* new_name) {
    const std::size_t length = std::strlen(new_name);
    if (length >= staged_destinations_[0].size()) return staged_copy::none;
    // O_NONBLOCK only so that a FIFO in the source's place cannot hang the
    // open; it is refused below like anything else that is no plain file.
    // POSIX has no share modes: the open is never in the game's way.
    int in = ::open(existing, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return staged_copy::none;
    struct stat source {};
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        ::close(in);
        return staged_copy::none;
    }

    const std::string destination = new_name;
    const std::string pattern =
        folder_of(destination) + "/." + name_of(destination) + ".partial-XXXXXX";
    const int slot = begin_unfinished_copy(pattern.c_str());
    if (slot < 0) {
        ::close(in);
        return staged_copy::none;
    }
    char* temporary = unfinished_copy_path(slot);
    int out = mkostemp(temporary, O_CLOEXEC);
    if (out < 0) {
        end_unfinished_copy(slot);
        ::close(in);
        return staged_copy::none;
    }
    const bool ok = fill_temporary(in, source, out);
    if (!ok) {
        unlink(temporary);
        end_unfinished_copy(slot);
        return staged_copy::none;
    }
    std::memcpy(staged_destinations_[slot].data(), new_name, length + 1);
    return static_cast<staged_copy>(slot + 1);
}

namespace {

// The slot of a staged copy, or -1 for none.
int slot_of(staged_copy copy) {
    const int slot = static_cast<int>(copy) - 1;
    return slot >= 0 && slot < static_cast<int>(max_staged_copies) ? slot : -1;
}

}  // namespace

bool posix_platform::commit_copy(staged_copy copy) {
    const int slot = slot_of(copy);
    if (slot < 0) return false;
    const char* temporary = unfinished_copy_path(slot);
    const char* destination = staged_destinations_[slot].data();
    // Windows refuses to replace a read-only file or a folder.
    struct stat target {};
    bool ok = !(::stat(destination, &target) == 0 &&
                (S_ISDIR(target.st_mode) || (target.st_mode & S_IWUSR) == 0));
    ok = ok && ::rename(temporary, destination) == 0;
    if (!ok) unlink(temporary);
    end_unfinished_copy(slot);
    if (ok) sync_folder(folder_of(destination));
    return ok;
}

void posix_platform::discard_copy(staged_copy copy) {
    const int slot = slot_of(copy);
    if (slot < 0) return;
    unlink(unfinished_copy_path(slot));
    end_unfinished_copy(slot);
}

}  // namespace quillward::posix
