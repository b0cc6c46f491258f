// The project's own types that cross the platform seam: handles, console
// cells and records, local-time fields, file states and results. No system
// type crosses it.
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

/// What `console_device::wait_for_console_input` saw.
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

}  // namespace quillward
