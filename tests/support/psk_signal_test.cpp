// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the reference transmitter on its own, before it is trusted to test the receiver.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "psk_signal.h"

namespace {

using namespace vorka::testsignal;

const Alphabet& StandardAlphabet() {
    static const Alphabet alphabet = LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

TEST(TestSignalAlphabet, StandardCodesAreSelfDelimiting) {
    const Alphabet& a = StandardAlphabet();
    // A few codes every Varicode table agrees on.
    EXPECT_EQ(a[' '], "1");
    EXPECT_EQ(a['e'], "11");
    EXPECT_EQ(a['t'], "101");
    EXPECT_EQ(a['a'], "1011");
    EXPECT_EQ(a['A'], "1111101");
    EXPECT_EQ(a['0'], "10110111");
    EXPECT_EQ(a['\r'], "11111");
    EXPECT_EQ(a['\n'], "11101");
    // The receiver splits characters at "00": no code may contain it or begin
    // or end with 0, and no two characters may share a code.
    std::set<std::string> seen;
    for (const std::string& code : a) {
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(code.front(), '1') << code;
        EXPECT_EQ(code.back(), '1') << code;
        EXPECT_EQ(code.find("00"), std::string::npos) << code;
        EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
    }
}

TEST(TestSignalAlphabet, MalformedFilesAreRejected) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path file = dir / ("vorka_alphabet_" + std::to_string(::getpid()));
    std::string good = "header\r\n";
    for (int i = 0; i < 256; ++i)
        good += "1011\r\n";
    const std::vector<std::string> bad = {
        "",                                       // no header
        "header\r\n1\r\n11\r\n",                  // short
        good.substr(0, good.size() - 8) + "\r\n", // last code empty
        "header\r\n10a1\r\n" + good.substr(14),   // not binary
    };
    for (const std::string& content : bad) {
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_THROW(LoadAlphabet(file.string()), std::runtime_error) << content.substr(0, 20);
    }
    std::ofstream(file, std::ios::binary) << good;
    EXPECT_EQ(LoadAlphabet(file.string())[255], "1011");
    std::filesystem::remove(file);
    EXPECT_THROW(LoadAlphabet(file.string()), std::runtime_error);
}

struct ModCase {
    const char* name;
    Mode mode;
    bool inverted;
    double freq;
    int rate;
    double ppm;
};
void PrintTo(const ModCase& c, std::ostream* os) {
    *os << c.name;
}

class TestSignalModulation : public ::testing::TestWithParam<ModCase> {};

// Coherent demodulation of s = Re{z e^{j2 pi f t}}: the envelope equals the new
// phasor at each symbol end, so a short Hann-weighted average of s e^{-j2 pi f t}
// there gives z / 2. The card's clock error is undone from the file's point of
// view: it sees the carrier at f / (1 + ppm) and symbols that many samples long.
std::vector<std::complex<double>> SymbolEnds(const Signal& sig, const ModCase& c,
                                             std::size_t nSymbols) {
    const double scale = 1.0 + c.ppm * 1e-6;
    const double fApparent = c.freq / scale;
    const double samplesPerSymbol = c.rate * scale / kBaudRate;
    const int half = static_cast<int>(samplesPerSymbol / 8);
    std::vector<std::complex<double>> ends;
    for (std::size_t k = 1; k <= nSymbols; ++k) {
        const auto centre =
            static_cast<long>(std::lround(static_cast<double>(k) * samplesPerSymbol));
        std::complex<double> acc;
        double wsum = 0;
        for (int i = -half; i <= half; ++i) {
            const long n = centre + i;
            if (n < 0 || n >= static_cast<long>(sig.samples.size())) continue;
            const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * i / (half + 1));
            const double ph = 2 * std::numbers::pi * fApparent * static_cast<double>(n) / c.rate;
            acc += w * sig.samples[static_cast<std::size_t>(n)] * std::polar(1.0, -ph);
            wsum += w;
        }
        ends.push_back(2.0 * acc / wsum);
    }
    return ends;
}

