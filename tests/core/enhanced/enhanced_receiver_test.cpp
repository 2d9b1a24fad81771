// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver against the reference generator: each stage alone
// where its property is sharp, then whole-receiver runs with thresholds
// argued from theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/enhanced/enhanced_receiver.h"
#include "enhanced_run.h"

namespace vorka::enhanced {
namespace {

using test::Channel;
using test::ConfigFor;
using test::Decode;
using test::Levenshtein;
using test::QsoTexts;
using test::Record;
using testsignal::Mode;

// ---- stages ----

// The transmitted symbol is a sin^2 pulse two symbols long; through the
// symbol filter one pulse must give 1 at its own instant and nothing at the
// neighbours' (the matched filter alone leaks 1/6 into each).
TEST(EnhancedSymbolFilter, OnePulseReachesNoNeighbour) {
    for (const double sps : {16.0, 16.036, 24.5}) {
        SCOPED_TRACE(sps);
        const std::vector<double> g = SymbolFilterTaps(sps);
        // Pulse sampled on a fine grid, convolved with the taps.
        const auto len = static_cast<std::size_t>(std::ceil(2.0 * sps));
        std::vector<double> pulse(len);
        for (std::size_t i = 0; i < len; ++i) {
            const double s = std::sin(std::numbers::pi * static_cast<double>(i) / (2.0 * sps));
            pulse[i] = s * s;
        }
        auto response = [&](double t) { // output at time t (samples), linear between samples
            auto at = [&](long n) {
                double y = 0.0;
                for (std::size_t j = 0; j < g.size(); ++j) {
                    const long k = n - static_cast<long>(j);
                    if (k >= 0 && k < static_cast<long>(len))
                        y += g[j] * pulse[static_cast<std::size_t>(k)];
                }
                return y;
            };
            const auto n = static_cast<long>(std::floor(t));
            const double f = t - static_cast<double>(n);
            return (1.0 - f) * at(n) + f * at(n + 1);
        };
        // Pulse peak at sps, filter delay 3 symbols.
        const double peak = 4.0 * sps;
        const double scale = response(peak);
        EXPECT_NEAR(scale, 1.0, 0.02);
        for (const int m : {-2, -1, 1, 2})
            EXPECT_NEAR(response(peak + m * sps) / scale, 0.0, 0.01) << "neighbour " << m;
    }
}

// Noiseless code sequences decode exactly, coherent or differential, plain
// or inverted; an isolated wrong symbol is corrected.
TEST(EnhancedSoftViterbi, DecodesTheCodeAndCorrectsASymbol) {
    const std::complex<double> quarter[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const bool inverted : {false, true}) {
        for (const bool coherent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "inverted " << inverted << " coherent " << coherent);
            SoftViterbi v(inverted);
            std::mt19937 rng(5);
            std::vector<int> sent;
            unsigned reg = 0;
            unsigned phase = 1; // any starting phase
            std::complex<double> prev = quarter[phase];
            int errors = 0;
            for (int k = 0; k < 600; ++k) {
                const int bit = static_cast<int>(rng() & 1u);
                sent.push_back(bit);
                reg = ((reg << 1) | (1u - static_cast<unsigned>(bit))) & 31u;
                unsigned step = SoftViterbi::StepFor(reg);
                if (inverted) step = (4u - step) & 3u;
                phase = (phase + step) & 3u;
                std::complex<double> y = quarter[phase];
                if (k == 300) y = -y; // one symbol wrong by half a turn
                const int out = v.Execute(y, y * std::conj(prev), coherent);
                prev = y;
                const int lag = SoftViterbi::kDelay - 1;
                if (k >= lag && out != sent[static_cast<std::size_t>(k - lag)]) ++errors;
            }
            EXPECT_EQ(errors, 0);
        }
    }
}

// The carrier reference slips a quarter turn (a phase loop settling on the
// neighbouring quarter) in the middle of a noiseless coherent sequence: with
// slips allowed the decoder loses at most a few bits at the slip; without,
// no path explains the symbols after it and it decodes garbage from there on.
TEST(EnhancedSoftViterbi, FollowsAQuarterTurnSlipOfThePhase) {
    const std::complex<double> quarter[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "slips allowed" : "no slips");
        SoftViterbi v(false, allowed ? 3.0 : 0.0);
        std::mt19937 rng(9);
        std::vector<int> sent;
        unsigned reg = 0;
        unsigned phase = 0;
        int errors = 0;
        for (int k = 0; k < 600; ++k) {
            const int bit = static_cast<int>(rng() & 1u);
            sent.push_back(bit);
            reg = ((reg << 1) | (1u - static_cast<unsigned>(bit))) & 31u;
            phase = (phase + SoftViterbi::StepFor(reg)) & 3u;
            const std::complex<double> y = quarter[(phase + (k >= 300 ? 1u : 0u)) & 3u];
            const int out = v.Execute(y, {}, true);
            const int lag = SoftViterbi::kDelay - 1;
            if (k >= lag && out != sent[static_cast<std::size_t>(k - lag)]) ++errors;
        }
        if (allowed)
            EXPECT_LE(errors, 3);
        else
            EXPECT_GT(errors, 50);
    }
}

