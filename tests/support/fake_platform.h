// The fake platform: the seam simulated for tests. Time is a virtual clock
// that `sleep` advances; the save folder is a real temporary folder, so copies
// are real bytes; the console is a simulated screen buffer and input queue.
// Every call the tool makes is recorded with its virtual time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_clock.h"
#include "support/fake_input.h"
#include "support/fake_screen.h"

namespace quillward::testing {

/// One call the code under test made, at a virtual time.
struct logged_call {
    std::int64_t at_ms;  ///< elapsed virtual time
    std::string what;    ///< e.g. "fopen BALDUR.gam", "sleep 50"
};

class fake_platform final : public platform {
public:
    /// Makes a fresh temporary save folder; removes it on destruction. With
    /// `slot`, the save folder has that name, in a fresh temporary folder of
    /// its own that stands for the game's `save` folder (see `beside`).
    fake_platform();
    explicit fake_platform(const std::string& slot);
    ~fake_platform() override;
    fake_platform(const fake_platform&) = delete;
    fake_platform& operator=(const fake_platform&) = delete;

    // ---- knobs and observations for tests ----------------------------------

    fake_clock clock;
    std::vector<logged_call> calls;

    /// While false, `log` records nothing and the file and window calls build
    /// no text for it, so that a long run allocates nothing in the fake.
    bool logging = true;

    /// The calls of the files and folders (every member of the file system
    /// and of the save folder) counted so far, from 0.
    std::size_t seam_calls = 0;
    /// Runs `action` just before the `k`-th of those calls: the folder
    /// replaced, an end of the process, no room left, or `fail_next_call`
    /// set, so that the call fails.
    void before_call(std::size_t k, std::function<void()> action);
    /// The next counted call fails with this result, in the terms its member
    /// has: a `file_result`; false, a null handle, nothing, no entries; an
    /// examination absent (`missing`) or unknown (refused for `no_access` and
    /// `unreadable`, else an I/O error); no room as 0 bytes free.
    std::optional<file_result> fail_next_call;

    /// Calls whose text starts with `prefix`, in order.
    std::vector<logged_call> calls_starting(std::string_view prefix) const;

    /// Sets the virtual clock to this local time (the fake's local time is UTC
    /// shifted by `utc_offset_seconds`).
    void set_local_time(int year, int month, int day, int hour, int minute, int second);
    std::int64_t utc_offset_seconds = 0;
    bool fail_local_time = false;

    /// The real folder that stands for the working directory, by its path:
    /// where the game, the player and other programs reach it. The seam's
    /// members reach it through the folder the fake holds open instead, as a
    /// process does through its working directory: once the folder is
    /// removed and made anew, they go on in the removed one until
    /// `follow_save_folder` goes to the new one.
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path path_of(const std::string& relative) const { return folder_ / relative; }

    /// A folder beside the save folder (in its parent), by its path: another
    /// slot of the game's, made or not.
    std::filesystem::path beside(const std::string& folder) const {
        return folder_.parent_path() / folder;
    }

    /// Removes the save folder and everything in it, by its path.
    void remove_folder();
    /// Makes the save folder anew, empty, under its path.
    void make_folder();

    /// Writes a file in the save folder and gives it the virtual clock's
    /// current time, to the millisecond (or `mtime_seconds`, whole), as its
    /// modification time.
    void write_file_now(const std::string& name, const std::string& content,
                        std::optional<std::int64_t> mtime_seconds = std::nullopt);
    void set_modification_time(const std::string& name, std::int64_t seconds,
                               std::int64_t nanoseconds = 0);
    std::string read_file(const std::string& name) const;

