// The process itself: its start-up mode, its id, its exit and the hold on its ends.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

/// How long, on POSIX, an end the system asks for waits for a backup under
/// way (see `process_control::process_end_requested`): within the five
/// seconds a shutdown gives a program, with room to say what came of it.
inline constexpr std::uint32_t end_grace_ms = 3000;

/// The process itself: its start-up mode, its id, its exit and the hold on its ends. No member
/// throws.
class process_control {
public:
    virtual ~process_control() = default;

    /// Puts the FPU into extended precision (64-bit mantissa) with rounding to
    /// nearest (`_controlfp`), where the FPU has a precision control.
    virtual void set_extended_precision() = 0;

    /// Registers `hook` to run when the process ends through `exit`
    /// (`atexit`). Returns false when it could not be registered.
    virtual bool at_exit(std::function<void()> hook) = 0;

    /// `exit(code)`: runs the hooks registered with `at_exit` and ends the
    /// process with `code`.
    [[noreturn]] virtual void exit_process(std::int32_t code) = 0;

    /// This process's id.
    virtual std::uint32_t process_id() = 0;

    /// Holds off any end of the process (a signal, a console control event)
    /// until `release_process_end`: the end is noted, `process_end_requested`
    /// turns true, and the holder gives up and cleans up. False, holding
    /// nothing, when an end is already under way and may not wait (see
    /// `process_end_requested`).
    virtual bool hold_process_end() = 0;

    /// True once an end of the process that may not wait any longer has been
    /// asked for while held off. On POSIX an end the system asks for (the
    /// terminal's hang-up, `kill`, a shutdown) waits up to `end_grace_ms`
    /// for a backup under way, so that it may still be made, and holds may
    /// be taken for it meanwhile; the user's Ctrl+C and Ctrl+\ never wait.
    virtual bool process_end_requested() = 0;

    /// Lets an end that came while held off take its course; may not return.
    virtual void release_process_end() = 0;
};

}  // namespace quillward
