// Interruptible waits and key detection: pauses that a key press cuts short,
// found by polling the console's input buffer, and the console control
// handler that turns close, logoff and shutdown into a key press.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "console/console_output.h"
#include "platform/clock_and_locale.h"
#include "platform/console_device.h"
#include "platform/process_control.h"

namespace quillward {

class key_input {
public:
    key_input(console_device& device, clock_and_locale& clock, process_control& process,
              console_output& console);

    /// Leaves the control handler pointing at no instance, removes it from
    /// the platform if this instance installed it, and makes the exit hook it
    /// registered do nothing.
    ~key_input();
    key_input(const key_input&) = delete;
    key_input& operator=(const key_input&) = delete;

    /// Pauses `duration_ms`: -1 until a key press, or not at all (or no
    /// longer) where no key can ever come (see `console_device::key_input_ended`);
    /// 100 and more that long or until a key press, which ends it at the next
    /// of its checks at 0, 50, 100, ... ms (none in the final 51 to 100 ms);
    /// 0 to 99 a plain sleep that reads no input; below -1 not at all. Only
    /// checks that have input or a control event to judge are made; between
    /// them the wait blocks.
    void interruptible_wait(std::int32_t duration_ms);

    /// True when a key press was recorded since the previous call; clears it.
    /// Drains the console's input first.
    bool consume_key_press();

    /// Reads every waiting console input record, without ever waiting, and
    /// judges the key events among them. At the first call installs the
    /// control handler, after registering its removal as an exit hook.
    void pump_console_input();

    /// Judges one key event, pressed or released, including Alt with digits
    /// on the numeric pad; records a key press when it yields one.
    void handle_key_event(const key_event& event);

    /// For a key-down event: true when it yields a key (a character, a key
    /// with an extended code and no character of its own, or a key of the
    /// enhanced cursor block).
    bool translate_key_event(const key_event& event);

    /// Sets `key_press_flag`.
    void record_key_press();

    /// Removes the control handler when this instance installed it and has
    /// not removed it yet.
    void remove_control_handler();

    /// The console control handler; runs on a system thread (or in a signal
    /// handler) and touches nothing but the active instance's
    /// `key_press_flag`. True, after recording a key press, for close (2),
    /// logoff (5) and shutdown (6); false for every other type.
    static bool console_control_handler(std::uint32_t control_type);

    std::atomic<bool> key_press_flag{false};
    std::uint32_t alt_numpad_value = 0;  ///< digits typed with Alt alone; 0 none
    bool control_handler_installed = false;

private:
    /// A wait with checks: of `duration_ms` (100 or more), or until a key
    /// press when none is given.
    void wait_with_checks(std::optional<std::int32_t> duration_ms);

    /// At the first call: registers the handler's removal as an exit hook,
    /// then installs the control handler.
    void install_control_handler();

    console_device& device_;
    clock_and_locale& clock_;
    process_control& process_;
    console_output& console_;
    bool control_handler_removed_ = false;
    /// Owned for the object's lifetime; the exit hook holds a weak reference
    /// so that it does nothing once the object is gone.
    std::shared_ptr<key_input*> self_ = std::make_shared<key_input*>(this);
};

}  // namespace quillward
