// The Windows backend: each member of the seam makes its one Win32 or C
// runtime call and translates between the project's types and the system's.
// Nothing of <windows.h> leaves this file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <direct.h>
#include <float.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "platform/system_platform.h"

namespace quillward {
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

// ---- exit hooks ------------------------------------------------------------
// The C runtime only takes plain function pointers, so the hooks sit in a
// fixed list that one registered trampoline runs, last registered first, as
// atexit itself would.
constexpr int max_exit_hooks = 8;
std::function<void()> exit_hooks[max_exit_hooks];
int exit_hook_count = 0;
bool exit_trampoline_registered = false;

void run_exit_hooks() {
    while (exit_hook_count > 0) {
        std::function<void()> hook = std::move(exit_hooks[--exit_hook_count]);
        if (hook) hook();
    }
}

// ---- console control handler -------------------------------------------------
// The system calls the handler on a thread of its own, so the project's
// routine is reached through an atomic pointer.
std::atomic<control_handler_routine> installed_routine{nullptr};

// An auto-reset event that the trampoline sets once the routine has handled
// an event, so that a wait for console input wakes for it. Made before the
// handler is first installed, and kept until the process ends.
HANDLE control_wake_event() {
    static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

BOOL WINAPI control_trampoline(DWORD control_type) {
    control_handler_routine routine = installed_routine.load();
    if (routine == nullptr || !routine(control_type)) return FALSE;
    if (const HANDLE wake = control_wake_event()) SetEvent(wake);
    return TRUE;
}

// Milliseconds on the performance counter, which (unlike the tick count's
// 15.6 ms steps) places a wake at the millisecond it came.
std::uint64_t monotonic_ms() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

// ---- staged copies ---------------------------------------------------------
// A copy is written to a temporary name beside its destination and renamed
// over it only when the caller commits it, so a backup name only ever holds
// a complete copy. Until then the temporary stays open with its deletion
// already requested: however the process ends (the console closed, the
// process killed, the machine's power cut short of the disk), the system
// removes it when the handle goes. Committing withdraws the request first.
struct staged_slot {
    HANDLE file = INVALID_HANDLE_VALUE;  ///< the temporary, open, deletion requested
    bool read_only = false;              ///< the source was read-only
    char temporary[MAX_PATH];
    char destination[MAX_PATH];
};
staged_slot staged_slots[max_staged_copies];

// One buffer for every copy, taken at the first: the tool copies on one
// thread only. (A static array of this size would be stored in the
// executable.)
constexpr DWORD copy_chunk = 256 * 1024;
char* copy_buffer() {
    static char* const buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, copy_chunk));
    return buffer;
}

// A FILETIME as one number of 100 ns ticks.
std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

bool request_deletion(HANDLE file, bool requested) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = requested ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

// Closes the temporary, which removes it: its deletion was requested when it
// was made.
void drop(staged_slot& slot) {
    const DWORD error = GetLastError();
    if (slot.file != INVALID_HANDLE_VALUE) CloseHandle(slot.file);
    slot.file = INVALID_HANDLE_VALUE;
    SetLastError(error);
}

staged_slot* slot_of(staged_copy copy) {
    const auto index = static_cast<std::size_t>(copy);
    if (index == 0 || index > max_staged_copies) return nullptr;
    staged_slot& slot = staged_slots[index - 1];
    return slot.file != INVALID_HANDLE_VALUE ? &slot : nullptr;
}

// Creates a temporary file next to `destination`, as "<name>.partial" or, if
// that is taken, "<name>.partial-2" and so on, with its deletion requested.
HANDLE create_temporary(const char* destination, char* temporary) {
    for (int attempt = 1; attempt <= 99; ++attempt) {
        const int length =
            attempt == 1
                ? std::snprintf(temporary, MAX_PATH, "%s.partial", destination)
                : std::snprintf(temporary, MAX_PATH, "%s.partial-%d", destination, attempt);
        if (length < 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
        const HANDLE file = CreateFileA(temporary, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (request_deletion(file, true)) return file;
            CloseHandle(file);
            DeleteFileA(temporary);
            return INVALID_HANDLE_VALUE;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// Reads all of `in` into `out`; false on a read or write failure.
bool copy_contents(HANDLE in, HANDLE out) {
    char* const buffer = copy_buffer();
    if (buffer == nullptr) return false;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, copy_chunk, &got, nullptr)) return false;
        if (got == 0) return true;
        DWORD put = 0;
        if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) return false;
    }
}

