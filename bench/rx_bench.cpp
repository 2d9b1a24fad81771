// Receive chain speed: samples per second through RxSample on one core, and
// the same as a multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/station/station.h"
#include "core/station/capture.h"

namespace {

// Ten seconds of a 1000 Hz carrier reversing every other symbol, with a little
// deterministic dither: enough to keep every stage of the chain busy.
std::vector<uint8_t> Recording(double rate) {
    const std::size_t n = static_cast<std::size_t>(rate * 10);
    std::vector<uint8_t> bytes(2 * n);
    uint32_t lcg = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sym = t * 31.25;
        const double frac = sym - std::floor(sym);
        const bool reversing = static_cast<long>(sym) % 2 == 1;
        const double env = reversing ? std::cos(std::numbers::pi * frac) : 1.0;
        lcg = lcg * 1664525u + 1013904223u;
        const double dither = (static_cast<double>(lcg >> 16) - 32768.0) / 32.0;
        const auto s = static_cast<int16_t>(
            std::lround(12000 * env * std::cos(2 * std::numbers::pi * 1000 * t) + dither));
        bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return bytes;
}

void BM_RxSample(benchmark::State& state) {
    const double rate = 11025;
    const bool narrow = state.range(0) != 0;
    const auto bytes = Recording(rate);
    vorka::HeadlessHost host;
    vorka::Station st(host);
    st.ComputeRatePlan(rate);
    st.SetFrequency(1000, vorka::SideBoth);
    st.settings.NarrowFilter = narrow;
    if (!st.varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)))
        state.SkipWithError("alphabet not loaded");
    const std::size_t blockBytes = vorka::kCaptureBlockBytes;
    std::size_t pos = 0;
    for (auto _ : state) {
        vorka::CaptureBlockDone(st, bytes.data() + pos, static_cast<uint32_t>(blockBytes));
        pos += blockBytes;
        if (pos + blockBytes > bytes.size()) pos = 0;
        uint8_t c;
        while (st.varicode.RxCharPop(c)) benchmark::DoNotOptimize(c);
    }
    const double samples = static_cast<double>(state.iterations()) * (blockBytes / 2);
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RxSample)->Arg(0)->Arg(1)->ArgName("narrow");

} // namespace

BENCHMARK_MAIN();
