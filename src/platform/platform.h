// The platform seam: every operating-system operation Quillward uses, and
// nothing else. The tool's subsystems reach the system only through this
// interface; the Win32 backend makes the real calls, the POSIX backend maps
// them onto Linux, and the tests' fake simulates them on a virtual clock.
//
// Members carry the project's own types, never a system's. Each contract says
// what a result means to the caller; where the tool ignores a result, the
// member still reports it so that backends and the fake can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace quillward {

/// An opaque system handle (a Windows HANDLE, or a file descriptor + 1 on
/// POSIX). `handle::null` is the null handle; any other value may still be
/// invalid, in which case the calls that use it fail.
enum class handle : std::uintptr_t { null = 0 };

/// An open read stream, as `fopen` gives it. `stream::null` means none.
enum class stream : std::uintptr_t { null = 0 };

/// A cell position in a console screen buffer (COORD).
struct coord {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(coord, coord) = default;
};

/// An inclusive rectangle of cells (SMALL_RECT).
struct small_rect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    friend bool operator==(small_rect, small_rect) = default;
};

/// One screen-buffer cell (CHAR_INFO with an 8-bit character).
struct cell {
    char character = ' ';
    std::uint16_t attribute = 0;
    friend bool operator==(cell, cell) = default;
};

/// What GetConsoleScreenBufferInfo reports.
struct screen_info {
    coord size;                   ///< buffer width and height in cells
    coord cursor;                 ///< cursor position
    std::uint16_t attribute = 0;  ///< current colour attribute
    small_rect window;            ///< the console window, in buffer coordinates
    coord maximum_window_size;
};

/// Control-key bits of a key event (dwControlKeyState).
namespace control_key {
inline constexpr std::uint32_t right_alt_pressed = 0x0001;
inline constexpr std::uint32_t left_alt_pressed = 0x0002;
inline constexpr std::uint32_t right_ctrl_pressed = 0x0004;
inline constexpr std::uint32_t left_ctrl_pressed = 0x0008;
inline constexpr std::uint32_t shift_pressed = 0x0010;
inline constexpr std::uint32_t numlock_on = 0x0020;
inline constexpr std::uint32_t scrolllock_on = 0x0040;
inline constexpr std::uint32_t capslock_on = 0x0080;
inline constexpr std::uint32_t enhanced_key = 0x0100;
}  // namespace control_key

/// A console key event (KEY_EVENT_RECORD with its 8-bit character).
struct key_event {
    bool key_down = false;
    std::uint16_t repeat_count = 1;
    std::uint16_t virtual_key_code = 0;
    std::uint16_t virtual_scan_code = 0;
    unsigned char ascii_char = 0;  ///< 0 when the key produced no character
    std::uint32_t control_key_state = 0;
};

/// The kinds of console input record (INPUT_RECORD::EventType values).
enum class input_event_type : std::uint16_t {
    key = 0x0001,
    mouse = 0x0002,
    window_buffer_size = 0x0004,
    menu = 0x0008,
    focus = 0x0010,
};

/// A console input record. Only key events carry data the tool looks at.
struct input_record {
    input_event_type type = input_event_type::key;
    key_event key;
};

/// Console control events (the dwCtrlType of a HandlerRoutine).
namespace control_event {
inline constexpr std::uint32_t ctrl_c = 0;
inline constexpr std::uint32_t ctrl_break = 1;
inline constexpr std::uint32_t close = 2;
inline constexpr std::uint32_t logoff = 5;
inline constexpr std::uint32_t shutdown = 6;
}  // namespace control_event

/// A console control handler: takes the event type, returns true when it has
/// handled the event. It runs on a thread the system provides.
using control_handler_routine = bool (*)(std::uint32_t control_type);

