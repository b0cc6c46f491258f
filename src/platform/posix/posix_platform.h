// The real backend on Linux: POSIX files, the X11 window lookup, the terminal
// on standard input for keys, and signals for the console's control events.
// Standard output is always taken as redirected: the console screen-buffer
// members fail, and the tool writes its bytes with write(2), on the worker
// thread the console's writer runs on.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/game_process.h"
#include "platform/posix/x11_windows.h"

namespace quillward::posix {

class posix_platform final : public platform {
public:
    /// Notes which standard descriptors are closed (their handles are then
    /// null) and puts /dev/null there, so that no file the tool opens later
    /// can take their place; installs the signal handlers; remembers the
    /// working directory.
    posix_platform();

    /// Takes the working directory's absolute path now as the folder that
    /// `follow_save_folder` goes back to (nothing to go back to when the
    /// system cannot tell it).
    void remember_working_directory();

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
    std::uint32_t process_id() override;
    bool process_running(std::uint32_t id) override;
    bool hold_process_end() override;
    bool process_end_requested() override;
    void release_process_end() override;
    char path_separator() const override { return '/'; }

    game_window find_game_window(const char* title) override;
    std::uint32_t find_game_process(std::span<const char* const> programs) override;
    bool process_runs_program(std::uint32_t id, std::span<const char* const> programs) override;
    bool claim_saves(const char* name) override;
    writer_state window_owner_writing(const char* title, const char* path) override;
    std::optional<owner_token> hold_owner(std::uint32_t id) override;
    bool held_owner_running(owner_token owner) override;
    void release_owner(owner_token owner) override;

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

    bool start_worker(std::function<void()> work) override;
    void wake_worker() override;

private:
    /// Reads what the terminal has sent and turns it into key records.
    void take_terminal_input(int fd);

    /// The worker thread's life: sleeps until woken, runs the work, again.
    static void* run_worker(void* self);

    /// Waits, up to `limit_ms`, until the worker has done the work it was
    /// woken for: before a signal ends the process, the lines said up to
    /// then (what became of a backup) are out.
    void let_the_worker_finish(std::uint32_t limit_ms);

    std::array<bool, 2> std_closed_{};  ///< standard input, output closed at start
    std::string start_folder_;          ///< the working directory's path; empty: unknown
    dev_t folder_device_ = 0;           ///< the working directory's own identity, as last
    ino_t folder_inode_ = 0;            ///< made or followed; both 0: unknown
    x11_windows windows_;
    held_process game_process_;      ///< the game's process, as found last
    process_finder process_finder_;  ///< looks for it where no window names it
    /// The locked files of `claim_saves` (the runtime folder's, /tmp's); -1: none.
    std::array<int, 2> saves_claims_{-1, -1};
    bool saves_claimed_ = false;                ///< `claim_saves` has claimed the saves
    bool wayland_session_ = false;              ///< WAYLAND_DISPLAY was set at start
    std::deque<input_record> input_;            ///< key records not yet read
    std::vector<unsigned char> pending_bytes_;  ///< an unfinished escape sequence
    /// Standard input that is a pipe or socket and has hung up: no longer
    /// watched by the waits, as it would wake every one of them.
    bool input_hang_up_seen_ = false;

    std::function<void()> worker_work_;
    bool worker_started_ = false;
    sem_t worker_wake_{};
    std::atomic<bool> worker_woken_{false};  ///< a wake is posted and not yet taken
    std::atomic<bool> worker_busy_{false};   ///< the work runs now
};

/// The file descriptor behind a handle, -1 for the null handle.
inline int fd_of(handle h) { return static_cast<int>(static_cast<std::uintptr_t>(h)) - 1; }

}  // namespace quillward::posix