// Every character's code frames back to the character; a weak bit or a code
// no character has gives an erasure, not a character.
TEST(EnhancedSoftVaricode, FramesEveryCodeAndErasesWhenUnsure) {
    const Varicode& alphabet = test::ReceiverAlphabet();
    SoftVaricode framing(alphabet, 1.0);
    auto send = [&](uint8_t c, int weakBit) {
        std::vector<SoftVaricode::Result> got;
        unsigned w = alphabet.VaricodeEnc[c];
        int i = 0;
        do {
            const auto r = framing.Bit(static_cast<int>(w & 1u), i == weakBit ? 0.5 : 20.0);
            if (r) got.push_back(*r);
            w >>= 1;
            ++i;
        } while (w >= 2);
        return got;
    };
    for (int c = 0; c < 256; ++c) {
        const auto got = send(static_cast<uint8_t>(c), -1);
        ASSERT_EQ(got.size(), 1u) << c;
        EXPECT_EQ(got[0].code, c);
        EXPECT_FALSE(got[0].erased) << c;
    }
    const auto weak = send('e', 0);
    ASSERT_EQ(weak.size(), 1u);
    EXPECT_TRUE(weak[0].erased);
    // Twelve 1 digits is a code only if the alphabet uses it; thirteen never frames.
    framing.Reset();
    std::optional<SoftVaricode::Result> r;
    for (int i = 0; i < 13; ++i)
        r = framing.Bit(1, 20.0);
    EXPECT_FALSE(framing.Bit(0, 20.0));
    EXPECT_FALSE(framing.Bit(0, 20.0)); // overlong: dropped
    EXPECT_EQ(send('a', -1).size(), 1u);
}

// The BPSK line search, mixer held still: a carrier anywhere in the window
// is found within 0.1 Hz (a sign slip or a bin off shows at once), a carrier
// beyond the window and a plain tone are not taken for the line.
TEST(EnhancedCarrierSearch, FindsTheLineAndNotATone) {
    constexpr int kRate = 8000;
    auto search = [](const std::vector<int16_t>& pcm) {
        Downmixer mixer(kRate, 1000.0);
        ComplexFir filter(SymbolFilterTaps(mixer.OutputRate() / kBaudRate));
        CarrierSearch s(2, mixer.OutputRate(), 20.0);
        for (const int16_t x : pcm)
            if (mixer.Execute(x)) s.Execute(filter.Execute(mixer.Output()), 0.0);
        return s;
    };
    for (const double offset : {-14.0, -7.3, 0.0, 4.6, 12.0, 27.0}) {
        SCOPED_TRACE(testing::Message() << "carrier " << offset << " Hz off");
        Channel ch;
        ch.frequencyHz = 1000.0 + offset;
        ch.snrDb = -6.0;
        const CarrierSearch s = search(Record(QsoTexts()[0], ch).samples);
        if (offset > 20.0) {
            EXPECT_FALSE(s.Found() && std::abs(s.OffsetHz() - offset) < 1.0);
        } else {
            ASSERT_TRUE(s.Found());
            EXPECT_NEAR(s.OffsetHz(), offset, 0.1);
        }
    }
    std::vector<int16_t> tone(kRate * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(
            8000.0 * std::sin(2.0 * std::numbers::pi * 1006.0 * static_cast<double>(i) / kRate)));
    EXPECT_FALSE(search(tone).Found());
}

