// Process-wide signal handling: what the POSIX backend does when a signal
// arrives. Signals that end the process first put the terminal back as it
// was, and wait while a backup is in progress; the hang-up of the terminal and
// the request to terminate are the console's close and shutdown events.
#pragma once

#include <termios.h>

#include "platform/platform.h"

namespace quillward::posix {

/// Installs the handlers, once: SIGINT, SIGQUIT, SIGTERM and SIGHUP clean up
/// and end the process by the same signal (a signal the parent set to be
/// ignored stays ignored); SIGPIPE is ignored, so that a write to a pipe
/// without a reader fails instead of ending the process, and SIGTTOU, so that
/// a write to a `tostop` terminal from the background goes through instead of
/// stopping the process.
void install_process_signal_handlers();

/// Remembers `settings` as what terminal `fd` had before the tool changed it;
/// they are put back by `restore_terminal`, at exit and before a signal ends
/// the process. Only the first call counts.
void remember_terminal(int fd, const termios& settings);

/// Puts the remembered terminal settings back, if any, while the tool's
/// process group owns the terminal (never over another program's settings).
/// Async-signal-safe.
void restore_terminal();

/// The console control routine that SIGINT (Ctrl+C), SIGQUIT (Ctrl+Break),
/// SIGHUP (close) and SIGTERM (shutdown) are passed to; null for none. When
/// it handles a close or shutdown, the process does not end at once but at
/// the main thread's next wait for console input (or its exit), so the wait
/// in progress sees the routine's effect at its next check; a watchdog ends
/// it after five seconds at the latest.
void set_control_routine(control_handler_routine routine);
control_handler_routine control_routine();

/// The reading end of a pipe that becomes readable each time the control
/// routine has handled a signal (made by `install_process_signal_handlers`);
/// -1 when there is none. `take_control_wake` empties it and tells whether
/// anything was in it.
int control_wake_descriptor();
bool take_control_wake();

/// True after a handled close or shutdown, until the process ends.
bool termination_pending();

/// While held, a signal that would end the process (and the watchdog's
/// expiry) only makes `end_requested` true; `release_end` then ends the
/// process by it. A handled close or shutdown waits `end_grace_ms` from its
/// coming for a backup under way: `end_requested` turns true only then,
/// and holds may be taken until then; the process still ends by it at the
/// next wait for console input. `hold_end` holds nothing and gives false
/// when an end may not wait any longer.
bool hold_end();
bool end_requested();
void release_end();

/// Ends the process by the pending close or shutdown signal, after cleaning
/// up. Returns only when none is pending.
void end_if_termination_pending();

}  // namespace quillward::posix