/// What `platform::wait_for_console_input` saw.
struct input_wait_result {
    /// Milliseconds that passed in the wait: the whole timeout when nothing
    /// woke it, else the time until the wake (0 when something was waiting
    /// already), never more than the timeout.
    std::uint32_t elapsed_ms = 0;
    /// True when input or the control handler ended the wait before its
    /// timeout.
    bool woken = false;
};

/// The six broken-down local-time fields the tool copies out of `localtime`.
struct local_time {
    std::int32_t tm_year = 0;  ///< years since 1900
    std::int32_t tm_mon = 0;   ///< 0 to 11
    std::int32_t tm_mday = 0;  ///< 1 to 31
    std::int32_t tm_hour = 0;
    std::int32_t tm_min = 0;
    std::int32_t tm_sec = 0;
};

/// Locale texts the timestamp formatter may ask for. `index` below selects the
/// month (1 to 12) or weekday (1 Sunday to 7 Saturday) where that applies.
enum class locale_item {
    date_separator,       ///< LOCALE_SDATE
    time_separator,       ///< LOCALE_STIME
    decimal_point,        ///< LOCALE_SDECIMAL
    thousands_separator,  ///< LOCALE_STHOUSAND
    short_date_format,    ///< LOCALE_SSHORTDATE
    time_format,          ///< LOCALE_STIMEFORMAT
    month_name,           ///< LOCALE_SMONTHNAME1 + index - 1
    abbreviated_month_name,
    day_name,  ///< full weekday name
    abbreviated_day_name,
};

/// What an examination of a file finds: its last-write time exactly as the
/// file system keeps it and its size; that there is no such file (nothing of
/// that name, or no plain file); or that the system could not tell (unknown:
/// access to the folder refused, an I/O error, a network drive gone). Two
/// states are compared only with each other to tell a change.
struct file_state {
    bool present = false;         ///< a plain file of that name was examined
    bool unknown = false;         ///< the system could not tell; `present` is false
    std::int64_t write_time = 0;  ///< system ticks: 100 ns on Windows, 1 ns on POSIX
    std::uint64_t size = 0;
    /// Why the state is unknown, in the system's own numbers (errno,
    /// GetLastError), for whoever debugs it; never compared.
    std::uint32_t error = 0;
    /// With `unknown`: the system refused the tool (a permission), rather
    /// than failed. Never compared.
    bool denied = false;
    friend bool operator==(const file_state& a, const file_state& b) {
        return a.present == b.present && a.unknown == b.unknown && a.write_time == b.write_time &&
               a.size == b.size;
    }
};

/// What a file or folder operation of a backup came to, in the terms the
/// tool tells a player.
enum class file_result {
    done,
    missing,     ///< the source, or the folder to write into, is not there
    exists,      ///< the name is taken (by a folder or a file)
    no_room,     ///< the disk, or the user's share of it, is full
    no_access,   ///< writing there is not allowed (a read-only folder, a guarded one)
    unreadable,  ///< the source may not be read (its permissions refuse the tool)
    busy,        ///< another program holds the file without sharing it
    ended,       ///< given up because the process is being ended
    failed,      ///< any other failure
};

/// Which standard handle (GetStdHandle).
enum class std_handle_kind : std::int32_t { input = -10, output = -11 };

inline constexpr std::uint32_t enable_processed_input = 0x0001;
inline constexpr std::uint32_t mapvk_vk_to_char = 2;

/// The seam. One object per process (or per test); subsystems hold it by
/// reference. No member throws.
class platform {
public:
    virtual ~platform() = default;

    // ---- process start-up -------------------------------------------------

    /// Sets the C library's character-type locale from the user's environment
    /// (`setlocale(LC_CTYPE, "")`).
    virtual void set_ctype_locale_from_environment() = 0;

    /// Puts the FPU into extended precision (64-bit mantissa) with rounding to
    /// nearest (`_controlfp`), where the FPU has a precision control.
    virtual void set_extended_precision() = 0;

    /// Registers `hook` to run when the process ends through `exit`
    /// (`atexit`). Returns false when it could not be registered.
    virtual bool at_exit(std::function<void()> hook) = 0;

