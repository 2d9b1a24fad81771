// SPDX-License-Identifier: GPL-3.0-or-later
// Every terminating signal that can be caught un-keys first and then ends the
// program the orderly way; a crash still leaves the transmitter un-keyed.
// SIGKILL cannot be caught: the serial port's HUPCL and the rig's own
// transmit time-out are what un-key then.
#pragma once

#include <atomic>

namespace vorka {

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, and SIGPIPE, SIGXFSZ,
// SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF: the handlers drop the PTT lines and
// tell a rigctld this program keyed to un-key (EmergencyUnkey,
// EmergencyUnkeyRigctld), set *stop, and call wake (which must be
// async-signal-safe; may be null). A second signal of the first six while
// the first is being handled ends the program at once; the others come again
// by themselves (a write to a pipe nobody reads, past the file size limit)
// and never do: a write they interrupt fails instead (EPIPE, EFBIG). Fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) un-key and then take
// their default action.
void InstallShutdownSignals(std::atomic<bool>* stop, void (*wake)() noexcept);

// Which signal asked the program to stop (0 if none).
int ShutdownSignal() noexcept;

} // namespace vorka