staged_copy stage(const char* existing, const char* new_name) {
    if (std::strlen(new_name) >= MAX_PATH) return staged_copy::none;
    std::size_t index = 0;
    while (index < max_staged_copies && staged_slots[index].file != INVALID_HANDLE_VALUE) ++index;
    if (index == max_staged_copies) return staged_copy::none;
    staged_slot& slot = staged_slots[index];

    // Everyone may go on reading, writing, replacing or deleting the save
    // while it is copied: the copy must never be in the game's way. A copy
    // the game wrote into meanwhile is the caller's to throw away.
    const HANDLE in =
        CreateFileA(existing, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return staged_copy::none;
    BY_HANDLE_FILE_INFORMATION source{};
    if (!GetFileInformationByHandle(in, &source) ||
        (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(in);
        return staged_copy::none;
    }

    std::memcpy(slot.destination, new_name, std::strlen(new_name) + 1);
    slot.read_only = (source.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    slot.file = create_temporary(new_name, slot.temporary);
    if (slot.file == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return staged_copy::none;
    }
    bool ok = copy_contents(in, slot.file);
    CloseHandle(in);  // held no longer than the reading
    // The copy keeps the source's last-write time, as CopyFileA's does, and
    // reaches the disk before it may be renamed into place.
    ok = ok && SetFileTime(slot.file, nullptr, nullptr, &source.ftLastWriteTime);
    ok = ok && FlushFileBuffers(slot.file);
    if (!ok) {
        drop(slot);
        return staged_copy::none;
    }
    return static_cast<staged_copy>(index + 1);
}

bool commit(staged_copy copy) {
    staged_slot* slot = slot_of(copy);
    if (slot == nullptr) return false;
    // MoveFileExA would replace a read-only file; CopyFileA refuses to, and
    // so does this copy.
    const DWORD target = GetFileAttributesA(slot->destination);
    if (target != INVALID_FILE_ATTRIBUTES &&
        (target & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        drop(*slot);
        return false;
    }
    if (!request_deletion(slot->file, false)) {
        drop(*slot);
        return false;
    }
    CloseHandle(slot->file);
    slot->file = INVALID_HANDLE_VALUE;
    bool ok = MoveFileExA(slot->temporary, slot->destination,
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!ok) {
        const DWORD error = GetLastError();
        DeleteFileA(slot->temporary);
        SetLastError(error);
        return false;
    }
    // A copy of a read-only save is read-only too, as CopyFileA makes it.
    if (slot->read_only) SetFileAttributesA(slot->destination, FILE_ATTRIBUTE_READONLY);
    return true;
}

void discard(staged_copy copy) {
    if (staged_slot* slot = slot_of(copy)) drop(*slot);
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

// ---- the backend -----------------------------------------------------------
class win32_platform final : public platform {
public:
    void set_ctype_locale_from_environment() override { std::setlocale(LC_CTYPE, ""); }

    void set_extended_precision() override {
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

    bool at_exit(std::function<void()> hook) override {
        if (exit_hook_count == max_exit_hooks) return false;
        if (!exit_trampoline_registered) {
            if (std::atexit(run_exit_hooks) != 0) return false;
            exit_trampoline_registered = true;
        }
        exit_hooks[exit_hook_count++] = std::move(hook);
        return true;
    }

    [[noreturn]] void exit_process(std::int32_t code) override { std::exit(code); }

    stream open_for_reading(const char* path) override {
        return static_cast<stream>(reinterpret_cast<std::uintptr_t>(std::fopen(path, "r")));
    }

    void close_stream(stream s) override {
        if (s != stream::null) std::fclose(reinterpret_cast<FILE*>(static_cast<std::uintptr_t>(s)));
    }

    bool file_modification_time(const char* path, std::int64_t& seconds) override {
        // The 64-bit-size form: the plain one fails for files of 2 GiB or more.
        struct _stat64 status {};
        if (_stat64(path, &status) != 0) return false;
        seconds = status.st_mtime;
        return true;
    }

    file_state examine_file(const char* path) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return file_state{};
        }
        file_state state;
        state.present = true;
        state.write_time = ticks_of(data.ftLastWriteTime);
        state.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return state;
    }

    std::int64_t milliseconds_since(std::int64_t write_time) override {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        return (ticks_of(now) - write_time) / 10'000;
    }

    directory_result make_directory(const char* path) override {
        if (_mkdir(path) == 0) return directory_result::created;
        return errno == EEXIST ? directory_result::exists : directory_result::failed;
    }

    bool remove_directory(const char* path) override { return RemoveDirectoryA(path) != FALSE; }

    staged_copy stage_copy(const char* existing, const char* new_name) override {
        return stage(existing, new_name);
    }

    bool commit_copy(staged_copy copy) override { return commit(copy); }

    void discard_copy(staged_copy copy) override { discard(copy); }

    char path_separator() const override { return '\\'; }

    bool find_window(const char* title) override { return FindWindowA(nullptr, title) != nullptr; }

    std::int64_t current_time() override { return _time64(nullptr); }

    std::optional<local_time> to_local_time(std::int64_t seconds) override {
        __time64_t value = seconds;
        const std::tm* fields = _localtime64(&value);
        if (fields == nullptr) return std::nullopt;
        return local_time{fields->tm_year, fields->tm_mon, fields->tm_mday,
                          fields->tm_hour, fields->tm_min, fields->tm_sec};
    }

    std::size_t locale_info(locale_item item, int index, std::span<char> buffer) override {
        const LCTYPE type = locale_type(item, index);
        // A size of 0 would ask for the length instead of the text.
        if (type == 0 || buffer.empty() || buffer.size() > 0x7FFFFFFF) return 0;
        const int written = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer.data(),
                                           static_cast<int>(buffer.size()));
        if (written <= 0) {
            buffer[0] = '\0';  // a text that did not fit is left partly copied
            return 0;
        }
        return static_cast<std::size_t>(written - 1);
    }

    handle get_std_handle(std_handle_kind which) override {
        return from_native(GetStdHandle(static_cast<DWORD>(static_cast<std::int32_t>(which))));
    }

    bool get_console_mode(handle h, std::uint32_t& mode) override {
        DWORD value = 0;
        if (!GetConsoleMode(to_native(h), &value)) return false;
        mode = value;
        return true;
    }

    bool set_console_mode(handle h, std::uint32_t mode) override {
        return SetConsoleMode(to_native(h), mode) != FALSE;
    }

    bool get_screen_buffer_info(handle h, screen_info& info) override {
        CONSOLE_SCREEN_BUFFER_INFO native{};
        if (!GetConsoleScreenBufferInfo(to_native(h), &native)) return false;
        info.size = from_native(native.dwSize);
        info.cursor = from_native(native.dwCursorPosition);
        info.attribute = native.wAttributes;
        info.window = from_native(native.srWindow);
        info.maximum_window_size = from_native(native.dwMaximumWindowSize);
        return true;
    }

    bool write_file(handle h, const char* bytes, std::uint32_t count,
                    std::uint32_t& written) override {
        DWORD done = 0;
        const BOOL ok = WriteFile(to_native(h), bytes, count, &done, nullptr);
        written = done;
        return ok != FALSE;
    }

    bool write_console_output(handle h, std::span<const cell> cells, small_rect& target) override {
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

    bool scroll_console_screen_buffer(handle h, small_rect scroll, coord destination,
                                      cell fill) override {
        const SMALL_RECT rectangle = to_native(scroll);
        const CHAR_INFO fill_cell = to_native(fill);
        return ScrollConsoleScreenBufferA(to_native(h), &rectangle, nullptr, to_native(destination),
                                          &fill_cell) != FALSE;
    }

    bool fill_console_output_attribute(handle h, std::uint16_t attribute, std::uint32_t count,
                                       coord first, std::uint32_t& written) override {
        DWORD done = 0;
        const BOOL ok =
            FillConsoleOutputAttribute(to_native(h), attribute, count, to_native(first), &done);
        written = done;
        return ok != FALSE;
    }

    bool fill_console_output_character(handle h, char character, std::uint32_t count, coord first,
                                       std::uint32_t& written) override {
        DWORD done = 0;
        const BOOL ok =
            FillConsoleOutputCharacterA(to_native(h), character, count, to_native(first), &done);
        written = done;
        return ok != FALSE;
    }

    bool set_console_cursor_position(handle h, coord position) override {
        return SetConsoleCursorPosition(to_native(h), to_native(position)) != FALSE;
    }

    bool set_console_window_info(handle h, small_rect window) override {
        const SMALL_RECT rectangle = to_native(window);
        return SetConsoleWindowInfo(to_native(h), TRUE, &rectangle) != FALSE;
    }

    bool beep(std::uint32_t frequency_hz, std::uint32_t duration_ms) override {
        return Beep(frequency_hz, duration_ms) != FALSE;
    }

    bool peek_console_input(handle h, input_record& record, std::uint32_t& count) override {
        INPUT_RECORD native{};
        DWORD got = 0;
        if (!PeekConsoleInputA(to_native(h), &native, 1, &got)) return false;
        count = got;
        if (got != 0) record = from_native(native);
        return true;
    }

    bool read_console_input(handle h, input_record& record, std::uint32_t& count) override {
        INPUT_RECORD native{};
        DWORD got = 0;
        const BOOL ok = ReadConsoleInputA(to_native(h), &native, 1, &got);
        count = got;
        if (ok && got != 0) record = from_native(native);
        return ok != FALSE;
    }

    bool set_console_ctrl_handler(control_handler_routine routine, bool add) override {
        if (add) {
            control_wake_event();
            installed_routine.store(routine);
            return SetConsoleCtrlHandler(control_trampoline, TRUE) != FALSE;
        }
        if (installed_routine.load() != routine) return false;
        const BOOL ok = SetConsoleCtrlHandler(control_trampoline, FALSE);
        installed_routine.store(nullptr);
        return ok != FALSE;
    }

    std::uint32_t map_virtual_key(std::uint32_t code, std::uint32_t map_type) override {
        return MapVirtualKeyA(code, map_type);
    }

    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }

    input_wait_result wait_for_console_input(handle input, std::uint32_t timeout_ms) override {
        // A console input handle is signalled while its buffer holds a record;
        // any other handle (a file, a pipe) is always signalled, so it is
        // waited on only when it is a console's. Whether it is stays so for
        // the process's life, and asking the console costs a round trip.
        if (input != console_probe_handle_ || !console_probed_) {
            DWORD mode = 0;
            input_is_console_ = GetConsoleMode(to_native(input), &mode) != FALSE;
            console_probe_handle_ = input;
            console_probed_ = true;
        }
        // The event first: when both are signalled, the wait takes the event's
        // signal with it, and the input stays signalled until it is read.
        HANDLE objects[2];
        DWORD count = 0;
        if (const HANDLE wake = control_wake_event()) objects[count++] = wake;
        if (input_is_console_) objects[count++] = to_native(input);
        if (timeout_ms == INFINITE) --timeout_ms;  // always a bounded wait
        const std::uint64_t start = monotonic_ms();
        DWORD outcome = WAIT_TIMEOUT;
        if (count == 0) {
            Sleep(timeout_ms);
        } else {
            outcome = WaitForMultipleObjects(count, objects, FALSE, timeout_ms);
            if (outcome == WAIT_FAILED) Sleep(timeout_ms);  // never a busy loop
        }
        // A timeout, a failure (after its sleep) and an abandoned wait alike.
        if (outcome - WAIT_OBJECT_0 >= count) return {timeout_ms, false};
        const std::uint64_t passed = monotonic_ms() - start;
        return {static_cast<std::uint32_t>(passed < timeout_ms ? passed : timeout_ms), true};
    }

private:
    handle console_probe_handle_ = handle::null;
    bool console_probed_ = false;
    bool input_is_console_ = false;
};

}  // namespace

platform& system_platform() {
    static win32_platform instance;
    return instance;
}

}  // namespace quillward

// The tool throws nothing, so an end by std::terminate has no exception to
// describe. The library's default handler prints one with a name demangler
// that alone adds some 45 KiB to the executable; this one just aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The library's helpers that throw for its strings and containers. Its own
// versions share one object with every other such helper, and the exception
// types those throw keep their message in a string type of their own: the
// lot adds some 57 KiB to the executable. Only the formatter's code calls
// these, and its one caller, format_value, takes any std::exception as "no
// text". So a length beyond what a string can hold is reported as the
// allocation failure it amounts to, and an index out of range (which the
// formatter's bounds never give) as an exception of its own. Should other
// code come to need a helper not defined here, the library's object comes
// back and the link fails on the ones that are.
namespace {
struct index_out_of_range : std::exception {
    const char* what() const noexcept override { return "index out of range"; }
};
}  // namespace

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_out_of_range_fmt(const char*, ...) { throw index_out_of_range(); }
}  // namespace std