    /// `exit(code)`: runs the hooks registered with `at_exit` and ends the
    /// process with `code`.
    [[noreturn]] virtual void exit_process(std::int32_t code) = 0;

    // ---- files -------------------------------------------------------------

    /// `fopen(path, "r")`: a stream exactly when the file exists and can be
    /// opened for reading, `stream::null` otherwise. Nothing is read.
    virtual stream open_for_reading(const char* path) = 0;

    /// `fclose` of a stream from `open_for_reading`.
    virtual void close_stream(stream s) = 0;

    /// `_stat`: true with the file's last-modification time in seconds since
    /// 1970 (UTC) when the file can be examined; false otherwise. Files of any
    /// size are examined (the 64-bit-size form on Windows).
    virtual bool file_modification_time(const char* path, std::int64_t& seconds) = 0;

    /// `GetFileAttributesExA` (`stat` on POSIX): the file's last-write time
    /// and size; not present when there is no such file, it is a folder, or
    /// it cannot be examined. Opens nothing, so it never stands in the way of
    /// another program's open, and never waits for one.
    virtual file_state examine_file(const char* path) = 0;

    /// Milliseconds on a clock that only moves forward and is not set by
    /// anyone (`QueryPerformanceCounter`; `CLOCK_MONOTONIC` on POSIX).
    virtual std::uint64_t monotonic_ms() = 0;

    /// `_mkdir`: `done` when a new folder now exists, `exists` when anything
    /// of that name was there already.
    virtual file_result make_directory(const char* path) = 0;

    /// True when `path` is a folder itself: not a file, and not a link or
    /// junction to a folder elsewhere.
    virtual bool is_directory(const char* path) = 0;

    /// `RemoveDirectoryA`: removes the folder if it is empty; true when it did.
    virtual bool remove_directory(const char* path) = 0;

    /// `DeleteFileA`: true when the file is gone.
    virtual bool remove_file(const char* path) = 0;

    /// Copies `existing` into a new file `new_name`, which must not exist.
    /// The source is held only while its bytes are read, and in a way that
    /// can never cost its owner a file: on Windows it shares read, write and
    /// delete access, so the game may go on replacing or deleting its save;
    /// under Wine, whose delete of a file another program holds removes by
    /// name whatever file has that name once the holder closes it, the copy
    /// does not share delete, so that the game's delete is refused for the
    /// moment of the read instead of taking its next save with it. The copy
    /// gets the source's last-write time and read-only attribute and is
    /// flushed to the disk. On any failure nothing is left under `new_name`.
    /// A source the system refuses to open for reading is `unreadable` (its
    /// own cause, never the folder's `no_access`); one another program holds
    /// without sharing is `busy`. Given up (`ended`) once an end of the
    /// process is held off.
    virtual file_result copy_new_file(const char* existing, const char* new_name) = 0;

    /// Opens a file of the tool's own (a staged copy) for reading; the null
    /// handle when it cannot. Closed with `close_file`.
    virtual handle open_file(const char* path) = 0;

    /// The size of a file opened with `open_file`; nothing on failure.
    virtual std::optional<std::uint64_t> file_size(handle file) = 0;

    /// Reads exactly `into.size()` bytes at `offset` of a file opened with
    /// `open_file`; false when they cannot all be read.
    virtual bool read_file_at(handle file, std::uint64_t offset, std::span<unsigned char> into) = 0;

    virtual void close_file(handle file) = 0;

    /// Renames the folder `from` to `to` in one step that fails (`exists`)
    /// when anything is called `to`; retried for a moment while another
    /// program (a scanner, an indexer) holds a file inside. Where the system
    /// allows, flushes `from` first (its entries) and the folder that holds
    /// both after (the new name). A first flush that fails renames nothing
    /// (`failed`); the second's failure is not reported: the name is taken by
    /// then, and only its durability through a power cut is in doubt.
    virtual file_result rename_folder(const char* from, const char* to) = 0;