// ---- the whole receiver ----

// Started anywhere within 15 Hz of the signal, in 1 Hz steps, it pulls in and
// decodes the text without an error, and ends on the carrier: never on a
// modulation sideband beside it (half the symbol rate away for BPSK, a
// quarter for QPSK).
TEST(EnhancedReceiver, PullsInFromFifteenHertzEitherSide) {
    const std::string& text = QsoTexts()[0];
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (int offset = -15; offset <= 15; ++offset) {
            SCOPED_TRACE(testing::Message()
                         << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " start " << offset << " Hz");
            Channel ch;
            ch.mode = mode;
            ch.sampleRate = 11025;
            ch.frequencyHz = 1200.0;
            ch.snrDb = 10.0;
            ch.seed = static_cast<uint64_t>(200 + offset);
            EnhancedConfig cfg = ConfigFor(ch);
            cfg.frequencyHz += offset;
            const test::Decoded d = Decode(Record(text, ch), cfg);
            EXPECT_EQ(d.text, text);
            EXPECT_NEAR(d.frequencyHz, ch.frequencyHz, 0.5);
        }
    }
}

// A strong QPSK signal (-6 dB) tuned on: the loop locks within 200 symbols
// on every seed and the text is read whole. Without the frequency aid at the
// start the loop took up to 344 symbols on these seeds (four beyond 200), the
// discriminator's early swings moving the mixer a hertz or two off meanwhile,
// and on some recordings the first characters, read differentially that far
// off, were lost.
TEST(EnhancedReceiver, LocksSoonOnAStrongQpskSignal) {
    const std::string& text = QsoTexts()[0];
    int latest = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Channel ch;
        ch.mode = Mode::Qpsk;
        ch.sampleRate = 11025;
        ch.snrDb = -6.0;
        ch.seed = seed;
        const test::Recording rec = Record(text, ch);
        EnhancedReceiver rx(ConfigFor(ch), test::ReceiverAlphabet(), nullptr);
        constexpr std::size_t kSymbol = 353; // samples at 11025 Hz, rounded up
        int symbols = 0;
        for (std::size_t pos = 0; pos < rec.samples.size() && !rx.PhaseLocked(); pos += kSymbol) {
            rx.Execute(rec.samples.data() + pos, std::min(kSymbol, rec.samples.size() - pos));
            ++symbols;
        }
        EXPECT_TRUE(rx.PhaseLocked());
        latest = std::max(latest, symbols);
        EXPECT_EQ(Decode(rec, ConfigFor(ch)).text, text);
    }
    EXPECT_LT(latest, 200);
}

// A carrier drifting 1 Hz/s for the length of two paragraphs (about 60 Hz).
TEST(EnhancedReceiver, FollowsOneHertzPerSecondDrift) {
    const std::string text = QsoTexts()[0] + " " + QsoTexts()[1];
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const double drift : {-1.0, 1.0}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " drift " << drift);
            Channel ch;
            ch.mode = mode;
            ch.snrDb = -4.0;
            ch.driftHzPerS = drift;
            const auto rec = Record(text, ch);
            const test::Decoded d = Decode(rec, ConfigFor(ch));
            EXPECT_LE(Levenshtein(d.text, text), 2u);
            const double end =
                ch.frequencyHz + drift * static_cast<double>(rec.textEnd) / ch.sampleRate;
            EXPECT_NEAR(d.frequencyHz, end, 1.0);
        }
    }
}

struct ErrorCount {
    std::size_t errors = 0;
    std::size_t sent = 0;
    double Rate() const { return static_cast<double>(errors) / static_cast<double>(sent); }
};

