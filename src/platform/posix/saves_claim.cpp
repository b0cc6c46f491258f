// One copy of the tool per save folder and rotation: a lock on a file of the
// user's own, which the system drops with the process however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_platform.h"

namespace quillward::posix {
namespace {

// A folder of the user's alone: made if missing, and taken only when it is
// a folder itself (no link), the user's, and closed to everyone else.
bool private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Where the claims' files are: the user's runtime folder, which the system
// empties at the end of the session, and a private folder in /tmp. Never in
// the game's folders. A copy claims in both: a copy started without the
// runtime folder (from another session, through su, by a service) finds the
// claim of one started with it in /tmp.
std::string runtime_claims_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    std::string folder = std::string(runtime) + "/quillward";
    return private_folder(folder) ? folder : std::string();
}

std::string tmp_claims_folder() {
    std::string folder = "/tmp/quillward-" + std::to_string(::getuid());
    return private_folder(folder) ? folder : std::string();
}

std::uint64_t fnv1a(const char* text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (; *text != '\0'; ++text) {
        hash ^= static_cast<unsigned char>(*text);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Locks the claim file `file` in `folder`: its descriptor, -1 when it cannot
// be had (no lock then), or -2 when another process holds it.
int lock_claim(const std::string& folder, const char* file) {
    if (folder.empty()) return -1;
    const std::string path = folder + file;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return fd;
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return held_elsewhere ? -2 : -1;
}

}  // namespace

bool posix_platform::claim_saves(const char* name) {
    if (saves_claimed_) return true;
    // The saves are told apart by the folder that holds them (by its
    // identity, whatever path reached it) and their name there.
    struct stat parent {};
    if (name == nullptr || ::stat("..", &parent) != 0) return true;
    char file[96];
    std::snprintf(file, sizeof file, "/%llx-%llx-%016llx.lock",
                  static_cast<unsigned long long>(parent.st_dev),
                  static_cast<unsigned long long>(parent.st_ino),
                  static_cast<unsigned long long>(fnv1a(name)));
    const std::string folders[] = {runtime_claims_folder(), tmp_claims_folder()};
    for (std::size_t i = 0; i < saves_claims_.size(); ++i) {
        const int fd = lock_claim(folders[i], file);
        if (fd == -2) {
            // Another copy: what this one took goes again.
            for (int& taken : saves_claims_) {
                if (taken >= 0) ::close(taken);
                taken = -1;
            }
            return false;
        }
        saves_claims_[i] = fd;  // held until the process ends
    }
    saves_claimed_ = true;
    return true;
}

}  // namespace quillward::posix
