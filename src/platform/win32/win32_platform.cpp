// The console, the game's window, the clock, the locale and the process's
// start-up: each member makes its one Win32 or C runtime call.
#include "platform/win32/win32_platform.h"

#include <float.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/system_platform.h"
#include "platform/win32/win32_folder.h"

namespace quillward {
namespace win32 {
namespace {

static_assert(sizeof(handle) == sizeof(HANDLE));
static_assert(sizeof(stream) == sizeof(FILE*));

HANDLE to_native(handle h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }
handle from_native(HANDLE h) { return static_cast<handle>(reinterpret_cast<std::uintptr_t>(h)); }

COORD to_native(coord c) { return COORD{c.x, c.y}; }
coord from_native(COORD c) { return coord{c.X, c.Y}; }

SMALL_RECT to_native(small_rect r) { return SMALL_RECT{r.left, r.top, r.right, r.bottom}; }
small_rect from_native(SMALL_RECT r) { return small_rect{r.Left, r.Top, r.Right, r.Bottom}; }

CHAR_INFO to_native(cell c) {
    CHAR_INFO info{};
    info.Char.AsciiChar = c.character;
    info.Attributes = c.attribute;
    return info;
}

input_record from_native(const INPUT_RECORD& record) {
    input_record out;
    out.type = static_cast<input_event_type>(record.EventType);
    if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        out.key.key_down = key.bKeyDown != FALSE;
        out.key.repeat_count = key.wRepeatCount;
        out.key.virtual_key_code = key.wVirtualKeyCode;
        out.key.virtual_scan_code = key.wVirtualScanCode;
        out.key.ascii_char = static_cast<unsigned char>(key.uChar.AsciiChar);
        out.key.control_key_state = key.dwControlKeyState;
    }
    return out;
}

// ---- locale texts ----------------------------------------------------------
LCTYPE locale_type(locale_item item, int index) {
    const bool month = index >= 1 && index <= 12;
    const bool weekday = index >= 1 && index <= 7;
    // Windows numbers its weekday names from Monday; the index counts from Sunday.
    const int monday_based = index == 1 ? 7 : index - 1;
    switch (item) {
        case locale_item::date_separator:
            return LOCALE_SDATE;
        case locale_item::time_separator:
            return LOCALE_STIME;
        case locale_item::decimal_point:
            return LOCALE_SDECIMAL;
        case locale_item::thousands_separator:
            return LOCALE_STHOUSAND;
        case locale_item::short_date_format:
            return LOCALE_SSHORTDATE;
        case locale_item::time_format:
            return LOCALE_STIMEFORMAT;
        case locale_item::month_name:
            return month ? LOCALE_SMONTHNAME1 + index - 1 : 0;
        case locale_item::abbreviated_month_name:
            return month ? LOCALE_SABBREVMONTHNAME1 + index - 1 : 0;
        case locale_item::day_name:
            return weekday ? LOCALE_SDAYNAME1 + monday_based - 1 : 0;
        case locale_item::abbreviated_day_name:
            return weekday ? LOCALE_SABBREVDAYNAME1 + monday_based - 1 : 0;
    }
    return 0;
}

}  // namespace

void win32_platform::set_ctype_locale_from_environment() { std::setlocale(LC_CTYPE, ""); }

void win32_platform::set_extended_precision() {
    // Rounding to nearest for both the SSE unit and the x87. On x86-64 the
    // runtime's _controlfp does not accept a precision mask, yet long double
    // arithmetic runs on the x87, so its control word gets the 64-bit
    // mantissa (precision bits 8-9 = 11) and round-to-nearest (bits 10-11 =
    // 00) directly.
    _controlfp(_RC_NEAR, _MCW_RC);
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0300u);
    __asm__ __volatile__("fldcw %0" : : "m"(word));
#endif
}

platform::writer_state win32_platform::window_owner_writing(const char*, const char*) {
    // The window's owner is known (GetWindowThreadProcessId), but not its
    // open files: listing another process's handles takes the system's
    // handle table (NtQuerySystemInformation) and a duplicate of each of the
    // game's handles to learn what it is open on, which this tool does not
    // do; and opening the save to see whether its sharing refuses writers
    // could itself refuse the game a write. So the system cannot tell here.
    return writer_state::unknown;
}

std::int64_t win32_platform::current_time() { return _time64(nullptr); }

