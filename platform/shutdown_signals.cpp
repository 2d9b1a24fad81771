#include "platform/shutdown_signals.h"

#include <csignal>

#include <unistd.h>

#include "platform/rig_rigctld.h"
#include "platform/serial_ptt.h"
#include "platform/unfinished_file.h"

namespace vorka {

namespace {

std::atomic<bool>* g_stop = nullptr;
void (*g_wake)() noexcept = nullptr;
volatile std::sig_atomic_t g_signal = 0;

void OnShutdown(int sig) {
    EmergencyUnkey();
    if (g_signal != 0) { // asked twice: no more waiting
        EmergencyUnkeyRigctld();
        RemoveUnfinishedFile();
        _exit(128 + sig);
    }
    g_signal = sig;
    if (g_stop) g_stop->store(true);
    if (g_wake) g_wake();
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
    sa.sa_handler = OnShutdown;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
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
