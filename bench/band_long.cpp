// SPDX-License-Identifier: GPL-3.0-or-later
// The band decoder over ten minutes of 20 signals that send all the time,
// with and without partial records (the window asks for them: each new
// character of a signal gives a record of its text so far). Prints the time
// each minute of band took: a cost that grows with the length of the
// transmissions would show as figures that climb.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "band_signal.h"
#include "core/band/band_decoder.h"
#include "core/band/receiver_channel.h"

int main() {
    using namespace vorka::band;
    namespace ts = vorka::testsignal;
    constexpr int kRate = 11025;
    const ts::Alphabet alphabet = ts::LoadAlphabet(VORKA_ALPHABET_TXT);
    ts::BandOptions o;
    o.seconds = 600.0;
    o.signals = 20;
    o.minHz = 300.0;
    o.maxHz = 2700.0;
    o.minSpacingHz = 80.0;
    o.minSnrDb = 3.0;
    o.maxSnrDb = 12.0;
    o.maxStartSeconds = 0.5;
    o.minTextSeconds = 700.0; // cut to what fits in the band
    o.maxTextSeconds = 700.0;
    const std::vector<int16_t> pcm = ts::ToPcm16(ts::GenerateBand(alphabet, o).samples);
    vorka::Varicode varicode;
    if (!varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT))) return 1;
    for (const bool partial : {false, true}) {
        BandDecoderOptions options;
        options.partialRecords = partial;
        std::size_t longest = 0;
        BandDecoder decoder(
            kRate, options, ReceiverChannelFactory(kRate, SignalMode::Bpsk, varicode),
            [&](const BandRecord& r) { longest = std::max(longest, r.text.size()); });
        auto t0 = std::chrono::steady_clock::now();
        for (std::size_t pos = 0; pos < pcm.size(); pos += 512) {
            decoder.Feed(pcm.data() + pos, std::min<std::size_t>(512, pcm.size() - pos));
            const std::size_t minute = 60 * kRate;
            if ((pos + 512) % minute < 512) {
                const auto t1 = std::chrono::steady_clock::now();
                std::printf("partial records %s, minute %2zu: %6.1f ms, longest text %zu\n",
                            partial ? "on " : "off", (pos + 512) / minute,
                            std::chrono::duration<double, std::milli>(t1 - t0).count(), longest);
                t0 = t1;
            }
        }
    }
    return 0;
}
