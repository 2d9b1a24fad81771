// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of decoding the whole band: the wide spectrum with the signal finder
// alone, and the band decoder with the receive chain on every signal, as a
// multiple of real time at 11025 Hz (the share of one core is its inverse).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "band_signal.h"
#include "core/band/band_decoder.h"
#include "core/band/receiver_channel.h"

namespace {

using namespace vorka::band;
namespace ts = vorka::testsignal;

constexpr int kRate = 11025;
constexpr double kSeconds = 20.0;

// A band of 20 s holding n BPSK signals at 0..12 dB over 200..5300 Hz, 60 Hz
// or more apart (every 51 Hz for more than 60), all sending text throughout.
const std::vector<int16_t>& BandOf(int n) {
    static std::map<int, std::vector<int16_t>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    const ts::Alphabet alphabet = ts::LoadAlphabet(VORKA_ALPHABET_TXT);
    ts::BandOptions o;
    o.seconds = kSeconds;
    o.signals = n;
    o.minHz = 200.0;
    o.maxHz = 5300.0;
    o.minSpacingHz = 60.0;
    if (n > 60) {
        // Too many to place at random: every 51 Hz.
        for (int i = 0; i < n; ++i)
            o.frequenciesHz.push_back(200.0 + 51.0 * i);
    }
    o.minSnrDb = 0.0;
    o.maxSnrDb = 12.0;
    o.maxStartSeconds = 0.5;
    o.minTextSeconds = 30.0; // cut to what fits in the band
    o.maxTextSeconds = 30.0;
    return cache[n] = ts::ToPcm16(ts::GenerateBand(alphabet, o).samples);
}

void ReportRealTime(benchmark::State& state, std::size_t samples) {
    const double seconds = static_cast<double>(samples) / kRate;
    state.counters["x_realtime"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg 1: QPSK, whose centres take a further search (on the same band: the
// cost does not depend on what the signals are).
void BM_SpectrumAndFinder(benchmark::State& state) {
    const std::vector<int16_t>& pcm = BandOf(30);
    FinderOptions options;
    options.mode = state.range(0) != 0 ? SignalMode::Qpsk : SignalMode::Bpsk;
    std::size_t found = 0;
    for (auto _ : state) {
        WideSpectrum spectrum(kRate);
        SignalFinder finder(spectrum.bins(), spectrum.binHz(),
                            static_cast<double>(spectrum.hop()) / kRate, options);
        for (std::size_t pos = 0; pos < pcm.size();) {
            pos += spectrum.Feed(pcm.data() + pos, pcm.size() - pos);
            if (!spectrum.FrameReady()) continue;
            finder.AddSpectrum(spectrum.power());
            found = finder.Find().size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
    ReportRealTime(state, pcm.size());
}
BENCHMARK(BM_SpectrumAndFinder)->Arg(0)->Arg(1)->ArgName("qpsk")->Unit(benchmark::kMillisecond);

// The finder's noise floor alone, on the band's spectrum averaged over its
// first 3 s (the window the finder averages over).
void BM_NoiseFloor(benchmark::State& state) {
    const std::vector<int16_t>& pcm = BandOf(30);
    WideSpectrum spectrum(kRate);
    std::vector<double> average(spectrum.bins(), 0.0);
    const auto spectra =
        static_cast<std::size_t>(3.0 * kRate / static_cast<double>(spectrum.hop()));
    std::size_t held = 0;
    for (std::size_t pos = 0; pos < pcm.size() && held < spectra;) {
        pos += spectrum.Feed(pcm.data() + pos, pcm.size() - pos);
        if (!spectrum.FrameReady()) continue;
        for (std::size_t k = 0; k < average.size(); ++k)
            average[k] += spectrum.power()[k];
        ++held;
    }
    for (double& v : average)
        v /= static_cast<double>(held);
    for (auto _ : state) {
        std::vector<double> floor = NoiseFloor(average, spectrum.binHz());
        benchmark::DoNotOptimize(floor.data());
    }
}
BENCHMARK(BM_NoiseFloor)->Unit(benchmark::kMicrosecond);

void BM_BandDecoder(benchmark::State& state) {
    const std::vector<int16_t>& pcm = BandOf(static_cast<int>(state.range(0)));
    vorka::Varicode alphabet;
    if (!alphabet.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)))
        state.SkipWithError("alphabet not loaded");
    std::size_t receivers = 0;
    for (auto _ : state) {
        std::size_t records = 0;
        BandDecoder decoder(kRate, {}, ReceiverChannelFactory(kRate, SignalMode::Bpsk, alphabet),
                            [&](const BandRecord&) { ++records; });
        for (std::size_t pos = 0; pos < pcm.size(); pos += 512)
            decoder.Feed(pcm.data() + pos, std::min<std::size_t>(512, pcm.size() - pos));
        receivers = decoder.running();
        decoder.Finish();
        benchmark::DoNotOptimize(records);
    }
    state.counters["receivers"] = static_cast<double>(receivers);
    ReportRealTime(state, pcm.size());
}
BENCHMARK(BM_BandDecoder)
    ->Arg(1)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->ArgName("signals")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