    /// Names (relative to the folder) for which the call fails although the
    /// file system would allow it.
    using name_set = std::set<std::string, std::less<>>;
    name_set unopenable;     ///< open_for_reading gives null
    name_set unstatable;     ///< file_modification_time fails, examine_file is unknown
    name_set unstatable_io;  ///< examine_file is unknown by an input/output error (EIO)
    name_set failing_mkdir;  ///< make_directory fails, makes nothing
    /// Whether `parent_folder_write_time` tells the parent's time (as the
    /// backends do) or cannot (as on a share that keeps no folder times).
    bool parent_time_told = true;
    /// Files whose next removal fails (a scanner holds them for a moment);
    /// each refusal takes its name out of the set.
    name_set removal_refused_once;
    /// Sources open elsewhere without sharing: a copy of them is refused.
    name_set held_without_sharing;
    /// Files the tool may not read (their permissions refuse it), as the
    /// backends see them: examined as usual, yet `open_for_reading` gives
    /// null and a copy of them is `unreadable`.
    name_set unreadable;
    /// Copies of these sources fail with the given result (no room, say).
    std::map<std::string, file_result, std::less<>> copy_failures;
    /// Every folder made in the save folder fails with this, while set.
    std::optional<file_result> mkdir_failure;
    /// Files opened with open_file and not closed yet.
    int open_files = 0;
    /// Every folder rename fails with this, while set.
    std::optional<file_result> rename_failure;
    /// What free_disk_space reports; nothing: cannot tell.
    std::optional<std::uint64_t> free_space;
    /// Virtual time a copy takes. The source is read in two halves, with
    /// the clock (and its events) running in between, so a write at that
    /// moment gives a torn copy, as a real copy of a save being written does.
    std::int64_t copy_ms = 0;
    /// While set, what `monotonic_ms` reads, given the virtual time elapsed:
    /// a monotonic clock that stands still, or one that hardly moves.
    std::function<std::uint64_t(std::int64_t elapsed_ms)> monotonic_reading;
    /// Added to the time `current_time` tells: the tool's clock set apart
    /// from the file system's and from the monotonic clock.
    std::int64_t tool_clock_offset_s = 0;
    /// Ids that process_running reports as running; this process is 4242.
    std::set<std::uint32_t> running_processes{4242};

    /// Asks for an end of the process when the clock reaches `elapsed_ms`:
    /// held off while a snapshot holds it, else at once (as a throw of
    /// `process_ended`).
    void end_process_at(std::int64_t elapsed_ms);
    bool end_held = false;
    bool end_requested = false;
    /// An end the system asks for at `elapsed_ms`, as POSIX takes SIGTERM
    /// and SIGHUP: a close event for the control handler, then up to
    /// `end_grace_ms` in which holds may still be taken and a backup under
    /// way finished; `process_end_requested` turns true after that. The
    /// process ends (a throw of `process_ended`) at the next wait for
    /// console input.
    void graced_end_at(std::int64_t elapsed_ms);
    std::optional<std::int64_t> graced_end_since;

    /// Top-level window titles that exist now (compared without case), one
    /// entry per window: two windows may share a title.
    std::multiset<std::string> windows;
    void open_window_at(std::int64_t elapsed_ms, const std::string& title);
    /// Closes one window of that title, if there is one.
    void close_window_at(std::int64_t elapsed_ms, const std::string& title);
    /// Runs at each `find_game_window`, before the lookup (a test's hook on
    /// the watcher's looks: counting cycles, bounding a run).
    std::function<void()> on_find_window;
    /// Windows with such a title that a file manager shows (a folder named
    /// like the game): never the game's.
    std::multiset<std::string> file_manager_windows;
    /// The process every one of `windows` names as its maker; 0: they name
    /// none (a window without _NET_WM_PID). It runs exactly while one of them
    /// exists, as a game ends with its window, unless `owner_running` says.
    std::uint32_t window_owner = 5150;
    /// While set, whether `window_owner` runs, whatever its windows do (a game
    /// that drops its window and makes it anew, or is slow to end).
    std::optional<bool> owner_running;
    /// Sets `owner_running` at that moment.
    void set_owner_running_at(std::int64_t elapsed_ms, bool running);
    /// While false, `hold_owner` holds no process (one the system lets the
    /// tool not watch): its end cannot be told.
    bool owner_holdable = true;
    /// Once true, the window's owner has ended and another process has taken
    /// its id: `process_running` of the id says running, a hold taken before
    /// tells the end, one taken since holds the other process (running).
    bool owner_id_reused = false;
    /// Ends the window's owner with its windows at that moment, its id taken
    /// by another process (`owner_id_reused`).
    void reuse_owner_id_at(std::int64_t elapsed_ms);
    /// Holds from `hold_owner` not yet released, now and at most.
    int owners_held = 0;
    int most_owners_held = 0;
    /// The window's owner is only what the window says of itself (as a
    /// `_NET_WM_PID` the X server could not confirm).
    bool window_owner_unchecked = false;
    /// False while there is no list of windows to look in (no X display):
    /// `find_game_window` finds none and says so.
    bool window_list = true;
    /// True for a Wayland session (whose own clients no window list shows).
    bool wayland_session = false;
    /// The program each process runs, by id, as `find_game_process` and
    /// `process_runs_program` see them; a process runs while it is in
    /// `running_processes` (the window's owner: as `process_running` says).
    std::map<std::uint32_t, std::string> process_programs;

