// SPDX-License-Identifier: GPL-3.0-or-later
// Receive chain speed: samples per second through RxSample on one core, and
// the same as a multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "core/station/capture.h"
#include "core/station/station.h"

namespace {

// Replays ten seconds of synthetic signal, one capture block per iteration, with range(0) choosing
// the narrow filter; signal generation and station setup stay outside the timed loop.
void BM_RxSample(benchmark::State& state) {
    const double rate = 11025;
    const bool narrow = state.range(0) != 0;
    std::vector<uint8_t> bytes;
    vorka::bench::AppendBytes(bytes, vorka::bench::Reversals(rate));
    vorka::HeadlessHost host;
    vorka::Station st(host);
    st.ComputeRatePlan(rate);
    st.SetFrequency(1000, vorka::SideBoth);
    st.settings.NarrowFilter = narrow;
    if (!vorka::bench::LoadAlphabet(st.varicode)) state.SkipWithError("alphabet not loaded");
    const std::size_t blockBytes = vorka::kCaptureBlockBytes;
    std::size_t pos = 0;
    for (auto _ : state) {
        vorka::CaptureBlockDone(st, bytes.data() + pos, static_cast<uint32_t>(blockBytes));
        pos += blockBytes;
        // Rewinds once a whole block no longer fits, so reads stay inside the buffer and a shorter
        // tail is left out.
        if (pos + blockBytes > bytes.size()) pos = 0;
        uint8_t c;
        // Empties the decoded characters after each block, so they don't pile up across
        // iterations; this is timed too.
        while (st.varicode.RxCharPop(c))
            benchmark::DoNotOptimize(c);
    }
    // Samples are 16-bit, hence two bytes each.
    const double samples = static_cast<double>(state.iterations()) * (blockBytes / 2);
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    // Samples over rate is seconds of audio: 110250 samples are 10 s, so taking 0.1 s over them
    // reports 100.
    state.counters["x_realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RxSample)->Arg(0)->Arg(1)->ArgName("narrow");

} // namespace

BENCHMARK_MAIN();
