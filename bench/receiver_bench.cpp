// SPDX-License-Identifier: GPL-3.0-or-later
// One Receiver's speed alone, and N receivers (as the band decoder will run
// them) each fed the same capture block: samples of input per second and the
// multiple of real time at 11025 Hz.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "core/rx/receiver.h"

namespace {

constexpr double kRate = 11025;
constexpr std::size_t kBlock = 512; // one capture block

struct CountingSink : vorka::RxCharSink {
    uint64_t chars = 0;
    void RxChar(uint8_t) override { ++chars; }
};

// range(0): the number of receivers, spread over 300..2800 Hz (the first
// on the signal); every one runs the whole block.
void BM_Receivers(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto pcm = vorka::bench::Reversals(kRate);
    const vorka::RatePlan plan = vorka::MakeRatePlan(kRate);
    vorka::DspTables tables;
    tables.BuildDspTables();
    vorka::Varicode alphabet;
    if (!vorka::bench::LoadAlphabet(alphabet)) state.SkipWithError("alphabet not loaded");
    const vorka::ReceiverOptions options;
    CountingSink sink;
    std::vector<vorka::Receiver> receivers;
    receivers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double hz =
            i == 0 ? 1000.0 : 300.0 + 2500.0 * static_cast<double>(i) / static_cast<double>(count);
        receivers.emplace_back(plan, tables, alphabet, options, sink, hz);
    }
    std::size_t pos = 0;
    for (auto _ : state) {
        for (auto& r : receivers)
            r.Execute(pcm.data() + pos, kBlock);
        pos += kBlock;
        if (pos + kBlock > pcm.size()) pos = 0;
    }
    benchmark::DoNotOptimize(sink.chars);
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
    state.counters["rx_samples/s"] =
        benchmark::Counter(samples * static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["bytes/receiver"] = static_cast<double>(sizeof(vorka::Receiver));
}
BENCHMARK(BM_Receivers)->Arg(1)->Arg(10)->Arg(30)->Arg(100)->ArgName("receivers");

// Creating, resetting and retuning one: what the band decoder pays per signal.
void BM_ReceiverCreateResetRetune(benchmark::State& state) {
    const vorka::RatePlan plan = vorka::MakeRatePlan(kRate);
    vorka::DspTables tables;
    tables.BuildDspTables();
    const vorka::Varicode alphabet;
    const vorka::ReceiverOptions options;
    CountingSink sink;
    double hz = 500;
    for (auto _ : state) {
        vorka::Receiver r(plan, tables, alphabet, options, sink, hz);
        r.Reset();
        r.SetFrequency(hz + 1);
        benchmark::DoNotOptimize(r);
        hz = hz > 2500 ? 500 : hz + 7;
    }
}
BENCHMARK(BM_ReceiverCreateResetRetune);

} // namespace

BENCHMARK_MAIN();
