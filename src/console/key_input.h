// Interruptible waits and key detection: pauses that a key press cuts short,
// found by polling the console's input buffer, and the console control
// handler that turns close, logoff and shutdown into a key press.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/console_output.h"
#include "platform/platform.h"

namespace quillward {

class key_input {
public:
    key_input(platform& os, console_output& console);
    ~key_input();

    /// Pauses `duration_ms`: -1 until a key press; 100 and more that long or
    /// until a key press; 0 to 99 a plain sleep; below -1 not at all.
    void interruptible_wait(std::int32_t duration_ms);

    /// True when a key press was recorded since the previous call; clears it.
    bool consume_key_press();

    void pump_console_input();
    void handle_key_event(const key_event& event);
    bool translate_key_event(const key_event& event);
    void record_key_press();
    void remove_control_handler();

    /// The console control handler; runs on a system thread and touches
    /// nothing but the active instance's `key_press_flag`.
    static bool console_control_handler(std::uint32_t control_type);

    std::atomic<bool> key_press_flag{false};
    std::uint32_t alt_numpad_value = 0;
    bool control_handler_installed = false;

private:
    platform& os_;
    console_output& console_;
};

}  // namespace quillward
