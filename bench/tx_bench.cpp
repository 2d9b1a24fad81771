// SPDX-License-Identifier: GPL-3.0-or-later
// Modulator speed: samples per second rendered by RenderSymbol, and the same as
// a multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include "core/station/block_queue.h"
#include "core/station/station.h"

namespace {

void BM_RenderSymbol(benchmark::State& state) {
    vorka::HeadlessHost host;
    vorka::Station st(host);
    vorka::BlockQueuePlayback playback;
    st.AttachDevices(nullptr, &playback, nullptr);
    st.ComputeRatePlan(11025);
    st.SetFrequency(1000, vorka::SideBoth);
    st.OpenPlayback();
    // Reversals, steady carrier and QPSK steps in turn.
    const uint8_t codes[] = {0x18, 0x19, 0x1C, 0x1D, 0x18, 0x1D, 0x19, 0x1C};
    std::size_t i = 0;
    double samples = 0;
    vorka::BlockQueuePlayback::Block b;
    for (auto _ : state) {
        st.RenderSymbol(codes[i++ & 7]);
        playback.PlayOldest(b);
        samples += static_cast<double>(b.samples.size());
        benchmark::DoNotOptimize(b.samples.data());
    }
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / 11025, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSymbol);

} // namespace

BENCHMARK_MAIN();