    /// Free bytes the user may still write on the volume holding `folder`;
    /// nothing when the system cannot tell.
    virtual std::optional<std::uint64_t> free_disk_space(const char* folder) = 0;

    /// Goes back to the folder the process was started in, by its path: true
    /// when the working directory was replaced by a new folder of the same
    /// path (the folder removed, or moved aside, and made anew under its
    /// name; the working directory's handle gone stale) and the process now
    /// works in the new one. False while the path names the working
    /// directory, while nothing is there, or where every file operation
    /// follows the path by itself. Allocates nothing.
    virtual bool follow_save_folder() = 0;

    /// Calls `entry` with the name of every entry of the working directory
    /// whose name begins with `prefix`.
    virtual void list_entries(const char* prefix,
                              const std::function<void(const char*)>& entry) = 0;

    /// The name of the folder the process was started in, as the system
    /// keeps it for that folder (whatever letter case or short form the
    /// working directory was entered by), into `out` with its NUL; false when
    /// it cannot be told or does not fit.
    virtual bool start_folder_name(std::span<char> out) = 0;

    /// Calls `entry` with the name of every folder beside the working
    /// directory (in its parent) whose name begins with `prefix`: folders
    /// themselves, no files, links or junctions, and only names the tool can
    /// reach again by that name (on Windows, none the ANSI code page cannot
    /// spell). Opens nothing inside them.
    virtual void list_parent_folders(const char* prefix,
                                     const std::function<void(const char*)>& entry) = 0;

    /// The last-write time of the folder beside which `list_parent_folders`
    /// looks (the working directory's parent), in system ticks as
    /// `file_state::write_time`; nothing when it cannot be told. It moves
    /// whenever an entry is added to that folder or taken from it, as a slot
    /// folder the game makes is. Opens nothing; cheap enough for every cycle.
    virtual std::optional<std::int64_t> parent_folder_write_time() = 0;

    /// Marks a folder as hidden from a plain listing, or shows it again,
    /// where the system has such a mark (the hidden attribute on Windows; a
    /// leading dot does it on POSIX).
    virtual void set_hidden(const char* path, bool hidden) = 0;

    /// This process's id, and whether a process of that id runs now (true
    /// when the system cannot tell; false for one that has ended and only
    /// waits for its parent to collect it).
    virtual std::uint32_t process_id() = 0;
    virtual bool process_running(std::uint32_t id) = 0;

    // ---- ends of the process -----------------------------------------------

    /// Holds off any end of the process (a signal, a console control event)
    /// until `release_process_end`: the end is noted, `process_end_requested`
    /// turns true, and the holder gives up and cleans up. False, holding
    /// nothing, when an end is already under way.
    virtual bool hold_process_end() = 0;

    /// True once an end of the process has been asked for while held off.
    virtual bool process_end_requested() = 0;

    /// Lets an end that came while held off take its course; may not return.
    virtual void release_process_end() = 0;

    /// The character that joins a folder and a file name ('\\' on Windows).
    virtual char path_separator() const = 0;

    // ---- the game's window -------------------------------------------------

    /// `FindWindowA(NULL, title)`: true while a top-level window with that
    /// whole title (compared without regard to letter case) exists that no
    /// file manager shows (as `find_game_window` tells them apart), false
    /// when none does or the lookup fails.
    virtual bool find_window(const char* title) = 0;

    /// What `find_game_window` found.
    struct game_window {
        bool found = false;       ///< a top-level window with the title, of no file manager
        std::uint32_t owner = 0;  ///< the process that made it; 0 when the system does not say
    };

    /// Looks among the top-level windows whose whole title is `title`
    /// (compared as `find_window` does) for one that no file manager shows
    /// (Explorer, Wine's `winefile` and `explorer`, the X11 file managers, all
    /// of which title a window after the folder it shows), and names the
    /// process that made it where the system tells (`GetWindowThreadProcessId`;
    /// a local `_NET_WM_PID` on X11). Not found when the lookup fails.
    virtual game_window find_game_window(const char* title) = 0;

