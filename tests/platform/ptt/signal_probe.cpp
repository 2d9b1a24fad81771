// Transmits until SIGINT, SIGTERM or SIGHUP, then shuts down the way the tools
// do. Its PTT line writes "key" and "unkey" to standard output as they happen.
#include <atomic>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "core/station/block_queue.h"
#include "core/station/station.h"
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

int main() {
    std::atomic<bool> stop{false};
    vorka::InstallShutdownSignals(&stop, nullptr);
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