TEST_P(TestSignalModulation, PhaseStepsAppearAtSymbolEnds) {
    const ModCase& c = GetParam();
    SignalOptions o = CleanSignal(c.mode, c.inverted, c.freq, c.rate, c.ppm);
    o.preambleSymbols = 8;
    o.postambleSymbols = 8;
    o.leadSilenceSymbols = 2;
    o.tailSilenceSymbols = 2;
    const std::string text = "Hi 73!";
    const Signal sig = Generate(StandardAlphabet(), text, o);

    std::vector<uint8_t> bits(8, 0);
    const auto textBits = TextBits(StandardAlphabet(), text);
    bits.insert(bits.end(), textBits.begin(), textBits.end());
    bits.insert(bits.end(), 8, 0);
    const auto steps = PhaseSteps(c.mode, c.inverted, bits);

    // Symbol ends: 2 silent, ramp-up, one per bit, ramp-down, 2 silent.
    const std::size_t nSymbols = 2 + 1 + steps.size() + 1 + 2;
    const auto ends = SymbolEnds(sig, c, nSymbols - 1);
    for (std::size_t k : {0u, 1u})
        EXPECT_LT(std::abs(ends[k]), 0.01) << "silence before symbol " << k;
    EXPECT_LT(std::abs(ends[nSymbols - 3]), 0.01) << "after the ramp-down";
    EXPECT_LT(std::abs(ends[nSymbols - 2]), 0.01) << "tail silence";

    int phase = 0;
    for (std::size_t i = 0; i <= steps.size(); ++i) {
        const auto z = ends[2 + i];
        EXPECT_NEAR(std::abs(z), o.amplitude, 0.03 * o.amplitude) << "symbol " << i;
        const double quarters = std::arg(z) / (std::numbers::pi / 2);
        const int measured = static_cast<int>(std::lround(quarters)) & 3;
        EXPECT_NEAR(std::remainder(quarters - measured, 4.0), 0.0, 0.05) << "symbol " << i;
        EXPECT_EQ(measured, phase) << "symbol " << i;
        if (i < steps.size()) phase = (phase + steps[i]) & 3;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TestSignalModulation,
    ::testing::Values(ModCase{"bpsk", Mode::Bpsk, false, 1000, 11025, 0},
                      ModCase{"qpsk", Mode::Qpsk, false, 1000, 11025, 0},
                      ModCase{"qpsk_inverted", Mode::Qpsk, true, 1500, 8000, 0},
                      ModCase{"qpsk_48k", Mode::Qpsk, false, 1234.5, 48000, 0},
                      // Exaggerated clock errors so a wrong direction shows.
                      ModCase{"fast_card", Mode::Bpsk, false, 1000, 11025, 3000},
                      ModCase{"slow_card", Mode::Qpsk, false, 1000, 11025, -3000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestSignalModulation, QpskIdleIsReversalsAndInversionMirrors) {
    // Once the register has filled with complemented zeros, idle is all reversals.
    const auto idle = PhaseSteps(Mode::Qpsk, false, std::vector<uint8_t>(12, 0));
    for (std::size_t i = 4; i < idle.size(); ++i)
        EXPECT_EQ(idle[i], 2) << i;
    const auto bits = TextBits(StandardAlphabet(), "QPSK test");
    const auto normal = PhaseSteps(Mode::Qpsk, false, bits);
    const auto mirrored = PhaseSteps(Mode::Qpsk, true, bits);
    ASSERT_EQ(normal.size(), mirrored.size());
    bool sawQuarter = false;
    for (std::size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ((normal[i] + mirrored[i]) & 3, 0) << i;
        sawQuarter |= normal[i] == 1 || normal[i] == 3;
    }
    EXPECT_TRUE(sawQuarter) << "a text should use the quarter-turn steps";
}

TEST(TestSignalNoise, BandPowerMatchesSnrWithoutClipping) {
    struct Case {
        int rate;
        double snrDb;
    };
    for (const Case c : {Case{11025, -6.0}, Case{48000, -14.0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.snrDb << " dB");
        SignalOptions o;
        o.sampleRate = c.rate;
        const std::string text = "noise level check, 0123456789";
        const Signal clean = Generate(StandardAlphabet(), text, o);
        o.snrDb = c.snrDb;
        o.seed = 7;
        const Signal noisy = Generate(StandardAlphabet(), text, o);
        o.seed = 8;
        const Signal other = Generate(StandardAlphabet(), text, o);
        ASSERT_EQ(clean.samples.size(), noisy.samples.size());
        ASSERT_LT(clean.textBegin, clean.textEnd);

        // The noisy recording carries the clean one, scaled down for headroom.
        const double g = noisy.amplitude / o.amplitude;
        EXPECT_GT(g, 0.0);
        EXPECT_LE(g, 1.0);
        double textPower = 0;
        for (std::size_t n = clean.textBegin; n < clean.textEnd; ++n)
            textPower += g * clean.samples[n] * g * clean.samples[n];
        textPower /= static_cast<double>(clean.textEnd - clean.textBegin);
        // Between a run of reversals (A^2/4) and a steady carrier (A^2/2).
        const double a = noisy.amplitude;
        EXPECT_GT(textPower, a * a / 4);
        EXPECT_LT(textPower, a * a / 2);

        double noisePower = 0;
        double total = 0;
        bool differs = false;
        for (std::size_t n = 0; n < clean.samples.size(); ++n) {
            const double e = noisy.samples[n] - g * clean.samples[n];
            noisePower += e * e;
            total += noisy.samples[n] * noisy.samples[n];
            differs |= other.samples[n] != noisy.samples[n];
        }
        noisePower /= static_cast<double>(clean.samples.size());
        // Share of the white noise inside 2500 Hz of the 0..fs/2 band.
        const double inBand = noisePower * kNoiseBandwidthHz / (c.rate / 2.0);
        EXPECT_NEAR(10 * std::log10(textPower / inBand), c.snrDb, 0.1);
        EXPECT_TRUE(differs) << "seed must change the noise";
        EXPECT_EQ(Generate(StandardAlphabet(), text, o).samples, other.samples);

        // Loud enough to use the 16 bits, quiet enough that clipping is rare.
        EXPECT_GT(std::sqrt(total / static_cast<double>(clean.samples.size())), 0.2);
        std::size_t clipped = 0;
        for (const int16_t v : ToPcm16(noisy.samples))
            clipped += v == 32767 || v == -32768;
        EXPECT_LT(clipped, noisy.samples.size() / 10000);
    }
}

TEST(TestSignalPcm, RoundsAndSaturates) {
    const std::vector<double> in = {0.0, 0.5, -0.5, 1.0, -1.0, 2.0, -2.0, 1.4 / 32768};
    const std::vector<int16_t> want = {0, 16384, -16384, 32767, -32768, 32767, -32768, 1};
    EXPECT_EQ(ToPcm16(in), want);
}

// The generator's fading tap: mean power 1, near Rayleigh, and the Gaussian
// Doppler spectrum's autocorrelation, exp(-1/2) at a lag of 1 / (2 pi sigma).
// Its tones' frequencies are drawn once, so the figures hold over seeds.
TEST(TestSignalFading, TapPowerRayleighAndSpread) {
    constexpr double kSpread = 1.0;
    constexpr double kRate = 40.0;
    const std::size_t lag = 13; // 1 / (pi * spread) seconds at kRate
    double m2 = 0.0, m4 = 0.0, r = 0.0;
    constexpr int kSeeds = 40;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937_64 rng(static_cast<uint64_t>(seed));
        const auto g = FadingTap(4000, kRate, kSpread, rng);
        std::complex<double> c{};
        for (std::size_t i = 0; i < g.size(); ++i) {
            m2 += std::norm(g[i]) / 4000.0 / kSeeds;
            m4 += std::norm(g[i]) * std::norm(g[i]) / 4000.0 / kSeeds;
            if (i + lag < g.size()) c += g[i + lag] * std::conj(g[i]);
        }
        r += c.real() / static_cast<double>(g.size() - lag) / kSeeds;
    }
    EXPECT_NEAR(m2, 1.0, 0.05);
    EXPECT_NEAR(m4 / (2.0 * m2 * m2), 1.0, 0.1);
    EXPECT_NEAR(r / m2, std::exp(-0.5), 0.06);
}

// A faded recording keeps the clean one's mean power (over many fades) and
// differs from it; the same fading seed gives the same recording.
TEST(TestSignalFading, FadedSignalKeepsItsMeanPower) {
    SignalOptions o = CleanSignal(Mode::Bpsk, false, 1000.0, 8000, 0.0);
    const std::string text(400, 'e');
    const Signal clean = Generate(StandardAlphabet(), text, o);
    o.fading = FadingOptions{5.0, 1.0, 3};
    const Signal faded = Generate(StandardAlphabet(), text, o);
    ASSERT_EQ(faded.samples.size(), clean.samples.size());
    double p = 0.0;
    for (std::size_t i = faded.textBegin; i < faded.textEnd; ++i)
        p += faded.samples[i] * faded.samples[i];
    p /= static_cast<double>(faded.textEnd - faded.textBegin);
    EXPECT_NEAR(p / clean.signalPower, 1.0, 0.2);
    EXPECT_EQ(faded.signalPower, clean.signalPower);
    EXPECT_NE(faded.samples, clean.samples);
    EXPECT_EQ(Generate(StandardAlphabet(), text, o).samples, faded.samples);
}

} // namespace
