// Console input side of the fake platform: scripted input records, the
// control handler and control events from another thread, MapVirtualKeyA.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace quillward::testing {

class fake_platform;

/// The console's input buffer and control-handler list as the fake keeps them.
struct fake_input {
    /// Records waiting in the console's input buffer, oldest first.
    std::deque<input_record> queue;

    /// Installed control handlers in the order they were added; they are
    /// called last-added first, as Windows does.
    std::vector<control_handler_routine> handlers;

    /// When set, ReadConsoleInputA fails and takes nothing out.
    bool fail_reads = false;

    /// Set when a control event went past every handler to the system's
    /// default handling, which would have ended the process.
    std::optional<std::uint32_t> ended_by_control_event;

    /// Set when a handler has handled a control event, cleared by the wait
    /// it wakes (an auto-reset event that the handler sets).
    bool control_signalled = false;

    /// Set when standard input came to its end, cleared by the wait it wakes.
    bool end_signalled = false;

    /// The thread the last control event was delivered on.
    std::thread::id last_control_thread;
};

/// A key event for the named key, as a US-layout Windows console reports it:
/// its virtual-key code, scan code and character, and ENHANCED_KEY for the
/// keys Windows marks. `modifiers` is added to the control-key state and
/// picks the character: Shift the shifted one, Ctrl a letter's control
/// character (none for most other keys), Alt alone none for the pad's digits.
///
/// Names: "a".."z", "0".."9", punctuation such as ";" or "/", "space",
/// "enter", "tab", "backspace", "esc", "f1".."f13", "up", "down", "left",
/// "right", "home", "end", "page up", "page down", "insert", "delete";
/// "pad 0".."pad 9" and "pad ." (Num Lock on); "pad 7 home", "pad 8 up",
/// "pad 5 clear" and the like (Num Lock off); "pad enter", "pad /", "pad *",
/// "pad -", "pad +"; "shift", "right shift", "ctrl", "right ctrl", "alt",
/// "right alt", "caps lock", "num lock", "scroll lock", "windows". An unknown
/// name aborts the test run.
key_event make_key_event(std::string_view name, bool key_down = true, std::uint32_t modifiers = 0);

/// Input records of the other kinds, which carry nothing the tool reads.
input_record key_record(const key_event& event);
input_record mouse_record();
input_record window_buffer_size_record();
input_record menu_record();
input_record focus_record();

/// At `elapsed_ms` of virtual time, appends `record` to the input buffer.
void queue_input_at(fake_platform& fake, std::int64_t elapsed_ms, input_record record);

/// At `elapsed_ms`, the named key goes down and comes up again.
void tap_key_at(fake_platform& fake, std::int64_t elapsed_ms, std::string_view name,
                std::uint32_t modifiers = 0);

/// Delivers a console control event now, on a thread of its own (joined
/// before returning): the handlers are called last-added first until one
/// returns true; when none does, `ended_by_control_event` is set.
void deliver_control_event(fake_platform& fake, std::uint32_t control_type);

/// `deliver_control_event` at `elapsed_ms` of virtual time.
void control_event_at(fake_platform& fake, std::int64_t elapsed_ms, std::uint32_t control_type);

/// At `elapsed_ms`, the user types Ctrl+C: a CTRL_C_EVENT while the console's
/// processed input is on, else a key-down and key-up record pair.
void ctrl_c_at(fake_platform& fake, std::int64_t elapsed_ms);

}  // namespace quillward::testing
