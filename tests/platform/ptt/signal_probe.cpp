// SPDX-License-Identifier: GPL-3.0-or-later
// Transmits until a signal stops it, then shuts down the way the tools do. Its
// PTT line writes "key" and "unkey" to standard output as they happen.
// Given a port, it keys a rigctld there instead, and lets go of it without
// un-keying: only the signal handler's own "T 0" can reach it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/station/block_queue.h"
#include "core/station/station.h"
#include "platform/rig_rigctld.h"
#include "platform/shutdown_signals.h"

namespace {

void Say(const char* s) {
    (void)!::write(1, s, std::char_traits<char>::length(s));
}

class StdoutPtt : public vorka::PttLine {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool k) override {
        Say(k ? "key\n" : "unkey\n");
        return true;
    }
    void Close() override { Say("close\n"); }
};

} // namespace

int main(int argc, char** argv) {
    std::atomic<bool> stop{false};
    vorka::InstallShutdownSignals(&stop, nullptr);
    if (argc > 1) {
        auto link = vorka::MakeRigctldLink("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[1])));
        std::string error;
        const auto deadline = [] { return vorka::RigClock::now() + std::chrono::seconds(2); };
        if (link->Connect(deadline(), error) != vorka::LinkResult::Ok ||
            link->SetPtt(true, deadline(), error) != vorka::LinkResult::Ok) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        Say("key\n");
        while (!stop.load())
            ::usleep(1000);
        ::usleep(200000); // the handler's line on its way before the link goes
        return 0;
    }
    vorka::HeadlessHost host;
    vorka::Station st(host);
    vorka::BlockQueuePlayback playback;
    StdoutPtt ptt;
    st.AttachDevices(nullptr, &playback, &ptt);
    st.settings.PttPortName = "COM1";
    st.OpenPttPort();
    st.ComputeRatePlan(11025);
    st.SetFrequency(1000, vorka::SideBoth);
    st.QueueTx('e');
    st.NextTxItem();
    vorka::BlockQueuePlayback::Block b;
    while (!stop.load()) {
        if (playback.PlayOldest(b)) st.PlaybackBlockDone(b.tag);
        ::usleep(1000);
    }
    st.StopDevices();
    st.ClosePttPort();
    std::printf("stopped by signal %d\n", vorka::ShutdownSignal());
    return 0;
}