ErrorCount Measure(Mode mode, double snrDb, int passes) {
    ErrorCount c;
    for (int p = 0; p < passes; ++p) {
        for (std::size_t i = 0; i < QsoTexts().size(); ++i) {
            Channel ch;
            ch.mode = mode;
            ch.snrDb = snrDb;
            ch.seed = 4000 + 100 * static_cast<uint64_t>(p) + i;
            const std::string& text = QsoTexts()[i];
            c.errors += Levenshtein(Decode(Record(text, ch), ConfigFor(ch)).text, text);
            c.sent += text.size();
        }
    }
    return c;
}

// BPSK at -11.5 dB SNR (white noise in 2500 Hz, so Eb/N0 = 7.5 dB): 2028
// characters, at most 2% wrong. Theory for the text's Varicode (about 9 bits
// a character with the separator): an ideal differential detector reaches 2%
// near -11.9 dB and an ideal coherent one near -12.6 dB; the symbol filter
// here gives up about 0.8 dB of that (the pulse carries 0.75 of a steady
// carrier's energy, and the equaliser 0.26 dB), so coherent detection lands
// near 1%, and 2% leaves room for the count's spread (about +-0.3%).
TEST(EnhancedReceiver, BpskCharacterErrorsAtMinus11_5dB) {
    const ErrorCount c = Measure(Mode::Bpsk, -11.5, 3);
    EXPECT_EQ(c.sent, 2028u);
    EXPECT_LE(c.Rate(), 0.02) << c.errors << " errors";
}

// QPSK with the soft-decision Viterbi, at -9 dB (measured about 0.2%): a guard
// against losing the code's gain, well above the level where its phase loop
// starts to slip.
TEST(EnhancedReceiver, QpskCharacterErrorsAtMinus9dB) {
    const ErrorCount c = Measure(Mode::Qpsk, -9.0, 1);
    EXPECT_LE(c.Rate(), 0.02) << c.errors << " errors";
}

// A minute of noise alone: the squelch keeps (almost) every bit out.
TEST(EnhancedReceiver, NoiseAloneGivesAlmostNoText) {
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        std::mt19937_64 rng(77);
        std::normal_distribution<double> noise(0.0, 3000.0);
        std::vector<int16_t> pcm(8000 * 60);
        for (int16_t& s : pcm)
            s = static_cast<int16_t>(std::lround(noise(rng)));
        Channel ch;
        ch.mode = mode;
        const test::Decoded d = Decode({pcm, pcm.size()}, ConfigFor(ch));
        EXPECT_LE(d.text.size(), 3u) << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << ": " << d.text;
    }
}

// Noise alone, from the first sample: the squelch stays shut (a band decoder
// starting a receiver on a few seconds of noise dates the signal's start by
// it). The estimates of the first symbols are a handful of samples' worth.
TEST(EnhancedReceiver, SquelchStaysShutOnNoiseFromTheStart) {
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
            std::mt19937_64 rng(seed);
            std::normal_distribution<double> noise(0.0, 3000.0);
            std::vector<int16_t> pcm(8000 * 20);
            for (int16_t& s : pcm)
                s = static_cast<int16_t>(std::lround(noise(rng)));
            Channel ch;
            ch.mode = mode;
            EnhancedReceiver rx(ConfigFor(ch), test::ReceiverAlphabet(), nullptr);
            std::size_t openBlocks = 0;
            for (std::size_t at = 0; at < pcm.size(); at += 400) {
                rx.Execute(pcm.data() + at, 400);
                if (rx.SquelchOpen()) ++openBlocks;
            }
            EXPECT_EQ(openBlocks, 0u) << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " seed " << seed;
        }
    }
}

// The quality figure tracks the true SNR, and the squelch stays open on a
// weak signal that still reads (-12.5 dB: a few per cent of errors).
TEST(EnhancedReceiver, MeasuresQualityAndStaysOpenOnAWeakSignal) {
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const double snr : {-4.0, -10.0, -12.5}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " " << snr);
            Channel ch;
            ch.mode = mode;
            ch.snrDb = snr;
            const test::Decoded d = Decode(Record(QsoTexts()[1], ch), ConfigFor(ch));
            EXPECT_TRUE(d.squelchOpen);
            // One reading of an estimate averaged over 64 symbols: within 2 dB.
            EXPECT_NEAR(d.snrDb, snr, 2.0);
        }
    }
}