std::optional<local_time> win32_platform::to_local_time(std::int64_t seconds) {
    __time64_t value = seconds;
    const std::tm* fields = _localtime64(&value);
    if (fields == nullptr) return std::nullopt;
    return local_time{fields->tm_year, fields->tm_mon, fields->tm_mday,
                      fields->tm_hour, fields->tm_min, fields->tm_sec};
}

std::size_t win32_platform::locale_info(locale_item item, int index, std::span<char> buffer) {
    const LCTYPE type = locale_type(item, index);
    // A size of 0 would ask for the length instead of the text.
    if (type == 0 || buffer.empty() || buffer.size() > 0x7FFFFFFF) return 0;
    const int written =
        GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer.data(), static_cast<int>(buffer.size()));
    if (written <= 0) {
        buffer[0] = '\0';  // a text that did not fit is left partly copied
        return 0;
    }
    return static_cast<std::size_t>(written - 1);
}

handle win32_platform::get_std_handle(std_handle_kind which) {
    return from_native(GetStdHandle(static_cast<DWORD>(static_cast<std::int32_t>(which))));
}

bool win32_platform::get_console_mode(handle h, std::uint32_t& mode) {
    DWORD value = 0;
    if (!GetConsoleMode(to_native(h), &value)) return false;
    mode = value;
    return true;
}

bool win32_platform::set_console_mode(handle h, std::uint32_t mode) {
    return SetConsoleMode(to_native(h), mode) != FALSE;
}

bool win32_platform::get_screen_buffer_info(handle h, screen_info& info) {
    CONSOLE_SCREEN_BUFFER_INFO native{};
    if (!GetConsoleScreenBufferInfo(to_native(h), &native)) return false;
    info.size = from_native(native.dwSize);
    info.cursor = from_native(native.dwCursorPosition);
    info.attribute = native.wAttributes;
    info.window = from_native(native.srWindow);
    info.maximum_window_size = from_native(native.dwMaximumWindowSize);
    return true;
}

bool win32_platform::write_file(handle h, const char* bytes, std::uint32_t count,
                                std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok = WriteFile(to_native(h), bytes, count, &done, nullptr);
    written = done;
    return ok != FALSE;
}

bool win32_platform::write_console_output(handle h, std::span<const cell> cells,
                                          small_rect& target) {
    // The renderer puts at most one row of its 1024-byte run at a time.
    constexpr std::size_t capacity = 1024;
    if (cells.empty() || cells.size() > capacity) return false;
    CHAR_INFO row[capacity];
    for (std::size_t i = 0; i < cells.size(); ++i) row[i] = to_native(cells[i]);
    SMALL_RECT region = to_native(target);
    const COORD size{static_cast<SHORT>(cells.size()), 1};
    const BOOL ok = WriteConsoleOutputA(to_native(h), row, size, COORD{0, 0}, &region);
    target = from_native(region);
    return ok != FALSE;
}

bool win32_platform::scroll_console_screen_buffer(handle h, small_rect scroll, coord destination,
                                                  cell fill) {
    const SMALL_RECT rectangle = to_native(scroll);
    const CHAR_INFO fill_cell = to_native(fill);
    return ScrollConsoleScreenBufferA(to_native(h), &rectangle, nullptr, to_native(destination),
                                      &fill_cell) != FALSE;
}

bool win32_platform::fill_console_output_attribute(handle h, std::uint16_t attribute,
                                                   std::uint32_t count, coord first,
                                                   std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok =
        FillConsoleOutputAttribute(to_native(h), attribute, count, to_native(first), &done);
    written = done;
    return ok != FALSE;
}

bool win32_platform::fill_console_output_character(handle h, char character, std::uint32_t count,
                                                   coord first, std::uint32_t& written) {
    DWORD done = 0;
    const BOOL ok =
        FillConsoleOutputCharacterA(to_native(h), character, count, to_native(first), &done);
    written = done;
    return ok != FALSE;
}

bool win32_platform::set_console_cursor_position(handle h, coord position) {
    return SetConsoleCursorPosition(to_native(h), to_native(position)) != FALSE;
}

bool win32_platform::set_console_window_info(handle h, small_rect window) {
    const SMALL_RECT rectangle = to_native(window);
    return SetConsoleWindowInfo(to_native(h), TRUE, &rectangle) != FALSE;
}

bool win32_platform::beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) {
    return Beep(frequency_hz, duration_ms) != FALSE;
}

bool win32_platform::peek_console_input(handle h, input_record& record, std::uint32_t& count) {
    INPUT_RECORD native{};
    DWORD got = 0;
    if (!PeekConsoleInputA(to_native(h), &native, 1, &got)) return false;
    count = got;
    if (got != 0) record = from_native(native);
    return true;
}

