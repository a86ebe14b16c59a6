// SIGTERM, SIGINT and SIGHUP as a readable descriptor, so that the event
// loop closes the program in order instead of the signal killing it.
#pragma once

namespace rx {

// Installs the handlers on the first call. The read end of the pipe the
// handlers write to (non-blocking), or -1 when it cannot be made.
int stop_signal_fd();

// Drains the pipe: the last signal received, or 0 when none was pending.
int stop_signal_take();

}  // namespace rx
