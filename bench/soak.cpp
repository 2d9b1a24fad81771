// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: hours of audio through the whole receive path, and hours of
// transmission through the sequencer and modulator, at full speed. Prints the
// resident memory at the start and the end (it must stay flat) and the
// characters decoded or sent.
//   soak [HOURS]   (default 10)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "core/station/block_queue.h"
#include "core/station/capture.h"
#include "core/station/station.h"

namespace {

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const std::string kText =
    "Soak test: the quick brown fox jumps over the lazy dog 0123456789, over and over. ";

// A station that transmits on 1000 Hz at 11025 Hz into a queue of blocks.
struct Transmitter {
    vorka::HeadlessHost host;
    vorka::Station st{host};
    vorka::BlockQueuePlayback sink;
    Transmitter() {
        st.AttachDevices(nullptr, &sink, nullptr);
        vorka::bench::LoadAlphabet(st.varicode);
        st.ComputeRatePlan(11025);
        st.SetFrequency(1000, vorka::SideBoth);
    }
};

// About a minute of transmitted audio, made by the station's own transmit path.
std::vector<uint8_t> OneMinute(int mode) {
    Transmitter t;
    vorka::Station& tx = t.st;
    tx.OperatingMode = mode;
    std::vector<uint8_t> bytes;
    vorka::BlockQueuePlayback::Block b;
    auto pump = [&] {
        if (!t.sink.PlayOldest(b)) return false;
        vorka::bench::AppendBytes(bytes, b.samples);
        tx.PlaybackBlockDone(b.tag);
        uint8_t c;
        while (tx.varicode.RxCharPop(c)) {
        }
        return true;
    };
    std::size_t i = 0;
    while (bytes.size() < 2u * 11025u * 60u) {
        // One character at a time, so nothing is left queued at the Tx Off.
        if (tx.txq.QueueEmpty()) {
            tx.QueueTx(static_cast<uint8_t>(kText[i++ % kText.size()]));
            tx.NextTxItem();
        }
        pump();
    }
    tx.TxOff();
    while (tx.Transmitting() && pump()) {
    }
    return bytes;
}

void SoakReceive(double hours, int mode, const char* name) {
    const std::vector<uint8_t> minute = OneMinute(mode);
    vorka::HeadlessHost host;
    vorka::Station st(host);
    vorka::bench::LoadAlphabet(st.varicode);
    st.OperatingMode = mode;
    st.ComputeRatePlan(11025);
    st.SetFrequency(1000.7, vorka::SideBoth); // a little off, so AFC works throughout
    st.ResetRxAverages();
    const long startKiB = ResidentKiB();
    const double seconds = static_cast<double>(minute.size() / 2) / 11025.0;
    const auto loops = std::max(1L, static_cast<long>(std::lround(hours * 3600 / seconds)));
    unsigned long long chars = 0;
    for (long l = 0; l < loops; ++l) {
        for (std::size_t p = 0; p < minute.size(); p += vorka::kCaptureBlockBytes) {
            const std::size_t n = std::min(vorka::kCaptureBlockBytes, minute.size() - p);
            vorka::CaptureBlockDone(st, minute.data() + p, static_cast<uint32_t>(n));
            uint8_t c;
            while (st.varicode.RxCharPop(c))
                ++chars;
        }
    }
    std::printf("receive %s: %.1f h of audio, %llu characters decoded, resident %ld KiB at the "
                "start and %ld KiB at the end, receive frequency %.2f Hz\n",
                name, static_cast<double>(loops) * seconds / 3600, chars, startKiB, ResidentKiB(),
                st.RxFreq());
}

void SoakTransmit(double hours) {
    Transmitter t;
    vorka::Station& tx = t.st;
    const long startKiB = ResidentKiB();
    const auto symbols = static_cast<unsigned long long>(hours * 3600 * 31.25);
    unsigned long long sent = 0, echoed = 0, samples = 0;
    std::size_t i = 0;
    vorka::BlockQueuePlayback::Block b;
    for (unsigned long long s = 0; s < symbols; ++s) {
        if (tx.TxQueueFree() > vorka::TxMinFree) {
            // Alternate the modes every few hundred characters, as an operator might.
            tx.OperatingMode = (sent / 300) % 2 ? vorka::ModeQpsk : vorka::ModeBpsk;
            tx.QueueTx(static_cast<uint8_t>(kText[i++ % kText.size()]));
            tx.NextTxItem();
            ++sent;
        }
        if (!t.sink.PlayOldest(b)) break;
        samples += b.samples.size();
        tx.PlaybackBlockDone(b.tag);
        uint8_t c;
        while (tx.varicode.RxCharPop(c))
            ++echoed;
    }
    std::printf("transmit: %.1f h of audio (%llu samples), %llu characters queued, %llu echoed, "
                "resident %ld KiB at the start and %ld KiB at the end, still keyed: %s\n",
                static_cast<double>(samples) / 11025 / 3600, samples, sent, echoed, startKiB,
                ResidentKiB(), tx.Transmitting() ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv) {
    const double hours = argc > 1 ? std::atof(argv[1]) : 10.0;
    SoakReceive(hours, vorka::ModeBpsk, "BPSK");
    SoakReceive(hours, vorka::ModeQpsk, "QPSK");
    SoakTransmit(hours);
    return 0;
}