bool win32_platform::read_console_input(handle h, input_record& record, std::uint32_t& count) {
    INPUT_RECORD native{};
    DWORD got = 0;
    const BOOL ok = ReadConsoleInputA(to_native(h), &native, 1, &got);
    count = got;
    if (ok && got != 0) record = from_native(native);
    return ok != FALSE;
}

bool win32_platform::set_console_ctrl_handler(control_handler_routine routine, bool add) {
    return install_control_routine(routine, add);
}

std::uint32_t win32_platform::map_virtual_key(std::uint32_t code, std::uint32_t map_type) {
    return MapVirtualKeyA(code, map_type);
}

void win32_platform::sleep(std::uint32_t milliseconds) { Sleep(milliseconds); }

input_wait_result win32_platform::wait_for_console_input(handle input, std::uint32_t timeout_ms) {
    // A console input handle is signalled while its buffer holds a record;
    // any other handle (a file, a pipe) is always signalled, so it is
    // waited on only when it is a console's. Whether it is stays so for
    // the process's life, and asking the console costs a round trip.
    if (input != console_probe_handle_ || !console_probed_) {
        DWORD mode = 0;
        input_is_console_ = GetConsoleMode(to_native(input), &mode) != FALSE;
        input_is_pipe_ = !input_is_console_ && GetFileType(to_native(input)) == FILE_TYPE_PIPE;
        console_probe_handle_ = input;
        console_probed_ = true;
    }
    // A pipe cannot be waited on for its end; while one is open, a block
    // lasts a second at most and ends as a wake with nothing to judge, so
    // that a wait for a key looks again whether it has come to its end.
    constexpr std::uint32_t pipe_look_ms = 1000;
    if (input_is_pipe_ && timeout_ms > pipe_look_ms) {
        const input_wait_result shortened = wait_for_console_input(input, pipe_look_ms);
        return shortened.woken ? shortened : input_wait_result{pipe_look_ms, true};
    }
    // The event first: when both are signalled, the wait takes the event's
    // signal with it, and the input stays signalled until it is read.
    HANDLE objects[2];
    DWORD count = 0;
    if (const HANDLE wake = control_wake_event()) objects[count++] = wake;
    if (input_is_console_) objects[count++] = to_native(input);
    if (timeout_ms == INFINITE) --timeout_ms;  // always a bounded wait
    const std::uint64_t start = performance_ms();
    DWORD outcome = WAIT_TIMEOUT;
    if (count == 0) {
        Sleep(timeout_ms);
    } else {
        outcome = WaitForMultipleObjects(count, objects, FALSE, timeout_ms);
        if (outcome == WAIT_FAILED) Sleep(timeout_ms);  // never a busy loop
    }
    // A timeout, a failure (after its sleep) and an abandoned wait alike.
    if (outcome - WAIT_OBJECT_0 >= count) return {timeout_ms, false};
    const std::uint64_t passed = performance_ms() - start;
    return {static_cast<std::uint32_t>(passed < timeout_ms ? passed : timeout_ms), true};
}

bool win32_platform::key_input_ended(handle input) {
    const HANDLE h = to_native(input);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return false;
    // No console: no window to type into or to close (a detached process, or
    // Wine with standard input that is no terminal).
    if (GetConsoleWindow() == nullptr) return true;
    switch (GetFileType(h)) {
        case FILE_TYPE_DISK: {
            LARGE_INTEGER size{}, at{}, zero{};
            if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, zero, &at, FILE_CURRENT))
                return true;
            return at.QuadPart >= size.QuadPart;
        }
        case FILE_TYPE_CHAR:
            return true;  // NUL, or another device that is no console
        case FILE_TYPE_PIPE: {
            DWORD waiting = 0;
            if (PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) return false;
            return GetLastError() == ERROR_BROKEN_PIPE;  // its writers have all closed it
        }
        default:
            return GetLastError() != NO_ERROR;  // no file type: the handle is invalid
    }
}

}  // namespace win32

platform& system_platform() {
    // Never destroyed: the console's worker may still be held up in a write
    // while the process's exit runs the destructors of static objects.
    static win32::win32_platform& instance = []() -> win32::win32_platform& {
        // Before anything looks at the working directory's files.
        win32::enter_tool_folder();
        return *new win32::win32_platform;
    }();
    return instance;
}

}  // namespace quillward
