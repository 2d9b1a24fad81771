// SPDX-License-Identifier: GPL-3.0-or-later
// The wide spectrum and the signal finder on synthetic bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "band_signal.h"
#include "band_test_alphabet.h"
#include "core/band/signal_finder.h"
#include "core/band/spectrum.h"

namespace {

using namespace vorka::band;
namespace ts = vorka::testsignal;

using ts::TheAlphabet;

TEST(WideSpectrum, ToneAndNoiseReadTheirPower) {
    // A tone's bins add up to its power; white noise reads its variance over
    // half the transform length in every bin.
    const double fs = 11025;
    WideSpectrum spectrum(fs);
    EXPECT_EQ(spectrum.size(), 8192u);
    EXPECT_EQ(spectrum.hop(), 2048u);
    const double amplitude = 0.25;
    std::vector<int16_t> tone(spectrum.size());
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = static_cast<int16_t>(
            std::lround(32768.0 * amplitude *
                        std::cos(2.0 * std::numbers::pi * 1234.5 * static_cast<double>(n) / fs)));
    ASSERT_EQ(spectrum.Feed(tone.data(), tone.size()), tone.size());
    ASSERT_TRUE(spectrum.FrameReady());
    const auto& p = spectrum.power();
    const auto peak = static_cast<std::size_t>(std::lround(1234.5 / spectrum.binHz()));
    double around = 0.0;
    for (std::size_t k = peak - 6; k <= peak + 6; ++k)
        around += p[k];
    EXPECT_NEAR(around, amplitude * amplitude / 2.0, 0.002 * amplitude * amplitude);
    EXPECT_LT(p[peak + 40], 1e-7 * around); // Hann sidelobes are far down at 54 Hz

    // Pieces of any length give the same spectrum as one block.
    WideSpectrum pieces(fs);
    std::size_t pos = 0;
    bool ready = false;
    for (std::size_t step = 1; pos < tone.size(); step = step * 3 % 1000 + 1) {
        pos += pieces.Feed(tone.data() + pos, std::min(step, tone.size() - pos));
        ready = pieces.FrameReady();
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(pieces.power(), p);
}

struct FinderFigures {
    int checks = 0;       // signal-and-moment pairs that had to be found
    int missed = 0;       // no report within 2 Hz
    int duplicated = 0;   // more than one report within a baud
    int falseReports = 0; // a report no signal was near
    double maxError = 0.0;
    double sumError = 0.0;
};

// Runs the band through spectrum and finder, checking the finder's list about
// once a second. A signal that was on through the whole averaging span must
// be reported once, within 2 Hz; every report must be within 3 Hz of a signal
// that was on at some time in the span.
FinderFigures RunFinder(const ts::Band& band, int rate, const FinderOptions& options = {}) {
    const std::vector<int16_t> pcm = ts::ToPcm16(band.samples);
    WideSpectrum spectrum(rate);
    const double hopSeconds = static_cast<double>(spectrum.hop()) / rate;
    SignalFinder finder(spectrum.bins(), spectrum.binHz(), hopSeconds, options);
    const double span = options.windowSeconds + static_cast<double>(spectrum.size()) / rate;
    FinderFigures fig;
    std::size_t pos = 0;
    int frames = 0;
    while (pos < pcm.size()) {
        pos += spectrum.Feed(pcm.data() + pos, pcm.size() - pos);
        if (!spectrum.FrameReady()) continue;
        finder.AddSpectrum(spectrum.power());
        if (++frames % 5 != 0) continue;
        const double now = static_cast<double>(spectrum.frameEnd()) / rate;
        const std::vector<FoundSignal> found = finder.Find();
        for (const ts::BandSignal& s : band.signals) {
            if (!(s.startSeconds <= now - span && s.endSeconds >= now)) continue;
            const double truth = s.FrequencyAt(now - span / 2.0);
            ++fig.checks;
            int near = 0;
            double best = 1e9;
            for (const FoundSignal& f : found) {
                const double e = std::fabs(f.frequencyHz - truth);
                if (e < 31.25) ++near;
                best = std::min(best, e);
            }
            if (near > 1) ++fig.duplicated;
            if (best > 2.0) {
                ++fig.missed;
                continue;
            }
            fig.maxError = std::max(fig.maxError, best);
            fig.sumError += best;
        }
        for (const FoundSignal& f : found) {
            const bool real =
                std::any_of(band.signals.begin(), band.signals.end(), [&](const auto& s) {
                    return s.startSeconds < now && s.endSeconds > now - span &&
                           std::fabs(s.FrequencyAt(now) - f.frequencyHz) < 3.0;
                });
            if (!real) ++fig.falseReports;
        }
    }
    return fig;
}

void Report(const char* what, const FinderFigures& f) {
    std::printf("%s: %d checks, %d missed, %d duplicated, %d false; error mean %.2f Hz, max "
                "%.2f Hz\n",
                what, f.checks, f.missed, f.duplicated, f.falseReports,
                f.checks > f.missed ? f.sumError / (f.checks - f.missed) : 0.0, f.maxError);
}

class FinderBand : public ::testing::TestWithParam<ts::Mode> {};

TEST_P(FinderBand, FindsEverySignalOnceWithinTwoHertz) {
    for (const uint64_t seed : {1u, 2u, 3u}) {
        ts::BandOptions o;
        o.mode = GetParam();
        o.seed = seed;
        o.signals = 22;
        const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
        ASSERT_EQ(band.signals.size(), 22u);
        FinderOptions fo;
        fo.mode = GetParam() == ts::Mode::Bpsk ? SignalMode::Bpsk : SignalMode::Qpsk;
        const FinderFigures f = RunFinder(band, o.sampleRate, fo);
        Report(GetParam() == ts::Mode::Bpsk ? "BPSK band" : "QPSK band", f);
        EXPECT_GT(f.checks, 300);
        EXPECT_EQ(f.missed, 0) << "seed " << seed;
        EXPECT_EQ(f.duplicated, 0) << "seed " << seed;
        EXPECT_EQ(f.falseReports, 0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FinderBand, ::testing::Values(ts::Mode::Bpsk, ts::Mode::Qpsk),
                         [](const ::testing::TestParamInfo<ts::Mode>& param) {
                             return param.param == ts::Mode::Bpsk ? "Bpsk" : "Qpsk";
                         });

TEST(Finder, ReportsNothingOnNoiseOrSteadyCarriers) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> carriers;
    };
    const Case cases[] = {
        {"noise", {}},
        {"carriers", {{700.0, 25.0}, {1500.3, 5.0}, {2300.7, -5.0}, {1031.25, 15.0}}},
    };
    for (const Case& c : cases) {
        ts::BandOptions o;
        o.signals = 0;
        o.carriers = c.carriers;
        o.seed = 7;
        const FinderFigures f = RunFinder(ts::GenerateBand(TheAlphabet(), o), o.sampleRate);
        Report(c.name, f);
        EXPECT_EQ(f.falseReports, 0) << c.name;
    }
}

} // namespace

namespace {

TEST(Finder, AnIdleIsOneSignalAtItsCentre) {
    // Reversals only: two lines 31.25 Hz apart, nothing at the carrier.
    // Reported once, at the carrier, not at either line.
    const int rate = 11025;
    for (const double fc : {600.0, 1234.56, 2000.3})
        for (const ts::Mode mode : {ts::Mode::Bpsk, ts::Mode::Qpsk}) {
            ts::SignalOptions so;
            so.mode = mode;
            so.frequencyHz = fc;
            so.preambleSymbols = 400; // 12.8 s
            so.postambleSymbols = 0;
            so.snrDb = 0.0;
            so.seed = 3;
            const std::vector<int16_t> pcm =
                ts::ToPcm16(ts::Generate(TheAlphabet(), "", so).samples);
            WideSpectrum spectrum(rate);
            FinderOptions fo;
            fo.mode = mode == ts::Mode::Bpsk ? SignalMode::Bpsk : SignalMode::Qpsk;
            SignalFinder finder(spectrum.bins(), spectrum.binHz(),
                                static_cast<double>(spectrum.hop()) / rate, fo);
            int checks = 0;
            for (std::size_t pos = 0; pos < pcm.size();) {
                pos += spectrum.Feed(pcm.data() + pos, pcm.size() - pos);
                if (!spectrum.FrameReady()) continue;
                finder.AddSpectrum(spectrum.power());
                const double now = static_cast<double>(spectrum.frameEnd()) / rate;
                if (now < 6.0 || now > 12.0) continue; // the window all idle
                const std::vector<FoundSignal> found = finder.Find();
                ASSERT_EQ(found.size(), 1u) << fc << " Hz at " << now << " s";
                EXPECT_NEAR(found[0].frequencyHz, fc, 1.0);
                EXPECT_NEAR(found[0].snrDb, 0.0, 1.5);
                ++checks;
            }
            EXPECT_GT(checks, 20);
        }
}

} // namespace

namespace {

// The noise floor the finder uses, computed the plain way: at every grid
// point a fresh selection of the quantile among the bins of its stretch and
// two passes over them.
std::vector<double> PlainNoiseFloor(const std::vector<double>& power, double binHz) {
    const std::size_t nb = power.size();
    std::vector<double> floor(nb, 0.0);
    if (nb < 3) return floor;
    const auto step = static_cast<std::size_t>(std::max(1.0, std::round(40.0 / binHz)));
    const auto half = static_cast<std::size_t>(std::max(4.0, std::round(250.0 / binHz)));
    std::vector<std::size_t> grid;
    for (std::size_t g = 0; g < nb; g += step)
        grid.push_back(g);
    if (grid.back() != nb - 1) grid.push_back(nb - 1);
    std::vector<double> estimate;
    for (const std::size_t g : grid) {
        const std::size_t lo = g > half + 1 ? g - half : 1;
        const std::size_t hi = std::min(nb - 1, g + half);
        std::vector<double> v(power.begin() + static_cast<std::ptrdiff_t>(lo),
                              power.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        double est = sorted[sorted.size() / 5];
        for (int pass = 0; pass < 2; ++pass) {
            double sum = 0.0;
            std::size_t count = 0;
            for (const double x : v)
                if (x < 2.0 * est) {
                    sum += x;
                    ++count;
                }
            if (count >= 8) est = sum / static_cast<double>(count);
        }
        estimate.push_back(est);
    }
    for (std::size_t i = 0; i + 1 < grid.size(); ++i)
        for (std::size_t k = grid[i]; k <= grid[i + 1]; ++k) {
            const double t =
                static_cast<double>(k - grid[i]) / static_cast<double>(grid[i + 1] - grid[i]);
            floor[k] = estimate[i] + t * (estimate[i + 1] - estimate[i]);
        }
    return floor;
}

TEST(NoiseFloor, SlidingStretchGivesThePlainFloor) {
    // Spectra of every size the finder meets and some it should survive:
    // a sloping noise floor with signals on it, long runs of equal values
    // (a silent stretch), and lengths where the stretches reach both ends.
    struct Case {
        std::size_t bins;
        double binHz;
    };
    const Case cases[] = {{4097, 11025.0 / 8192},
                          {2049, 8000.0 / 4096},
                          {4097, 16000.0 / 8192},
                          {3, 1.0},
                          {9, 1.0},
                          {60, 1.35},
                          {700, 0.4},
                          {500, 45.0}};
    uint32_t seed = 12345;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) + 0.5) / 16777216.0;
    };
    for (const Case& c : cases) {
        std::vector<double> power(c.bins);
        for (std::size_t k = 0; k < c.bins; ++k) {
            const double level = 1e-6 * (1.0 + 3.0 * static_cast<double>(k) / c.bins);
            power[k] = -level * std::log(uniform()); // exponential, as a bin of noise is
            if (k % 97 < 25) power[k] *= 1.0 + 40.0 * uniform(); // signals
            if (k % 613 < 40) power[k] = 2e-6;                   // a flat stretch
        }
        const std::vector<double> expected = PlainNoiseFloor(power, c.binHz);
        const std::vector<double> floor = NoiseFloor(power, c.binHz);
        ASSERT_EQ(floor.size(), expected.size());
        for (std::size_t k = 0; k < floor.size(); ++k)
            ASSERT_NEAR(floor[k], expected[k], 1e-12 * expected[k])
                << c.bins << " bins of " << c.binHz << " Hz, bin " << k;
    }
}

} // namespace