    /// Save names another copy of the tool has claimed (`claim_saves`
    /// fails for them); and the names this one claimed, in order.
    std::set<std::string> claimed_elsewhere;
    std::vector<std::string> claimed;

    /// Files (relative to the folder) that the game, the owner of every
    /// window, holds open for writing now. As on Linux, a name listed whose
    /// file is absent is written by nobody; a name in `unstatable` is unknown.
    name_set written_by_game;
    /// While true, the system cannot tell what the game writes (Windows, or
    /// a game whose window names no process, or another user's game).
    bool writers_unknown = false;
    /// Writes a file as `write_in_pieces_at` does, holding it open for
    /// writing (in `written_by_game`) from the first piece until the last.
    void write_held_in_pieces_at(std::int64_t elapsed_ms, const std::string& name,
                                 std::string content, int pieces, std::int64_t span_ms);

    /// Runs at each `copy_new_file`, before the copy (a test's way to change
    /// files while a backup is being made).
    std::function<void(const char* existing, const char* new_name)> on_copy_file;

    /// Runs after each `copy_new_file` that made its copy (a scanner taking
    /// new files away, say).
    std::function<void(const char* existing, const char* new_name)> after_copy_file;

    /// Runs at each `read_file_at`, before the read (a test's way to act
    /// while the tool reads a file it opened, such as a staged copy).
    std::function<void()> on_read_file;

    /// Writes a file (as `write_file_now`) when the clock reaches `elapsed_ms`.
    void write_file_at(std::int64_t elapsed_ms, const std::string& name, std::string content);
    /// Removes a file when the clock reaches `elapsed_ms`.
    void remove_file_at(std::int64_t elapsed_ms, const std::string& name);
    /// Writes a file as a game does, in `pieces` equal parts from
    /// `elapsed_ms` on, spread over `span_ms`: the file is emptied and the
    /// first part written at the start, each further part appended later,
    /// every write giving the file the clock's time.
    void write_in_pieces_at(std::int64_t elapsed_ms, const std::string& name, std::string content,
                            int pieces, std::int64_t span_ms);
    /// Writes `content` under a temporary name and renames it over `name` at
    /// `elapsed_ms`.
    void replace_at(std::int64_t elapsed_ms, const std::string& name, std::string content);
    /// Staging folders (and anything in them) now in the save folder.
    std::vector<std::string> temporaries() const;

    std::vector<std::function<void()>> exit_hooks;
    bool run_exit_hooks();  ///< what `exit` would do; true when any ran
    std::optional<std::int32_t> exit_code;

    std::string ctype_locale = "C";
    bool extended_precision_set = false;
    std::map<std::pair<locale_item, int>, std::string> locale_texts;  ///< absent: none
    char separator = '/';

    /// The handles GetStdHandle gives. Standard input is console input while
    /// `input_is_console`; the output handle is a screen buffer or a byte sink
    /// as `screen` says.
    static constexpr handle console_input_handle = static_cast<handle>(0x11);
    static constexpr handle console_output_handle = static_cast<handle>(0x12);
    handle std_input = console_input_handle;
    handle std_output = console_output_handle;
    bool input_is_console = true;
    std::uint32_t console_input_mode = 0x01f6;  ///< processed input off at start

    fake_screen screen;  ///< console output: handles, screen buffer, byte sink
    fake_input input;    ///< console input: records, control events, key map

    /// Standard input that is no console: true once nothing more can come
    /// through it (a file read to its end, NUL, a pipe whose writers have
    /// gone). False by default: a pipe still open.
    bool input_at_end = false;
    /// Whether the process has a console at all; without one no key can
    /// come through an input that is no console.
    bool has_console = true;
    /// At `elapsed_ms`, standard input comes to its end: a wait wakes once.
    void end_input_at(std::int64_t elapsed_ms);

    // ---- the worker thread --------------------------------------------------

