#include "platform/shutdown_signals.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "platform/rig_control.h"
#include "platform/rig_rigctld.h"
#include "platform/serial_ptt.h"
#include "platform/unfinished_file.h"

namespace vorka {

namespace {

std::atomic<bool>* g_stop = nullptr;
void (*g_wake)() noexcept = nullptr;
volatile std::sig_atomic_t g_signal = 0;

// Drops PTT every way this process keys: the serial lines, and a "T 0" to a
// rigctld it keyed. Async-signal-safe; errno is kept for the code it interrupts.
void UnkeyNow() {
    const int saved = errno;
    EmergencyUnkey();
    EmergencyUnkeyRigctld();
    errno = saved;
}

void AskToStop(int sig) {
    if (g_signal == 0) g_signal = sig;
    if (g_stop) g_stop->store(true);
    if (g_wake) g_wake();
}

// Ending without the orderly un-key while a rig has not confirmed one: the
// operator must know the rig may still be on the air.
void SayRigMayBeKeyed() {
    if (!AnyRigMayBeKeyed()) return;
    static constexpr char kText[] =
        ": Rig did not un-key: stopped again before PTT off was confirmed\n";
    // One write, so that the line is not split by another writer.
    char line[128 + sizeof kText];
    std::size_t n = 0;
    for (const char* c = program_invocation_short_name; *c != '\0' && n < 128; ++c)
        line[n++] = *c;
    for (const char c : kText)
        if (c != '\0') line[n++] = c;
    (void)!::write(STDERR_FILENO, line, n);
}

// Someone asked the program to stop: the orderly way, unless it is asked again.
void OnStopRequest(int sig) {
    UnkeyNow();
    if (g_signal != 0) { // asked twice: no more waiting
        RemoveUnfinishedFile();
        SayRigMayBeKeyed();
        _exit(128 + sig);
    }
    AskToStop(sig);
}

// Signals that come again of themselves (every write to a pipe nobody reads,
// every write past the file size limit, the CPU limit each second, a timer)
// end the program the orderly way too, and a repeat is never taken for a
// second request to stop.
void OnRepeatingSignal(int sig) {
    UnkeyNow();
    AskToStop(sig);
}

#if !defined(__SANITIZE_ADDRESS__)
void OnFatal(int sig) {
    EmergencyUnkey();
    EmergencyUnkeyRigctld();
    RemoveUnfinishedFile();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
#endif

} // namespace

void InstallShutdownSignals(std::atomic<bool>* stop, void (*wake)() noexcept) {
    g_stop = stop;
    g_wake = wake;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnStopRequest;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnRepeatingSignal;
    for (int sig : {SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF})
        sigaction(sig, &sa, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    // (Sanitizer builds keep their own handlers, which report the fault.)
    struct sigaction fatal {};
    fatal.sa_handler = OnFatal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &fatal, nullptr);
#endif
}

int ShutdownSignal() noexcept {
    return g_signal;
}

} // namespace vorka
