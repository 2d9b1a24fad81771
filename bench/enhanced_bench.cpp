// SPDX-License-Identifier: GPL-3.0-or-later
// Enhanced receiver speed: capture samples per second through the whole
// receiver on one core, and the same as a multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_support.h"
#include "core/enhanced/enhanced_receiver.h"
#include "core/rx/varicode.h"

namespace {

void BM_EnhancedReceiver(benchmark::State& state) {
    const double rate = 11025;
    const auto pcm = vorka::bench::Reversals(rate);
    vorka::Varicode alphabet;
    if (!vorka::bench::LoadAlphabet(alphabet)) state.SkipWithError("alphabet not loaded");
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
