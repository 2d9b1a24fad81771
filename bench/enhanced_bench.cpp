// Enhanced receiver speed: capture samples per second through the whole
// receiver on one core, and the same as a multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/enhanced/enhanced_receiver.h"
#include "core/rx/varicode.h"

namespace {

// Ten seconds of a 1000 Hz carrier reversing every other symbol, with a little
// deterministic dither: every stage of the receiver stays busy.
std::vector<int16_t> Recording(double rate) {
    const auto n = static_cast<std::size_t>(rate * 10);
    std::vector<int16_t> pcm(n);
    uint32_t lcg = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sym = t * 31.25;
        const double frac = sym - std::floor(sym);
        const bool reversing = static_cast<long>(sym) % 2 == 1;
        const double env = reversing ? std::cos(std::numbers::pi * frac) : 1.0;
        lcg = lcg * 1664525u + 1013904223u;
        const double dither = (static_cast<double>(lcg >> 16) - 32768.0) / 32.0;
        pcm[i] = static_cast<int16_t>(
            std::lround(12000 * env * std::cos(2 * std::numbers::pi * 1000 * t) + dither));
    }
    return pcm;
}

void BM_EnhancedReceiver(benchmark::State& state) {
    const double rate = 11025;
    const auto pcm = Recording(rate);
    vorka::Varicode alphabet;
    if (!alphabet.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)))
        state.SkipWithError("alphabet not loaded");
    vorka::enhanced::EnhancedConfig config;
    config.sampleRate = rate;
    config.mode =
        state.range(0) ? vorka::enhanced::Modulation::Qpsk : vorka::enhanced::Modulation::Bpsk;
    uint64_t chars = 0;
    vorka::enhanced::EnhancedReceiver rx(config, alphabet, [&chars](uint8_t) { ++chars; });
    constexpr std::size_t kBlock = 512; // one capture block
    std::size_t pos = 0;
    for (auto _ : state) {
        rx.Execute(pcm.data() + pos, kBlock);
        pos += kBlock;
        if (pos + kBlock > pcm.size()) pos = 0;
    }
    benchmark::DoNotOptimize(chars);
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnhancedReceiver)->Arg(0)->Arg(1)->ArgName("qpsk");

} // namespace

BENCHMARK_MAIN();
