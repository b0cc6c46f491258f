// The process itself: its start-up mode, its id, its exit and the hold on its ends.
#pragma once

#include "platform/platform_types.h"

namespace quillward {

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
    /// nothing, when an end is already under way.
    virtual bool hold_process_end() = 0;

    /// True once an end of the process has been asked for while held off.
    virtual bool process_end_requested() = 0;

    /// Lets an end that came while held off take its course; may not return.
    virtual void release_process_end() = 0;
};

}  // namespace quillward
