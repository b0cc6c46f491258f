// The console: its handles and modes, its screen buffer, its input records and the control handler.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// The console: its handles and modes, its screen buffer, its input records and the control
/// handler. No member throws.
class console_device {
public:
    virtual ~console_device() = default;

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
};

}  // namespace quillward