    // ---- the game's open files ---------------------------------------------

    /// What the system says of another program writing a file.
    enum class writer_state {
        not_writing,  ///< the program holds the file open for reading only, or not at all
        writing,      ///< the program holds the file open for writing
        unknown,      ///< the system cannot tell (no such window, its owner unknown, its files
                      ///< not visible)
    };

    /// Whether the process that owns the top-level window titled `title` (as
    /// `find_window` finds it) holds `path` (in the working directory) open
    /// for writing now. `path` is the file that has that name now: a file the
    /// process holds under a name since removed or replaced is another file,
    /// and no file of that name is one nobody writes (`not_writing`). Opens
    /// nothing of `path`, and never stands in the way of that process. Cheap
    /// enough to ask ten times a second.
    virtual writer_state window_owner_writing(const char* title, const char* path) = 0;

    // ---- clock and locale --------------------------------------------------

    /// `time`: the current time in seconds since 1970 (UTC).
    virtual std::int64_t current_time() = 0;

    /// `localtime`: the local broken-down time of `seconds`, or nothing when
    /// the value cannot be converted.
    virtual std::optional<local_time> to_local_time(std::int64_t seconds) = 0;

    /// `GetLocaleInfoA(LOCALE_USER_DEFAULT, item, ...)`: copies the user
    /// locale's text for `item` (and `index`, for names) into `buffer`,
    /// NUL-terminated, and returns its length without the NUL; 0 when the
    /// locale gives none or the text does not fit.
    virtual std::size_t locale_info(locale_item item, int index, std::span<char> buffer) = 0;

    // ---- console output ----------------------------------------------------

    /// `GetStdHandle`: the standard input or output handle; may be null or
    /// invalid.
    virtual handle get_std_handle(std_handle_kind which) = 0;

    /// `GetConsoleMode`: true with the mode when `h` is a console handle.
    virtual bool get_console_mode(handle h, std::uint32_t& mode) = 0;

    /// `SetConsoleMode`: true on success.
    virtual bool set_console_mode(handle h, std::uint32_t mode) = 0;

    /// `GetConsoleScreenBufferInfo`: true, with the buffer's geometry, exactly
    /// when `h` is a console screen buffer.
    virtual bool get_screen_buffer_info(handle h, screen_info& info) = 0;

    /// `WriteFile(h, bytes, count, &written, NULL)`: true with the number of
    /// bytes written (which may be fewer than `count`, even 0); false on
    /// failure.
    virtual bool write_file(handle h, const char* bytes, std::uint32_t count,
                            std::uint32_t& written) = 0;

    /// `WriteConsoleOutputA`: writes `cells` as one row (buffer size
    /// cells.size() x 1, buffer origin (0, 0)) into `target`, clipped to the
    /// screen buffer; `target` comes back as the rectangle actually written.
    /// Moves no cursor and interprets no control character. True on success.
    virtual bool write_console_output(handle h, std::span<const cell> cells,
                                      small_rect& target) = 0;

    /// `ScrollConsoleScreenBufferA` with no clip rectangle: moves `scroll` so
    /// that its top-left lands on `destination`; source cells the destination
    /// does not cover take `fill`. True on success.
    virtual bool scroll_console_screen_buffer(handle h, small_rect scroll, coord destination,
                                              cell fill) = 0;

    /// `FillConsoleOutputAttribute`: sets `count` cells from `first`, wrapping
    /// across rows and stopping at the buffer's end; `written` is how many.
    virtual bool fill_console_output_attribute(handle h, std::uint16_t attribute,
                                               std::uint32_t count, coord first,
                                               std::uint32_t& written) = 0;

