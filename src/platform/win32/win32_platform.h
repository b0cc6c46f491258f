// The Windows backend: each member of the seam makes its Win32 or C runtime
// calls and translates between the project's types and the system's. It is
// split by concern: files and the save folder (win32_files.cpp), the tool's
// UTF-8 paths in the system's UTF-16 (win32_text.cpp), the game's window and
// its owner (win32_windows.cpp), the ends of the process and its exit hooks
// (win32_process.cpp), the console and everything else (win32_platform.cpp),
// the worker thread (win32_worker.cpp). Nothing of <windows.h> leaves these
// files.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_text.h"

namespace quillward::win32 {

/// What a failed call's `GetLastError` comes to for a backup's file or
/// folder operation (win32_files.cpp).
file_result result_of(DWORD error);

class win32_platform final : public platform {
public:
    /// Takes the working directory now as the folder the process was
    /// started in, which `follow_save_folder` goes back to.
    win32_platform() { remember_start_folder(); }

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
    // A folder held by handle: win32_folder_handle.cpp.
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
    char path_separator() const override { return '\\'; }

    game_window find_game_window(const char* title) override;
    writer_state window_owner_writing(const char* title, const char* path) override;
    std::optional<owner_token> hold_owner(std::uint32_t id) override;
    bool held_owner_running(owner_token owner) override;
    void release_owner(owner_token owner) override;
    // In win32_game_process.cpp and win32_instance.cpp.
    std::uint32_t find_game_process(std::span<const char* const> programs) override;
    bool process_runs_program(std::uint32_t id, std::span<const char* const> programs) override;
    bool claim_saves(const char* name) override;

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
    /// The worker thread's life: sleeps on its event, runs the work, again.
    static DWORD WINAPI run_worker(LPVOID self);

    /// A folder as the file system tells it apart from every other, whatever
    /// path reaches it.
    struct folder_identity {
        DWORD volume = 0;
        std::uint64_t index = 0;
        friend bool operator==(const folder_identity&, const folder_identity&) = default;
    };
    /// The identity of the folder that `folder` names now; false when there
    /// is none or it cannot be told.
    static bool identity_of(const wchar_t* folder, folder_identity& identity);
    /// When a folder was made and last written, in nanoseconds since 1970.
    struct folder_times {
        std::int64_t made = 0;
        std::int64_t written = 0;
        friend bool operator==(const folder_times&, const folder_times&) = default;
    };
    /// The times of the folder that `folder` names now; nothing when there is
    /// none or they cannot be told.
    static std::optional<folder_times> times_of(const wchar_t* folder);
    void remember_start_folder();

    wide_text start_folder_;          ///< the working directory's path at start; empty: unknown
    wide_text start_folder_opened_;   ///< that path as the wide calls take it
    folder_identity start_identity_;  ///< the folder worked in, as last entered
    bool start_identity_known_ = false;
    folder_times start_times_;  ///< its times when its identity was last asked

    handle console_probe_handle_ = handle::null;
    bool console_probed_ = false;
    bool input_is_console_ = false;
    bool input_is_pipe_ = false;  ///< no console input, a pipe: watched for its end

    std::function<void()> worker_work_;
    HANDLE worker_wake_ = nullptr;  ///< auto-reset: set by a wake, taken by the worker

    // The windows judged last, and the process that made the game's: a window's class and owner
    // never change, so a lookup that finds the same one again costs no more calls to the window
    // server than FindWindowA's one.
    HWND game_window_ = nullptr;
    DWORD window_owner_ = 0;
    HWND file_manager_window_ = nullptr;
};

/// Milliseconds on the performance counter.
std::uint64_t performance_ms();

/// The auto-reset event that the control handler sets once the project's
/// routine has handled an event; made at the first call, kept for the
/// process's life; null when it could not be made.
HANDLE control_wake_event();

/// Installs or removes the control handler that passes events to `routine`.
bool install_control_routine(control_handler_routine routine, bool add);

/// True once a console control event has come: the process is about to end.
bool end_under_way();

/// True under Wine, whose delete of a file another program holds removes,
/// once the holder closes it, whatever file then has the name: there a save
/// being copied is opened without sharing delete (win32_files.cpp).
bool running_under_wine();

/// Opens a save file for its copy, sharing what the game may do meanwhile
/// (see `running_under_wine`), with what the system keeps of it: `done` with
/// `in` open, else why not (`unreadable` for reading refused, `missing` for
/// no file or a folder), with nothing open.
file_result open_save_source(const char* path, HANDLE& in, BY_HANDLE_FILE_INFORMATION& source);

/// Reads all of `in` into `out` through the one copy buffer (the tool copies
/// on one thread), giving up (`ended`) once an end of the process waits.
file_result copy_contents(HANDLE in, HANDLE out);

}  // namespace quillward::win32