// QPSK at -14 dB (Es/N0 5 dB): the loop seldom holds the carrier, but the
// code still reads most of the text, and the squelch, opening on a steady
// quality estimate that stands above its threshold, lets it through. It used
// to wait for phase lock or a strong estimate and shut out more than half of
// what the decoder reads with the squelch off.
TEST(EnhancedReceiver, SquelchOpensOnAWeakQpskSignalTheLoopSeldomHolds) {
    std::size_t on = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < QsoTexts().size(); ++i) {
        Channel ch;
        ch.mode = Mode::Qpsk;
        ch.snrDb = -14.0;
        ch.seed = 40 + i;
        const test::Recording rec = Record(QsoTexts()[i], ch);
        EnhancedConfig cfg = ConfigFor(ch);
        on += Levenshtein(Decode(rec, cfg).text, QsoTexts()[i]);
        cfg.squelch = false;
        off += Levenshtein(Decode(rec, cfg).text, QsoTexts()[i]);
    }
    EXPECT_LE(2 * on, 3 * off) << on << " errors with the squelch, " << off << " without";
}

// Every character code 0..255, BPSK and inverted QPSK, at 48 kHz.
TEST(EnhancedReceiver, EveryCharacterCodeSurvives) {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        Channel ch;
        ch.mode = mode;
        ch.inverted = mode == Mode::Qpsk;
        ch.sampleRate = 48000;
        ch.snrDb = 0.0;
        const test::Decoded d = Decode(Record(all, ch), ConfigFor(ch));
        EXPECT_EQ(d.text, all) << (mode == Mode::Bpsk ? "BPSK" : "QPSK");
    }
}

// The sound card's clock 1000 ppm off either way.
TEST(EnhancedReceiver, ToleratesSampleClockError) {
    for (const double ppm : {-1000.0, 1000.0}) {
        for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
            Channel ch;
            ch.mode = mode;
            ch.snrDb = -6.0;
            ch.clockPpm = ppm;
            const std::string& text = QsoTexts()[2];
            const test::Decoded d = Decode(Record(text, ch), ConfigFor(ch));
            EXPECT_LE(Levenshtein(d.text, text), 2u) << ppm << " ppm";
        }
    }
}

// Samples fed one at a time or all at once give the same result, and a
// receiver after Reset behaves as a new one.
TEST(EnhancedReceiver, PiecesAndResetDoNotChangeTheResult) {
    Channel ch;
    ch.snrDb = -9.0;
    ch.mode = Mode::Qpsk;
    const auto rec = Record(QsoTexts()[0].substr(0, 60), ch);
    auto run = [&](EnhancedReceiver& rx, std::size_t piece) {
        for (std::size_t i = 0; i < rec.samples.size(); i += piece)
            rx.Execute(rec.samples.data() + i, std::min(piece, rec.samples.size() - i));
        return std::make_pair(rx.Frequency(), rx.SnrDb());
    };
    std::string a, b;
    EnhancedReceiver one(ConfigFor(ch), test::ReceiverAlphabet(),
                         [&a](uint8_t c) { a.push_back(static_cast<char>(c)); });
    EnhancedReceiver whole(ConfigFor(ch), test::ReceiverAlphabet(),
                           [&b](uint8_t c) { b.push_back(static_cast<char>(c)); });
    const auto ra = run(one, 1);
    const auto rb = run(whole, rec.samples.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ra, rb);
    EXPECT_FALSE(a.empty());
    b.clear();
    whole.Reset();
    EXPECT_EQ(run(whole, 4096), rb);
    EXPECT_EQ(a, b);
}

TEST(EnhancedReceiver, RejectsSettingsOutOfRange) {
    EnhancedConfig c;
    c.sampleRate = 500;
    EXPECT_THROW(EnhancedReceiver(c, test::ReceiverAlphabet(), {}), std::invalid_argument);
    c = {};
    c.frequencyHz = 6000; // above half of 11025
    EXPECT_THROW(EnhancedReceiver(c, test::ReceiverAlphabet(), {}), std::invalid_argument);
}

} // namespace
} // namespace vorka::enhanced
