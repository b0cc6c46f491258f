#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix/locale_patterns.h"
#include "platform/posix/process_signals.h"
#include "platform/posix/process_writers.h"
#include "platform/system_platform.h"

namespace quillward {
namespace posix {
namespace {

// A fixed list of exit hooks, run newest first by one C-library exit function.
constexpr std::size_t max_exit_hooks = 8;
std::array<std::function<void()>, max_exit_hooks> exit_hooks;
std::size_t exit_hook_count = 0;

void run_exit_hooks() {
    while (exit_hook_count > 0) {
        std::function<void()> hook = std::move(exit_hooks[--exit_hook_count]);
        if (hook) hook();
    }
}

void restore_terminal_at_exit() { restore_terminal(); }

bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The user's locale for names, formats and separators. The tool itself only
// sets the character types from the environment; the other categories are
// read from the environment here without changing the C library's locale.
locale_t user_locale() {
    static locale_t locale = [] {
        locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0))
            l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return locale;
}

std::size_t copy_text(const char* text, std::span<char> buffer) {
    if (text == nullptr) return 0;
    std::size_t length = std::strlen(text);
    if (length == 0 || length + 1 > buffer.size()) return 0;
    std::memcpy(buffer.data(), text, length + 1);
    return length;
}

// A separator is one character: the locale's, when it is a single ASCII
// character, else the usual default.
std::size_t copy_separator(char separator, char fallback, std::span<char> buffer) {
    const char text[2] = {
        separator != 0 && static_cast<unsigned char>(separator) < 0x80 ? separator : fallback,
        '\0'};
    return copy_text(text, buffer);
}

char first_character(const char* text) { return text == nullptr ? 0 : text[0]; }

}  // namespace

posix_platform::posix_platform() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (descriptor_open(fd)) continue;
        if (fd < 2) std_closed_[fd] = true;
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    install_process_signal_handlers();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    wayland_session_ = wayland != nullptr && wayland[0] != '\0';
    std::atexit(restore_terminal_at_exit);  // registered first, so it runs last
    remember_working_directory();
}

void posix_platform::set_ctype_locale_from_environment() { std::setlocale(LC_CTYPE, ""); }

void posix_platform::set_extended_precision() {
    std::fesetround(FE_TONEAREST);
#if defined(__i386__) || defined(__x86_64__)
    // x87 control word: precision control (bits 8-9) to 64-bit mantissa,
    // rounding control (bits 10-11) to nearest. Linux starts processes this
    // way already; setting it keeps that true whatever ran before.
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~0x0F00u) | 0x0300u);
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

bool posix_platform::at_exit(std::function<void()> hook) {
    static bool registered = std::atexit(run_exit_hooks) == 0;
    if (!registered || exit_hook_count == max_exit_hooks) return false;
    exit_hooks[exit_hook_count++] = std::move(hook);
    return true;
}

void posix_platform::exit_process(std::int32_t code) {
    // After a handled close or shutdown the process ends by that signal, as
    // Windows ends a process once its handler has returned.
    end_if_termination_pending();
    std::exit(code);
}

platform::game_window posix_platform::find_game_window(const char* title) {
    if (!windows_.find(title))
        return {.no_window_list = !windows_.display_reached(), .wayland_session = wayland_session_};
    x11_windows::owner owner = windows_.found_owner();
    if (owner.pid != 0 && (owner.pid != game_process_.pid() || !game_process_.running())) {
        // Held from now on. The server's word is asked again once held: a
        // process that ended and gave its id away in between is not held for
        // the window's maker.
        if (!game_process_.hold(static_cast<pid_t>(owner.pid)) ||
            (!owner.unchecked && windows_.found_owner(true).pid != owner.pid))
            game_process_.drop();
    }
    return {.found = true,
            .owner = static_cast<std::uint32_t>(owner.pid),
            .owner_unchecked = owner.unchecked,
            .wayland_session = wayland_session_};
}

std::uint32_t posix_platform::find_game_process(std::span<const char* const> programs) {
    if (game_process_.pid() != 0 && game_process_.running() &&
        runs_program(game_process_.pid(), programs))
        return static_cast<std::uint32_t>(game_process_.pid());
    const pid_t found = process_finder_.find(programs, monotonic_ms());
    if (found == 0 || !game_process_.hold(found)) {
        game_process_.drop();
        return 0;
    }
    return static_cast<std::uint32_t>(found);
}

bool posix_platform::process_runs_program(std::uint32_t id, std::span<const char* const> programs) {
    if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
    return runs_program(static_cast<pid_t>(id), programs);
}

// The game's process is held from the find that named it (see
// `find_game_window`), so a hold on it is that one; a hold on any other id
// takes its place: the tool follows one game.
std::optional<platform::owner_token> posix_platform::hold_owner(std::uint32_t id) {
    if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    const auto pid = static_cast<pid_t>(id);
    if (pid != game_process_.pid() || !game_process_.running()) {
        if (!game_process_.hold(pid)) {
            game_process_.drop();
            return std::nullopt;
        }
    }
    return static_cast<owner_token>(id);
}