    /// While false, `start_worker` makes no thread, as when the system has
    /// none to give.
    bool worker_available = true;
    /// How often the worker ran its work, and how often a run waited for
    /// the console to take output again.
    int worker_runs = 0;
    int worker_runs_held = 0;
    /// The console takes no output from `from_ms` until `until_ms` of elapsed
    /// time (a selection in the console window, a terminal stopped with
    /// Ctrl+S, a pipe nobody reads). The worker, a thread that would be held
    /// up in its write, does its work when the hold ends while the caller
    /// goes on; an output call made on the caller's own thread blocks it
    /// instead: the clock runs on, with its events, until the hold ends.
    void hold_output(std::int64_t from_ms, std::int64_t until_ms);
    /// Output calls that blocked the caller's own thread, at the moment each
    /// was made.
    std::vector<std::int64_t> output_calls_blocked;

    // ---- the seam ----------------------------------------------------------

    void set_ctype_locale_from_environment() override;
    void set_extended_precision() override;
    bool at_exit(std::function<void()> hook) override;
    [[noreturn]] void exit_process(std::int32_t code) override;

    stream open_for_reading(const char* path) override;
    void close_stream(stream s) override;
    bool file_modification_time(const char* path, std::int64_t& seconds) override;
    file_state examine_file(const char* path) override;
    std::uint64_t monotonic_ms() override;
    file_result make_directory(const char* path) override;
    bool is_directory(const char* path) override;
    bool remove_directory(const char* path) override;
    bool remove_file(const char* path) override;
    file_result copy_new_file(const char* existing, const char* new_name) override;
    handle open_file(const char* path) override;
    std::optional<std::uint64_t> file_size(handle file) override;
    bool read_file_at(handle file, std::uint64_t offset, std::span<unsigned char> into) override;
    void close_file(handle file) override;
    file_result rename_folder(const char* from, const char* to) override;
    std::optional<std::uint64_t> free_disk_space(const char* folder) override;
    bool follow_save_folder() override;
    void list_entries(const char* prefix, const std::function<void(const char*)>& entry) override;
    bool start_folder_name(std::span<char> out) override;
    void list_parent_folders(const char* prefix,
                             const std::function<void(const char*)>& entry) override;
    std::optional<std::int64_t> parent_folder_write_time() override;
    void set_hidden(const char* path, bool hidden) override;
    /// Folders marked hidden now, by name.
    std::set<std::string> hidden;
    /// While true, a hidden mark cannot be cleared (`set_hidden_in` fails to
    /// show a folder again, as a Windows attribute change may).
    bool hidden_stuck = false;
    handle open_working_folder() override;
    void close_folder(handle folder) override;
    file_result make_directory_in(handle folder, const char* name) override;
    bool is_directory_in(handle folder, const char* name) override;
    bool remove_directory_in(handle folder, const char* name) override;
    bool remove_file_in(handle folder, const char* path) override;
    file_result copy_new_file_into(const char* existing, handle folder,
                                   const char* new_name) override;
    handle open_file_in(handle folder, const char* path) override;
    file_result rename_folder_in(handle folder, const char* from, const char* to) override;
    bool set_hidden_in(handle folder, const char* name, bool hidden) override;
    /// Folders opened with open_working_folder and not closed yet.
    int open_folders = 0;
    std::uint32_t process_id() override { return 4242; }
    bool process_running(std::uint32_t id) override;
    bool hold_process_end() override;
    bool process_end_requested() override;
    void release_process_end() override;
    char path_separator() const override { return separator; }

    game_window find_game_window(const char* title) override;
    std::optional<owner_token> hold_owner(std::uint32_t id) override;
    bool held_owner_running(owner_token owner) override;
    void release_owner(owner_token owner) override;
    /// Logged as "find process".
    std::uint32_t find_game_process(std::span<const char* const> programs) override;
    bool process_runs_program(std::uint32_t id, std::span<const char* const> programs) override;
    /// Logged as "claim"; the names claimed are in `claimed`.
    bool claim_saves(const char* name) override;
    /// Logged as "writers <path>", which the watcher's call lists leave out.
    writer_state window_owner_writing(const char* title, const char* path) override;

    std::int64_t current_time() override;
    std::optional<local_time> to_local_time(std::int64_t seconds) override;
    std::size_t locale_info(locale_item item, int index, std::span<char> buffer) override;

