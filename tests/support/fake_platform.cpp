/*
 * Plays the operating system for tests: files are real ones in a temporary folder, while time,
 * windows, processes, hidden marks and claims are plain members that a test sets. Many file calls
 * first go through `counted_call`, which can run a test's action or inject a failure, and then
 * through a `_by` function shared by the working folder and folders held by handle. The `_at`
 * functions put later events on the virtual clock, which `sleep` and a slow copy move forward. The
 * end of the process is an exception, so a test can catch it and look at the state left behind.
 */
#include "support/fake_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quillward::testing {

namespace fs = std::filesystem;

namespace {
// A file that cannot be opened gives an empty string, the same as an empty file; callers that care
// check for the file first.
std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
}  // namespace

// `mkdtemp` writes the unique ending into the string itself, so `pattern` has to be a modifiable
// copy. The folder is kept both by name and by descriptor: the name says where the folder should
// be, the descriptor stays with this very folder even after it is removed or replaced.
fake_platform::fake_platform() {
    std::string pattern = (fs::temp_directory_path() / "quillward-fake-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    set_local_time(2013, 11, 17, 22, 49, 0);
}

// The named folder gets a temporary parent of its own, so that `list_parent_folders` and
// `parent_folder_write_time` see entries of this test alone and not those of the shared temporary
// directory.
fake_platform::fake_platform(const std::string& slot) {
    std::string pattern = (fs::temp_directory_path() / "quillward-save-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    own_parent_ = pattern;
    folder_ = own_parent_ / slot;
    fs::create_directory(folder_);
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    set_local_time(2013, 11, 17, 22, 49, 0);
}

// The descriptor is closed first, then the tree goes by name. Errors are swallowed through
// `ignored`, because a test may already have removed the folder and a destructor must not throw.
fake_platform::~fake_platform() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
    std::error_code ignored;
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(folder_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added before `increment` steps into the entry, so a folder that a test
        // made unreadable can still be entered and its contents reached.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
    if (!own_parent_.empty()) fs::remove_all(own_parent_, ignored);
}

// `k` is compared with `seam_calls` as it stands before the call is counted, so 0 means the first
// counted call when the count starts at 0. A second action for the same `k` replaces the first.
void fake_platform::before_call(std::size_t k, std::function<void()> action) {
    call_actions_[k] = std::move(action);
}

// Counts one call and returns the failure the caller must report, or nothing when it should go on.
// Callers whose result has no room for a `file_result` turn any failure into null, false or an
// empty optional.
std::optional<file_result> fake_platform::counted_call() {
    const std::size_t k = seam_calls++;
    if (const auto it = call_actions_.find(k); it != call_actions_.end()) {
        // The action is taken out of the map before it runs, so it runs once and may itself
        // register actions or make counted calls without disturbing the iterator.
        const std::function<void()> action = std::move(it->second);
        call_actions_.erase(it);
        action();
    }
    // Read after the action, so an action can set `fail_next_call` and make this same call fail.
    // The exchange clears it, which leaves the following call unharmed.
    return std::exchange(fail_next_call, std::nullopt);
}

// Entries carry virtual time, not real time. Callers that join a path into the text test `logging`
// themselves beforehand, so that no string is built while logging is off.
void fake_platform::log(std::string what) {
    if (!logging) return;
    calls.push_back({clock.elapsed_ms(), std::move(what)});
}

std::vector<logged_call> fake_platform::calls_starting(std::string_view prefix) const {
    std::vector<logged_call> out;
    for (const auto& call : calls)
        if (call.what.starts_with(prefix)) out.push_back(call);
    return out;
}

// Takes the calendar's own numbers, month from 1 and the full year, and sets the virtual clock to
// that local moment.
void fake_platform::set_local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // `timegm` reads the fields as UTC whatever the test machine's time zone is; taking off the
    // offset then gives the true instant. With an offset of 3600, 22:49 local becomes 21:49 UTC.
    // The offset is read now, so changing `utc_offset_seconds` later shifts the local time instead
    // of the instant.
    const std::int64_t local_seconds = timegm(&fields);
    clock.set_epoch_ms((local_seconds - utc_offset_seconds) * 1000);
}

// ---- process ---------------------------------------------------------------

void fake_platform::set_ctype_locale_from_environment() {
    // The request is recorded for the test to check; the locale of the test process itself stays
    // as it is.
    log("setlocale LC_CTYPE");
    ctype_locale = "environment";
}

void fake_platform::set_extended_precision() {
    log("_controlfp extended");
    extended_precision_set = true;
}

bool fake_platform::at_exit(std::function<void()> hook) {
    log("atexit");
    exit_hooks.push_back(std::move(hook));
    return true;
}

// Runs the hooks last-added first, as `atexit` does. Returns whether there were any at the start.
bool fake_platform::run_exit_hooks() {
    const bool any = !exit_hooks.empty();
    while (!exit_hooks.empty()) {
        // The hook leaves the list before it is called: one that registers another hook gets that
        // one run in this same loop, and one that ends the process again does not run itself
        // twice.
        auto hook = std::move(exit_hooks.back());
        exit_hooks.pop_back();
        hook();
    }
    return any;
}

// Does not return: after the hooks it throws `process_exited` to unwind to the test. The code is
// stored first, so hooks and the test can read it from `exit_code`.
void fake_platform::exit_process(std::int32_t code) {
    log("exit " + std::to_string(code));
    exit_code = code;
    run_exit_hooks();
    throw process_exited{code};
}

// ---- files -----------------------------------------------------------------

stream fake_platform::open_for_reading(const char* path) {
    // The call is counted before it is logged, so an injected failure leaves no "fopen" entry,
    // whereas a path listed in `unopenable` or `unreadable` does.
    if (counted_call()) return stream::null;
    if (logging) log(std::string("fopen ") + path);
    if (unopenable.contains(path) || unreadable.contains(path)) return stream::null;
    std::FILE* file = std::fopen(working_path(path).c_str(), "r");
    if (file == nullptr) return stream::null;
    // The real file is opened just to learn whether it can be, and closed at once. The stream
    // handed out is a number that `open_streams_` maps to the path, so streams left open can be
    // found there.
    std::fclose(file);
    const std::uintptr_t id = next_stream_++;
    open_streams_[id] = path;
    return static_cast<stream>(id);
}

// A stream that is not open, for instance one closed twice, is logged as "?" and otherwise
// ignored.
void fake_platform::close_stream(stream s) {
    const auto it = open_streams_.find(static_cast<std::uintptr_t>(s));
    if (logging) log("fclose " + (it == open_streams_.end() ? std::string("?") : it->second));
    if (it != open_streams_.end()) open_streams_.erase(it);
}

// Not a counted call, so `before_call` and `fail_next_call` do not touch it. `seconds` is written
// on success alone.
bool fake_platform::file_modification_time(const char* path, std::int64_t& seconds) {
    if (logging) log(std::string("_stat ") + path);
    if (unstatable.contains(path)) return false;
    struct stat status {};
    if (::fstatat(folder_fd_, path, &status, 0) != 0) return false;
    seconds = status.st_mtim.tv_sec;
    return true;
}

// Sorts every outcome into present, absent or unknown. Unlike the other counted file calls it logs
// before counting, so an injected failure still shows up as "examine".
file_state fake_platform::examine_file(const char* path) {
    if (logging) log(std::string("examine ") + path);
    if (const auto fail = counted_call()) {
        // Gone, or the system cannot tell (refused, or an I/O error).
        if (*fail == file_result::missing) return file_state{};
        // `no_access` and `unreadable` become a refusal with EACCES; other injected failures, such
        // as `busy`, become EIO without the `denied` mark.
        const bool refused = *fail == file_result::no_access || *fail == file_result::unreadable;
        return file_state{.unknown = true,
                          .error = static_cast<std::uint32_t>(refused ? EACCES : EIO),
                          .denied = refused};
    }
    // As the backends: a file the system cannot examine is unknown, one
    // that is not there (or no plain file) absent.
    if (unstatable.contains(path))
        return file_state{.unknown = true, .error = EACCES, .denied = true};
    if (unstatable_io.contains(path)) return file_state{.unknown = true, .error = EIO};
    struct stat status {};
    if (::fstatat(folder_fd_, path, &status, 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return file_state{};
        return file_state{.unknown = true,
                          .error = static_cast<std::uint32_t>(errno),
                          .denied = errno == EACCES || errno == EPERM};
    }
    if (!S_ISREG(status.st_mode)) return file_state{};
    // The write time is in nanoseconds since the epoch: 5 seconds and 20 nanoseconds give
    // 5,000,000,020. Two writes within one second can thus be told apart.
    return file_state{.present = true,
                      .write_time = status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec,
                      .size = static_cast<std::uint64_t>(status.st_size)};
}

std::uint64_t fake_platform::monotonic_ms() {
    // A test can put its own reading in place of elapsed virtual time, for example to make the
    // counter jump or wrap.
    if (monotonic_reading) return monotonic_reading(clock.elapsed_ms());
    return static_cast<std::uint64_t>(clock.elapsed_ms());
}

// Each folder operation works in the folder `fd` reaches: the working
// directory's (`folder_fd_`) by path, or a folder held by handle.

file_result fake_platform::make_directory_by(int fd, const char* path) {
    if (logging) log(std::string("_mkdir ") + path);
    // `failing_mkdir` refuses single paths and `mkdir_failure` refuses all of them with a result
    // of the test's choice; both stay in force until the test clears them.
    if (failing_mkdir.contains(path)) return file_result::failed;
    if (mkdir_failure) return *mkdir_failure;
    if (::mkdir(path_at(fd, path).c_str(), 0777) == 0) return file_result::done;
    // As the backends: in a folder that was removed, nothing can be made.
    if (errno == ENOENT || errno == ENOTDIR) return file_result::missing;
    return errno == EEXIST ? file_result::exists : file_result::failed;
}

bool fake_platform::is_directory_by(int fd, const char* path) {
    struct stat status {};
    // `lstat` does not follow links, so a symbolic link to a folder is not taken for a folder.
    return ::lstat(path_at(fd, path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool fake_platform::remove_directory_by(int fd, const char* path) {
    if (logging) log(std::string("rmdir ") + path);
    return ::rmdir(path_at(fd, path).c_str()) == 0;
}

bool fake_platform::remove_file_by(int fd, const char* path) {
    if (logging) log(std::string("unlink ") + path);
    // Erasing the name both detects the refusal and uses it up: the first try fails, the next one
    // goes through to the real file.
    if (removal_refused_once.erase(path) > 0) return false;
    // A file that is already gone counts as removed; other errors are failures.
    return ::unlink(path_at(fd, path).c_str()) == 0 || errno == ENOENT;
}

// The source is named relative to the working folder, the target relative to `fd`, and these may
// be different folders. An existing target is refused and left untouched.
file_result fake_platform::copy_new_file_by(const char* existing, int fd, const char* new_name) {
    if (logging) log(std::string("copy ") + existing + " " + new_name);
    if (on_copy_file) on_copy_file(existing, new_name);
    // The source's open comes first, as in the backends: its access, then
    // (on Windows) its sharing.
    if (unreadable.contains(existing)) return file_result::unreadable;
    if (held_without_sharing.contains(existing)) return file_result::busy;
    if (const auto failure = copy_failures.find(existing); failure != copy_failures.end())
        return failure->second;
    std::error_code error;
    const fs::path source = working_path(existing);
    const fs::path target = path_at(fd, new_name);
    if (!fs::is_regular_file(source, error)) return file_result::missing;
    if (!fs::is_directory(target.parent_path(), error)) return file_result::missing;
    if (fs::exists(target, error)) return file_result::exists;
    // Taken before the clock moves, so a source rewritten during the copy leaves the copy with the
    // old time but partly new content.
    const fs::file_time_type source_time = fs::last_write_time(source, error);
    // Read in two halves with the clock running in between: a write then
    // tears the copy.
    std::string content = read_whole(source);
    if (copy_ms > 0) {
        // The split point comes from the first reading. If "AAAAAAAA" becomes "BBBBBBBB"
        // meanwhile, the copy is "AAAABBBB"; if it shrinks to "BB" or vanishes, nothing lies past
        // byte 4 and the copy is "AAAA".
        const std::size_t half = content.size() / 2;
        clock.advance(copy_ms);
        // An end that was asked for while the clock ran stops the copy before the target is
        // created.
        if (end_requested) return file_result::ended;
        std::string later = fs::is_regular_file(source, error) ? read_whole(source) : "";
        content = content.substr(0, half) + (later.size() > half ? later.substr(half) : "");
    }
    {
        // The inner block closes the stream before the time is set below; a later flush of
        // buffered bytes would move the target's time again.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) return file_result::failed;
    }
    fs::last_write_time(target, source_time, error);
    if (after_copy_file) after_copy_file(existing, new_name);
    return file_result::done;
}

// Handles of files opened for reading: the descriptor plus this, apart from
// the console's handles.
constexpr std::uintptr_t file_handle_base = 0x10000;

// Returns the real descriptor shifted by `file_handle_base`, so descriptor 5 becomes 0x10005.
// `open_files` goes up here and down in `close_file`, which lets a test find handles that were not
// closed.
handle fake_platform::open_file_by(int fd, const char* path) {
    if (logging) log(std::string("open ") + path);
    const int file = ::open(path_at(fd, path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return handle::null;
    ++open_files;
    return static_cast<handle>(file_handle_base + static_cast<std::uintptr_t>(file));
}

file_result fake_platform::rename_folder_by(int fd, const char* from, const char* to) {
    if (logging) log(std::string("rename ") + from + " " + to);
    if (rename_failure) return *rename_failure;
    std::error_code error;
    // POSIX `rename` would silently replace an empty folder, hence the check beforehand. `exists`
    // follows links and misses a dangling one, so links are asked for separately.
    if (fs::exists(path_at(fd, to), error) || fs::is_symlink(path_at(fd, to), error))
        return file_result::exists;
    fs::rename(path_at(fd, from), path_at(fd, to), error);
    if (error) return file_result::failed;
    // The hidden mark goes with the folder, as Windows' attribute does.
    if (hidden.erase(from) > 0) hidden.insert(to);
    return file_result::done;
}

// The mark lives in the `hidden` set under the name as given, not on disk. With `hidden_stuck`,
// showing a hidden entry leaves it hidden and returns false; hiding always succeeds.
bool fake_platform::set_hidden_by(const char* path, bool hide) {
    if (logging) log(std::string(hide ? "hide " : "show ") + path);
    if (hide) {
        hidden.insert(path);
    } else if (!hidden_stuck) {
        hidden.erase(path);
    }
    return hide || !hidden.contains(path);
}

// The calls from here on do the counting and leave the work to the `_by` function with
// `folder_fd_`. An injected failure returns before that function logs, so it is counted but absent
// from the log.
file_result fake_platform::make_directory(const char* path) {
    if (const auto fail = counted_call()) return *fail;
    return make_directory_by(folder_fd_, path);
}
bool fake_platform::is_directory(const char* path) {
    if (counted_call()) return false;
    return is_directory_by(folder_fd_, path);
}
bool fake_platform::remove_directory(const char* path) {
    if (counted_call()) return false;
    return remove_directory_by(folder_fd_, path);
}
bool fake_platform::remove_file(const char* path) {
    if (counted_call()) return false;
    return remove_file_by(folder_fd_, path);
}
file_result fake_platform::copy_new_file(const char* existing, const char* new_name) {
    if (const auto fail = counted_call()) return *fail;
    return copy_new_file_by(existing, folder_fd_, new_name);
}
handle fake_platform::open_file(const char* path) {
    if (counted_call()) return handle::null;
    return open_file_by(folder_fd_, path);
}
file_result fake_platform::rename_folder(const char* from, const char* to) {
    if (const auto fail = counted_call()) return *fail;
    return rename_folder_by(folder_fd_, from, to);
}

namespace {
// Undoes the shift of `open_file_by`. A value below the base gives -1, which the system calls then
// reject as a bad descriptor.
int descriptor_of(handle file) {
    const auto value = static_cast<std::uintptr_t>(file);
    return value >= file_handle_base ? static_cast<int>(value - file_handle_base) : -1;
}
}  // namespace

std::optional<std::uint64_t> fake_platform::file_size(handle file) {
    if (counted_call()) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor_of(file), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

// Succeeds only when the whole span is filled: reading 4 bytes at offset 8 of a 10-byte file gets
// 2 and returns false. The hook runs just before the read, so a test can change the file between
// opening and reading.
bool fake_platform::read_file_at(handle file, std::uint64_t offset, std::span<unsigned char> into) {
    if (counted_call()) return false;
    if (on_read_file) on_read_file();
    const ssize_t n =
        ::pread(descriptor_of(file), into.data(), into.size(), static_cast<off_t>(offset));
    return n >= 0 && static_cast<std::size_t>(n) == into.size();
}

void fake_platform::close_file(handle file) {
    // The count drops only when the system really closed something, so a null handle does not
    // upset it.
    if (descriptor_of(file) >= 0 && ::close(descriptor_of(file)) == 0) --open_files;
}

// ---- a folder held by handle: its descriptor, apart from every other handle ----

constexpr std::uintptr_t folder_handle_base = 0x20000;

// Undoes the shift made in `open_working_folder`: 0x20007 is descriptor 7. A value below the
// folder base, such as file handle 0x10005, gives -1, and the `_in` calls then fail instead of
// working in some other place.
int fake_platform::held_fd(handle folder) const {
    const auto value = static_cast<std::uintptr_t>(folder);
    return value >= folder_handle_base ? static_cast<int>(value - folder_handle_base) : -1;
}

handle fake_platform::open_working_folder() {
    if (counted_call()) return handle::null;
    if (logging) log("hold the working folder");
    // A duplicate has a life of its own: it keeps reaching this folder when `follow_save_folder`
    // closes `folder_fd_` and moves on. The holder must give it back through `close_folder`.
    const int fd = ::dup(folder_fd_);
    if (fd < 0) return handle::null;
    ++open_folders;
    return static_cast<handle>(folder_handle_base + static_cast<std::uintptr_t>(fd));
}

void fake_platform::close_folder(handle folder) {
    if (held_fd(folder) >= 0 && ::close(held_fd(folder)) == 0) --open_folders;
}

// The calls on a held folder match those on the working folder, with a check of the handle added.
// The check comes after counting, so a call with a bad handle still uses up its number.
file_result fake_platform::make_directory_in(handle folder, const char* name) {
    if (const auto fail = counted_call()) return *fail;
    if (held_fd(folder) < 0) return file_result::failed;
    return make_directory_by(held_fd(folder), name);
}
bool fake_platform::is_directory_in(handle folder, const char* name) {
    if (counted_call()) return false;
    return held_fd(folder) >= 0 && is_directory_by(held_fd(folder), name);
}
bool fake_platform::remove_directory_in(handle folder, const char* name) {
    if (counted_call()) return false;
    return held_fd(folder) >= 0 && remove_directory_by(held_fd(folder), name);
}
bool fake_platform::remove_file_in(handle folder, const char* path) {
    if (counted_call()) return false;
    return held_fd(folder) >= 0 && remove_file_by(held_fd(folder), path);
}
file_result fake_platform::copy_new_file_into(const char* existing, handle folder,
                                              const char* new_name) {
    if (const auto fail = counted_call()) return *fail;
    if (held_fd(folder) < 0) return file_result::failed;
    // `existing` is still looked up in the working folder; the held folder is where the copy goes.
    return copy_new_file_by(existing, held_fd(folder), new_name);
}
handle fake_platform::open_file_in(handle folder, const char* path) {
    if (counted_call()) return handle::null;
    if (held_fd(folder) < 0) return handle::null;
    return open_file_by(held_fd(folder), path);
}
file_result fake_platform::rename_folder_in(handle folder, const char* from, const char* to) {
    if (const auto fail = counted_call()) return *fail;
    if (held_fd(folder) < 0) return file_result::failed;
    return rename_folder_by(held_fd(folder), from, to);
}
bool fake_platform::set_hidden_in(handle folder, const char* name, bool hide) {
    if (counted_call()) return false;
    if (held_fd(folder) < 0) return false;
    // The handle is checked but not passed on, because hidden marks are kept by name alone: the
    // same name in two folders shares one mark.
    return set_hidden_by(name, hide);
}

// The path is ignored, as there is one amount for the whole fake. An injected `no_room` reads as a
// known 0 bytes free, other failures as an unknown amount.
std::optional<std::uint64_t> fake_platform::free_disk_space(const char*) {
    if (const auto fail = counted_call())
        return *fail == file_result::no_room ? std::optional<std::uint64_t>(0) : std::nullopt;
    return free_space;
}

fs::path fake_platform::working_path(const std::string& relative) const {
    return path_at(folder_fd_, relative);
}

fs::path fake_platform::path_at(int fd, const std::string& relative) const {
    // The kernel's name for the open folder reaches that folder itself, even
    // once it is removed: whatever is made in it then fails, as in a removed
    // working directory.
    return fs::path("/proc/self/fd") / std::to_string(fd) / relative;
}

bool fake_platform::follow_save_folder() {
    if (counted_call()) return false;
    // As the POSIX backend: the folder the path names now, if it is another
    // than the one held. Builds no text.
    struct stat named {};
    if (::stat(folder_.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return false;
    struct stat here {};
    // Device and inode together identify a folder, so one deleted and made again under the same
    // name counts as another. If the held one cannot be examined, it is treated as different too.
    if (::fstat(folder_fd_, &here) == 0 && here.st_dev == named.st_dev &&
        here.st_ino == named.st_ino)
        return false;
    // The new folder is opened before the old one is closed; if opening fails, the old descriptor
    // stays in use.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(folder_fd_);
    folder_fd_ = fd;
    log("follow the save folder");
    return true;
}

// Works by name and leaves `folder_fd_` on the removed folder. After `make_folder` the path names
// a new folder, which the file calls reach once `follow_save_folder` has switched to it.
void fake_platform::remove_folder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void fake_platform::make_folder() {
    std::error_code ignored;
    fs::create_directory(folder_, ignored);
}

void fake_platform::list_entries(const char* prefix,
                                 const std::function<void(const char*)>& entry) {
    if (counted_call()) return;
    std::error_code ignored;
    // The names are gathered before the first callback, so the callback may create, rename or
    // remove entries without disturbing the walk. They come in the directory's order, unsorted,
    // and each pointer is good for its own callback.
    std::vector<std::string> names;
    for (const auto& found : fs::directory_iterator(working_path(""), ignored)) {
        const std::string name = found.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    for (const std::string& name : names) entry(name.c_str());
}

bool fake_platform::start_folder_name(std::span<char> out) {
    if (counted_call()) return false;
    // As the backends: the name the start folder has by its path.
    const std::string name = folder_.filename().string();
    // Equal sizes are refused as well, because the closing zero needs a place: a name of 8
    // characters needs a span of 9. On false, `out` is left unwritten.
    if (name.empty() || name.size() >= out.size()) return false;
    std::copy(name.begin(), name.end(), out.begin());
    out[name.size()] = '\0';
    return true;
}

void fake_platform::list_parent_folders(const char* prefix,
                                        const std::function<void(const char*)>& entry) {
    if (counted_call()) return;
    // The parent as the held working directory reaches it, as `..` does.
    std::error_code ignored;
    std::vector<std::string> names;
    for (const auto& found : fs::directory_iterator(working_path(".."), ignored)) {
        const std::string name = found.path().filename().string();
        // `is_directory` follows links, so links to folders are ruled out separately.
        if (name.starts_with(prefix) && found.is_directory(ignored) && !found.is_symlink(ignored))
            names.push_back(name);
    }
    for (const std::string& name : names) entry(name.c_str());
}

// The number is good for comparing with an earlier one for equality; it is no real time, and a
// larger value does not mean later.
std::optional<std::int64_t> fake_platform::parent_folder_write_time() {
    if (counted_call()) return std::nullopt;
    if (!parent_time_told) return std::nullopt;
    // A time that moves exactly when an entry comes or goes, as a folder's
    // does, whatever the granularity of the test machine's file times: the
    // parent's entries themselves, folded into one number.
    std::error_code failed;
    std::vector<std::string> names;
    for (const auto& found : fs::directory_iterator(working_path(".."), failed))
        names.push_back(found.path().filename().string());
    if (failed) return std::nullopt;
    // Directory order is not fixed, so without sorting the same entries could give different
    // numbers.
    std::sort(names.begin(), names.end());
    std::string all;
    // A slash cannot occur in a name, so it keeps the borders apart: "ab" and "c" give "ab/c/",
    // while "a" and "bc" give "a/bc/".
    for (const std::string& name : names) all += name + '/';
    return static_cast<std::int64_t>(std::hash<std::string>{}(all));
}

void fake_platform::set_hidden(const char* path, bool hide) {
    if (counted_call()) return;
    set_hidden_by(path, hide);
}

// Without a hold, the exception leaves through whichever call was moving the clock. Under a hold
// the request is just noted, and `release_process_end` throws later.
void fake_platform::end_process_at(std::int64_t elapsed_ms) {
    clock.at(elapsed_ms, [this] {
        end_requested = true;
        if (!end_held) throw process_ended{};
    });
}

void fake_platform::graced_end_at(std::int64_t elapsed_ms) {
    clock.at(elapsed_ms, [this, elapsed_ms] {
        // Stored before the event is delivered, so that a handler already sees the grace period
        // running. Nothing is thrown here; the code under test has to notice the end by itself.
        graced_end_since = elapsed_ms;
        deliver_control_event(*this, control_event::shutdown);
    });
}

bool fake_platform::process_end_requested() {
    // With `graced_end_since` at 1000 and `end_grace_ms` at 500, this is true from 1500 on.
    return end_requested ||
           (graced_end_since && clock.elapsed_ms() >= *graced_end_since + end_grace_ms);
}

// The hold is a single flag and does not nest: one release ends it however often it was taken.
// Once an end is requested, no new hold is given.
bool fake_platform::hold_process_end() {
    if (process_end_requested()) return false;
    end_held = true;
    return true;
}

// The flag is cleared before throwing, so no hold is left over after the unwinding. A graced end
// does not throw here, even when its time has run out.
void fake_platform::release_process_end() {
    end_held = false;
    if (end_requested) throw process_ended{};
}

std::vector<std::string> fake_platform::temporaries() const {
    std::vector<std::string> out;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The path is taken relative to the folder, so the prefix must match its first part. Files
        // inside a staging folder are therefore listed too, while one nested in some other folder
        // is not.
        const std::string relative = fs::relative(it->path(), folder_).string();
        if (relative.starts_with(".quillward-staging-")) out.push_back(relative);
    }
    return out;
}

void fake_platform::write_file_now(const std::string& name, const std::string& content,
                                   std::optional<std::int64_t> mtime_seconds) {
    {
        // The block closes the file before its time is set, since a write on closing would stamp
        // it with the real time.
        std::ofstream out(path_of(name), std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (mtime_seconds) {
        set_modification_time(name, *mtime_seconds);
    } else {
        // Without a given time the file gets the virtual one, to the millisecond: 1500 ms becomes
        // 1 second and 500,000,000 nanoseconds. Otherwise the kernel's real time would bear no
        // relation to the test's clock.
        const std::int64_t ms = clock.now_ms();
        set_modification_time(name, ms / 1000, (ms % 1000) * 1'000'000);
    }
}

void fake_platform::set_modification_time(const std::string& name, std::int64_t seconds,
                                          std::int64_t nanoseconds) {
    // The two entries are access and modification time; both are set to the same value.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, path_of(name).c_str(), times, 0);
}

std::string fake_platform::read_file(const std::string& name) const {
    std::ifstream in(path_of(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// ---- windows ---------------------------------------------------------------

platform::game_window fake_platform::find_game_window(const char* title) {
    // The hook runs before the lookup, so windows it opens or closes already count for this
    // answer.
    if (on_find_window) on_find_window();
    if (logging) log(std::string("FindWindowA ") + title);
    // Having no window list is reported apart from not finding the window, as the caller then
    // cannot conclude that the game is closed.
    if (!window_list) return {.no_window_list = true, .wayland_session = wayland_session};
    if (!window_exists(title)) return {.wayland_session = wayland_session};
    return {.found = true,
            .owner = window_owner,
            .owner_unchecked = window_owner_unchecked,
            .wayland_session = wayland_session};
}

namespace {

// Compares whole names without regard to case. The length is checked first because `std::equal`
// with one end iterator would otherwise read past `name`; the casts are needed because `tolower`
// is undefined for negative char values.
bool one_of(const std::string& program, std::span<const char* const> programs) {
    for (const char* name : programs)
        if (program.size() == std::strlen(name) &&
            std::equal(program.begin(), program.end(), name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    return false;
}

}  // namespace

std::uint32_t fake_platform::find_game_process(std::span<const char* const> programs) {
    if (on_find_window) on_find_window();
    if (logging) log("find process");
    for (const auto& [id, program] : process_programs)
        if (one_of(program, programs) && process_running(id)) return id;
    // 0 stands for no process, which is why `process_running` and `hold_owner` treat that id
    // specially.
    return 0;
}

bool fake_platform::process_runs_program(std::uint32_t id, std::span<const char* const> programs) {
    const auto it = process_programs.find(id);
    return it != process_programs.end() && one_of(it->second, programs) && process_running(id);
}

bool fake_platform::claim_saves(const char* name) {
    if (logging) log("claim");
    if (claimed_elsewhere.contains(name)) return false;
    claimed.emplace_back(name);
    return true;
}

// An id listed in `running_processes` is running. The window owner need not be listed: it runs as
// `owner_running` says or, when that is unset, as long as some window is open. After its id was
// reused it counts as running, because another process now has that id.
bool fake_platform::process_running(std::uint32_t id) {
    if (id != 0 && id == window_owner && !running_processes.contains(id))
        return owner_id_reused || owner_running.value_or(!windows.empty());
    return running_processes.contains(id);
}

std::optional<platform::owner_token> fake_platform::hold_owner(std::uint32_t id) {
    if (id == 0 || (id == window_owner && !owner_holdable)) return std::nullopt;
    const std::uintptr_t token = next_owner_token_++;
    // The hold remembers whether the id had already been reused when it was taken, which decides
    // later which of the two processes it stands for.
    owner_holds_[token] = {id, owner_id_reused};
    // The increment inside `max` raises the current count and the peak in one step.
    most_owners_held = std::max(most_owners_held, ++owners_held);
    return static_cast<owner_token>(token);
}

bool fake_platform::held_owner_running(owner_token owner) {
    const auto held = owner_holds_.find(static_cast<std::uintptr_t>(owner));
    if (held == owner_holds_.end()) return true;  // no such hold: a fault the counts show
    const owner_hold& hold = held->second;
    // The game's process by its hold: ended once its id went to another.
    if (hold.id == window_owner && !running_processes.contains(hold.id))
        return hold.after_reuse || (!owner_id_reused && owner_running.value_or(!windows.empty()));
    return running_processes.contains(hold.id);
}

void fake_platform::release_owner(owner_token owner) {
    // The count drops only if the token was still held, so releasing twice does not lower it
    // twice.
    if (owner_holds_.erase(static_cast<std::uintptr_t>(owner)) == 1) --owners_held;
}

void fake_platform::reuse_owner_id_at(std::int64_t elapsed_ms) {
    clock.at(elapsed_ms, [this] {
        // An id can pass to another process only after the first has ended, so the game's windows
        // go as well.
        windows.clear();
        owner_id_reused = true;
    });
}

void fake_platform::set_owner_running_at(std::int64_t elapsed_ms, bool running) {
    clock.at(elapsed_ms, [this, running] { owner_running = running; });
}

bool fake_platform::window_exists(std::string_view title) const {
    // Compared byte by byte without case, so that the lookup builds no text.
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& window : windows)
        if (same(window, title)) return true;
    return false;
}

platform::writer_state fake_platform::window_owner_writing(const char* title, const char* path) {
    if (logging) log(std::string("writers ") + path);
    // These cases come before the file is looked at: without the window there is no owner to ask,
    // so the answer is unknown rather than "not writing".
    if (writers_unknown || !window_exists(title) || unstatable.contains(path))
        return writer_state::unknown;
    // As /proc tells it: the file that has the name now, held or not.
    struct stat status {};
    if (::fstatat(folder_fd_, path, &status, 0) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? writer_state::not_writing
                                                   : writer_state::unknown;
    }
    return written_by_game.contains(path) ? writer_state::writing : writer_state::not_writing;
}

void fake_platform::open_window_at(std::int64_t elapsed_ms, const std::string& title) {
    clock.at(elapsed_ms, [this, title] { windows.insert(title); });
}

void fake_platform::close_window_at(std::int64_t elapsed_ms, const std::string& title) {
    clock.at(elapsed_ms, [this, title] {
        // Looked up when the event happens, not when it is scheduled; a window that is gone by
        // then is no error.
        const auto it = windows.find(title);
        if (it != windows.end()) windows.erase(it);
    });
}

// Name and content are captured by value, since the action runs after the caller's variables may
// be gone.
void fake_platform::write_file_at(std::int64_t elapsed_ms, const std::string& name,
                                  std::string content) {
    clock.at(elapsed_ms,
             [this, name, content = std::move(content)] { write_file_now(name, content); });
}

void fake_platform::remove_file_at(std::int64_t elapsed_ms, const std::string& name) {
    clock.at(elapsed_ms, [this, name] {
        std::error_code ignored;
        fs::remove(path_of(name), ignored);
    });
}

// Each step rewrites the file with a longer beginning of the content, which looks like a slow
// writer. `pieces` must be at least 1, as it is a divisor.
void fake_platform::write_in_pieces_at(std::int64_t elapsed_ms, const std::string& name,
                                       std::string content, int pieces, std::int64_t span_ms) {
    // Rounded up so that the last piece completes the content: 10 bytes in 4 pieces give steps of
    // 3, so the file is 3, 6, 9 and then 10 bytes long. With a span of 300 ms the writes come at
    // 0, 100, 200 and 300.
    const std::size_t piece = (content.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i) {
        const std::int64_t at = elapsed_ms + (pieces > 1 ? span_ms * i / (pieces - 1) : 0);
        const std::size_t end = std::min(content.size(), piece * (i + 1));
        clock.at(at,
                 [this, name, written = content.substr(0, end)] { write_file_now(name, written); });
    }
}

void fake_platform::write_held_in_pieces_at(std::int64_t elapsed_ms, const std::string& name,
                                            std::string content, int pieces, std::int64_t span_ms) {
    // Scheduled around the pieces, so that at equal times the hold starts
    // before the first write and ends after the last.
    clock.at(elapsed_ms, [this, name] { written_by_game.insert(name); });
    write_in_pieces_at(elapsed_ms, name, std::move(content), pieces, span_ms);
    // Must match the time of the last piece: a single piece is written at `elapsed_ms` and ignores
    // the span, so the hold ends there too.
    clock.at(elapsed_ms + (pieces > 1 ? span_ms : 0),
             [this, name] { written_by_game.erase(name); });
}

void fake_platform::replace_at(std::int64_t elapsed_ms, const std::string& name,
                               std::string content) {
    clock.at(elapsed_ms, [this, name, content = std::move(content)] {
        // The content is written under another name and renamed over the old file, so a reader
        // finds the old or the new content whole. A handle opened earlier keeps reading the old
        // file.
        write_file_now(name + ".new", content);
        std::error_code ignored;
        fs::rename(path_of(name + ".new"), path_of(name), ignored);
    });
}

// ---- clock and locale --------------------------------------------------------

std::int64_t fake_platform::current_time() {
    log("time");
    const std::int64_t ms = clock.now_ms() + tool_clock_offset_s * 1000;
    // Rounds down on both sides of the epoch, whereas plain division would round towards zero:
    // -1500 ms gives -(2499 / 1000) = -2, and -1000 ms gives -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::optional<local_time> fake_platform::to_local_time(std::int64_t seconds) {
    log("localtime");
    if (fail_local_time) return std::nullopt;
    // The reverse of `set_local_time`: the offset is added and the result read as UTC, so the
    // machine's time zone has no part in it. The fields keep the C library's counting, where
    // November 2013 is month 10 of year 113.
    const std::time_t shifted = static_cast<std::time_t>(seconds + utc_offset_seconds);
    std::tm fields{};
    if (gmtime_r(&shifted, &fields) == nullptr) return std::nullopt;
    return local_time{fields.tm_year, fields.tm_mon, fields.tm_mday,
                      fields.tm_hour, fields.tm_min, fields.tm_sec};
}

std::size_t fake_platform::locale_info(locale_item item, int index, std::span<char> buffer) {
    const auto it = locale_texts.find({item, index});
    // The text needs its closing zero as well: "Nov" needs 4 bytes and returns 3. An unknown item
    // or a buffer too small returns 0 and writes nothing.
    if (it == locale_texts.end() || buffer.empty() || it->second.size() + 1 > buffer.size())
        return 0;
    std::memcpy(buffer.data(), it->second.c_str(), it->second.size() + 1);
    return it->second.size();
}

void fake_platform::sleep(std::uint32_t milliseconds) {
    log("sleep " + std::to_string(milliseconds));
    // No real time passes. Events scheduled up to the new time happen during this call, so
    // `process_ended` can come out of it.
    clock.advance(milliseconds);
}

}  // namespace quillward::testing