    /// `FillConsoleOutputCharacterA`: as above, for the character.
    virtual bool fill_console_output_character(handle h, char character, std::uint32_t count,
                                               coord first, std::uint32_t& written) = 0;

    /// `SetConsoleCursorPosition`: fails for a cell outside the buffer.
    virtual bool set_console_cursor_position(handle h, coord position) = 0;

    /// `SetConsoleWindowInfo(h, TRUE, window)`: absolute coordinates.
    virtual bool set_console_window_info(handle h, small_rect window) = 0;

    /// `Beep(frequency, duration)`: returns when the tone has ended.
    virtual bool beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) = 0;

    // ---- console input and timing ------------------------------------------

    /// `PeekConsoleInputA(h, &record, 1, &count)`: true on success, with count
    /// 1 and the first waiting record (left in the buffer), or count 0 when
    /// the buffer is empty. Never waits. False for a handle that is no console
    /// input.
    virtual bool peek_console_input(handle h, input_record& record, std::uint32_t& count) = 0;

    /// `ReadConsoleInputA(h, &record, 1, &count)`: takes the first waiting
    /// record out of the buffer. Called only after a peek has shown one.
    virtual bool read_console_input(handle h, input_record& record, std::uint32_t& count) = 0;

    /// `SetConsoleCtrlHandler(routine, add)`: installs (add) or removes the
    /// routine. True on success.
    virtual bool set_console_ctrl_handler(control_handler_routine routine, bool add) = 0;

    /// `MapVirtualKeyA(code, map_type)`; for `mapvk_vk_to_char`, the key's
    /// unshifted character in the low 16 bits, 0 when it has none.
    virtual std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type) = 0;

    /// `Sleep`: pauses the calling thread for about that many milliseconds.
    virtual void sleep(std::uint32_t milliseconds) = 0;

    /// Blocks until console input waits on `input`, the control handler has
    /// handled an event since the previous wait, or `timeout_ms` have passed,
    /// whichever comes first; returns at once when one of the first two holds
    /// already. Reads no input. A handle that is no console input (a file, a
    /// pipe, the null handle) never wakes the wait, but for once when it
    /// comes to its end (a pipe's last writer closing it), so that a wait for
    /// a key learns that none can come; the handler still does. Input that
    /// arrives after a check and before the wait counts: the wait returns at
    /// once. A wake may be spurious (nothing left to judge).
    virtual input_wait_result wait_for_console_input(handle input, std::uint32_t timeout_ms) = 0;

    /// True when no key press can ever come through `input`, so that a wait
    /// for one could never end by a key: the handle is null or invalid; or it
    /// is no console input and either the process has no console at all (no
    /// console window on Windows, no controlling terminal on POSIX) or
    /// nothing more can come through it (a file read to its end, the null
    /// device or another device that is no console, a pipe whose writers have
    /// all closed it). On POSIX a terminal that is not the process's
    /// controlling terminal (after `setsid`, say) counts as ended too: the
    /// tool never reads keys from one. False for console input (the
    /// controlling terminal, in the foreground or not yet), and for a pipe
    /// still open or a file not read to its end while there is a console.
    /// Reads no input and changes nothing.
    virtual bool key_input_ended(handle input) = 0;

    // ---- a thread for the console's writes -----------------------------------

    /// Starts a thread of the process's own that runs `work` after each
    /// `wake_worker` and otherwise sleeps, at no cost while idle. A wake that
    /// comes while `work` runs makes it run once more after it returns;
    /// several wakes before it runs make one run; none is lost. Signals and
    /// console control events never run on it. One worker per process; it
    /// lives until the process ends, and the process may end while `work` is
    /// held up in a system call. False, starting nothing, when no thread can
    /// be made.
    virtual bool start_worker(std::function<void()> work) = 0;

    /// Makes the worker started by `start_worker` run its work. Never waits,
    /// whatever the worker is doing (held up in a write the console keeps
    /// back included).
    virtual void wake_worker() = 0;
};

}  // namespace quillward