bool posix_platform::held_owner_running(owner_token owner) {
    // A hold another has taken the place of is no longer followed: its id
    // alone is asked.
    const auto pid = static_cast<pid_t>(owner);
    return pid == game_process_.pid() ? game_process_.running()
                                      : process_running(static_cast<std::uint32_t>(owner));
}

void posix_platform::release_owner(owner_token) {}

platform::writer_state posix_platform::window_owner_writing(const char* title, const char* path) {
    long owner = windows_.owner_process(title).pid;
    // Where no window list can be had, the game is the process found by its
    // program.
    if (owner == 0 && !windows_.display_reached() && game_process_.running())
        owner = game_process_.pid();
    if (owner == 0) return writer_state::unknown;
    return process_writes(static_cast<pid_t>(owner), path);
}

std::int64_t posix_platform::current_time() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::optional<local_time> posix_platform::to_local_time(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
    std::tm fields{};
    if (localtime_r(&t, &fields) == nullptr) return std::nullopt;
    local_time result;
    result.tm_year = fields.tm_year;
    result.tm_mon = fields.tm_mon;
    result.tm_mday = fields.tm_mday;
    result.tm_hour = fields.tm_hour;
    result.tm_min = fields.tm_min;
    result.tm_sec = fields.tm_sec;
    return result;
}

std::size_t posix_platform::locale_info(locale_item item, int index, std::span<char> buffer) {
    locale_t l = user_locale();
    if (l == static_cast<locale_t>(0)) return 0;
    const bool month = index >= 1 && index <= 12;
    const bool weekday = index >= 1 && index <= 7;
    switch (item) {
        case locale_item::date_separator:
            return copy_separator(format_separator(nl_langinfo_l(D_FMT, l)), '/', buffer);
        case locale_item::time_separator:
            return copy_separator(format_separator(nl_langinfo_l(T_FMT, l)), ':', buffer);
        case locale_item::decimal_point:
            return copy_separator(first_character(nl_langinfo_l(RADIXCHAR, l)), '.', buffer);
        case locale_item::thousands_separator:
            return copy_separator(first_character(nl_langinfo_l(THOUSEP, l)), ',', buffer);
        case locale_item::short_date_format:
            return copy_text(strftime_to_pattern(nl_langinfo_l(D_FMT, l)).c_str(), buffer);
        case locale_item::time_format:
            return copy_text(strftime_to_pattern(nl_langinfo_l(T_FMT, l)).c_str(), buffer);
        case locale_item::month_name:
            return month ? copy_text(nl_langinfo_l(static_cast<nl_item>(MON_1 + index - 1), l),
                                     buffer)
                         : 0;
        case locale_item::abbreviated_month_name:
            return month ? copy_text(nl_langinfo_l(static_cast<nl_item>(ABMON_1 + index - 1), l),
                                     buffer)
                         : 0;
        case locale_item::day_name:
            return weekday ? copy_text(nl_langinfo_l(static_cast<nl_item>(DAY_1 + index - 1), l),
                                       buffer)
                           : 0;
        case locale_item::abbreviated_day_name:
            return weekday ? copy_text(nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + index - 1), l),
                                       buffer)
                           : 0;
    }
    return 0;
}

handle posix_platform::get_std_handle(std_handle_kind which) {
    const int fd = which == std_handle_kind::input ? 0 : 1;
    if (std_closed_[fd]) return handle::null;
    return static_cast<handle>(fd + 1);
}

bool posix_platform::get_screen_buffer_info(handle, screen_info&) {
    // A terminal has no screen buffer to draw cells into; output always takes
    // the byte path.
    return false;
}

bool posix_platform::write_file(handle h, const char* bytes, std::uint32_t count,
                                std::uint32_t& written) {
    written = 0;
    const int fd = fd_of(h);
    if (fd < 0) return false;
    ssize_t n;
    do {
        n = ::write(fd, bytes, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;  // EPIPE included: SIGPIPE is ignored
    written = static_cast<std::uint32_t>(n);
    return true;
}

bool posix_platform::write_console_output(handle, std::span<const cell>, small_rect&) {
    return false;
}
bool posix_platform::scroll_console_screen_buffer(handle, small_rect, coord, cell) { return false; }
bool posix_platform::fill_console_output_attribute(handle, std::uint16_t, std::uint32_t, coord,
                                                   std::uint32_t& written) {
    written = 0;
    return false;
}
bool posix_platform::fill_console_output_character(handle, char, std::uint32_t, coord,
                                                   std::uint32_t& written) {
    written = 0;
    return false;
}
bool posix_platform::set_console_cursor_position(handle, coord) { return false; }
bool posix_platform::set_console_window_info(handle, small_rect) { return false; }
bool posix_platform::beep(std::uint32_t, std::uint32_t) { return false; }

void posix_platform::sleep(std::uint32_t milliseconds) {
    // Never cut short, not even by a handled close or shutdown: the pauses
    // of a snapshot are what tells a save that stands from one still being
    // written. The process ends at the next wait for input instead.
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
}

}  // namespace posix

platform& system_platform() {
    // Never destroyed: the console's worker may still be held up in a write
    // while the process's exit runs the destructors of static objects.
    static posix::posix_platform& instance = *new posix::posix_platform;
    return instance;
}

}  // namespace quillward
