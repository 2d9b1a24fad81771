// SIGINT, SIGTERM, SIGHUP and SIGPIPE end the program the orderly way; a crash
// still leaves the transmitter un-keyed.
#pragma once

#include <atomic>

namespace vorka {

// The handlers drop the PTT lines at once (EmergencyUnkey), set *stop, and call
// wake (which must be async-signal-safe; may be null). A second signal while
// the first is being handled ends the program at once, after telling a
// rigctld this program keyed to un-key (EmergencyUnkeyRigctld); SIGPIPE, which
// every write to a pipe nobody reads raises again, never does. Fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) un-key and then take their
// default action.
void InstallShutdownSignals(std::atomic<bool>* stop, void (*wake)() noexcept);

// Which signal asked the program to stop (0 if none).
int ShutdownSignal() noexcept;

} // namespace vorka