    handle get_std_handle(std_handle_kind which) override;
    bool get_console_mode(handle h, std::uint32_t& mode) override;
    bool set_console_mode(handle h, std::uint32_t mode) override;
    bool get_screen_buffer_info(handle h, screen_info& info) override;
    bool write_file(handle h, const char* bytes, std::uint32_t count,
                    std::uint32_t& written) override;
    bool write_console_output(handle h, std::span<const cell> cells, small_rect& target) override;
    bool scroll_console_screen_buffer(handle h, small_rect scroll, coord destination,
                                      cell fill) override;
    bool fill_console_output_attribute(handle h, std::uint16_t attribute, std::uint32_t count,
                                       coord first, std::uint32_t& written) override;
    bool fill_console_output_character(handle h, char character, std::uint32_t count, coord first,
                                       std::uint32_t& written) override;
    bool set_console_cursor_position(handle h, coord position) override;
    bool set_console_window_info(handle h, small_rect window) override;
    bool beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) override;

    bool peek_console_input(handle h, input_record& record, std::uint32_t& count) override;
    bool read_console_input(handle h, input_record& record, std::uint32_t& count) override;
    bool set_console_ctrl_handler(control_handler_routine routine, bool add) override;
    std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type) override;
    void sleep(std::uint32_t milliseconds) override;
    input_wait_result wait_for_console_input(handle input, std::uint32_t timeout_ms) override;
    bool key_input_ended(handle input) override;

    /// The worker runs where the caller is, in virtual time: at once when
    /// woken, or when the console takes output again.
    bool start_worker(std::function<void()> work) override;
    void wake_worker() override;

    /// Records a call at the current virtual time.
    void log(std::string what);

private:
    /// Counts a call of the files and folders and runs its action; the
    /// failure it is to give, if any.
    std::optional<file_result> counted_call();
    std::map<std::size_t, std::function<void()>> call_actions_;

    bool window_exists(std::string_view title) const;
    /// `relative` as the seam's members reach it: through `folder_fd_`.
    std::filesystem::path working_path(const std::string& relative) const;
    /// `relative` in the folder the descriptor `fd` holds.
    std::filesystem::path path_at(int fd, const std::string& relative) const;
    /// The descriptor of a folder from `open_working_folder`; -1 for none.
    int held_fd(handle folder) const;
    // The folder operations, in the folder `fd` holds.
    file_result make_directory_by(int fd, const char* path);
    bool is_directory_by(int fd, const char* path);
    bool remove_directory_by(int fd, const char* path);
    bool remove_file_by(int fd, const char* path);
    file_result copy_new_file_by(const char* existing, int fd, const char* new_name);
    handle open_file_by(int fd, const char* path);
    file_result rename_folder_by(int fd, const char* from, const char* to);
    bool set_hidden_by(const char* path, bool hide);
    /// The end of the hold the clock is in now, if it is in one.
    std::optional<std::int64_t> output_held_until() const;
    /// For an output call on `h`: blocks the caller until the console takes
    /// output again, unless the worker makes the call.
    void wait_while_output_held(handle h);
    /// Runs the worker's work now, or when the hold it is in ends.
    void run_worker_when_free();

    std::vector<std::pair<std::int64_t, std::int64_t>> output_holds_;  ///< elapsed [from, until)
    std::function<void()> worker_work_;
    bool worker_running_ = false;
    bool worker_again_ = false;     ///< woken while it ran
    bool worker_deferred_ = false;  ///< a run waits for a hold's end

    std::filesystem::path folder_;
    std::filesystem::path own_parent_;  ///< made for a named slot; removed with it
    int folder_fd_ = -1;  ///< the working directory, opened; `_stat` builds no path text
    std::map<std::uintptr_t, std::string> open_streams_;
    std::uintptr_t next_stream_ = 1;
    /// Each hold's process: its id, and whether it was taken once the id
    /// was the other process's.
    struct owner_hold {
        std::uint32_t id;
        bool after_reuse;
    };
    std::map<std::uintptr_t, owner_hold> owner_holds_;
    std::uintptr_t next_owner_token_ = 1;
};

/// Thrown where an end of the process takes its course.
struct process_ended {};

/// Thrown by `fake_platform::exit_process`, so a test can run the entry's
/// path to the end and see the code.
struct process_exited {
    std::int32_t code;
};

}  // namespace quillward::testing
