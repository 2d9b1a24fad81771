// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency acquisition of the enhanced receiver where it is hard: a wanted
// signal with a stronger neighbour 50 Hz away (beside the receive chain on the
// same recording), and a signal that begins after a long wait on noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/band/receiver_channel.h"
#include "enhanced_run.h"

namespace vorka::enhanced {
namespace {

using testsignal::Mode;

struct NeighbourChannel {
    Mode mode = Mode::Bpsk;
    double frequencyHz = 1000.0;
    double neighbourOffsetHz = 50.0; // neighbour's carrier minus the wanted one's
    double neighbourDb = 10.0;       // neighbour's power above the wanted signal's
    double snrDb = 0.0;              // wanted signal's, noise in 2500 Hz
    uint64_t seed = 1;
};

constexpr int kRate = 8000;

// The wanted signal and its neighbour from the reference generator, the
// neighbour sending other text for longer, so it is on for all of the wanted
// one; white noise over both, its level set by the wanted signal's power as
// vorka-channel sets it.
test::Recording NeighbourRecording(const std::string& text, const NeighbourChannel& c) {
    testsignal::SignalOptions o;
    o.mode = c.mode;
    o.sampleRate = kRate;
    o.frequencyHz = c.frequencyHz;
    o.amplitude = 0.5 * std::pow(10.0, -(c.neighbourDb + 1.0) / 20.0);
    o.seed = c.seed;
    const testsignal::Signal wanted = testsignal::Generate(test::GeneratorAlphabet(), text, o);
    o.frequencyHz = c.frequencyHz + c.neighbourOffsetHz;
    o.amplitude *= std::pow(10.0, c.neighbourDb / 20.0);
    const std::string other = test::QsoTexts()[1] + " " + test::QsoTexts()[2];
    const testsignal::Signal neighbour = testsignal::Generate(test::GeneratorAlphabet(), other, o);
    std::vector<double> mix(std::max(wanted.samples.size(), neighbour.samples.size()), 0.0);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        if (i < wanted.samples.size()) mix[i] += wanted.samples[i];
        if (i < neighbour.samples.size()) mix[i] += neighbour.samples[i];
    }
    const double sigma = std::sqrt(wanted.signalPower * std::pow(10.0, -c.snrDb / 10.0) *
                                   (kRate / 2.0) / testsignal::kNoiseBandwidthHz);
    std::mt19937_64 rng(c.seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (double& x : mix)
        x += noise(rng);
    return {testsignal::ToPcm16(mix), wanted.textEnd};
}

struct Reading {
    std::string text;
    double frequencyHz = 0.0; // where the receiver is when the text has been sent
};

// The receive chain, AFC on and squelch automatic, as the band decoder runs it.
Reading ChainReading(const test::Recording& rec, Mode mode, double startHz) {
    auto rx = band::ReceiverChannelFactory(
        kRate, mode == Mode::Bpsk ? band::SignalMode::Bpsk : band::SignalMode::Qpsk,
        test::ReceiverAlphabet())();
    rx->Start(startHz);
    Reading r;
    constexpr std::size_t kPiece = 400;
    bool noted = false;
    for (std::size_t pos = 0; pos < rec.samples.size(); pos += kPiece) {
        rx->Feed(rec.samples.data() + pos, std::min(kPiece, rec.samples.size() - pos));
        if (!noted && pos + kPiece >= rec.textEnd) {
            r.frequencyHz = rx->Frequency();
            noted = true;
        }
    }
    rx->TakeText(r.text);
    return r;
}

Reading EnhancedReading(const test::Recording& rec, Mode mode, double startHz) {
    EnhancedConfig cfg;
    cfg.sampleRate = kRate;
    cfg.mode = mode == Mode::Bpsk ? Modulation::Bpsk : Modulation::Qpsk;
    cfg.frequencyHz = startHz;
    const test::Decoded d = test::Decode(rec, cfg);
    return {d.text, d.frequencyHz};
}

// Neighbour 10 and 20 dB stronger, above and below, BPSK and QPSK. Started on
// the signal, the enhanced receiver reads the text with no more errors than
// the chain and ends within 1 Hz of the carrier; started 8 Hz to either side
// it is never carried onto the neighbour (printed; held to the chain's figure
// for BPSK beside the 20 dB neighbour, below).
TEST(EnhancedNeighbour, StaysOnTheSignalBesideAStrongerOne) {
    const std::string& text = test::QsoTexts()[0];
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const double db : {10.0, 20.0}) {
            for (const double side : {-50.0, 50.0}) {
                NeighbourChannel c;
                c.mode = mode;
                c.neighbourDb = db;
                c.neighbourOffsetHz = side;
                c.seed = static_cast<uint64_t>(300 + db + side);
                const test::Recording rec = NeighbourRecording(text, c);
                for (const double start : {0.0, -8.0, 8.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << ", neighbour " << side
                                 << " Hz, " << db << " dB stronger, start " << start << " Hz");
                    const double startHz = c.frequencyHz + start;
                    const Reading chain = ChainReading(rec, mode, startHz);
                    const Reading enhanced = EnhancedReading(rec, mode, startHz);
                    const std::size_t chainErrors = test::Levenshtein(chain.text, text);
                    const std::size_t errors = test::Levenshtein(enhanced.text, text);
                    std::printf("%s neighbour %+3.0f Hz %2.0f dB start %+2.0f: chain %3zu errors "
                                "at %7.2f Hz, enhanced %3zu at %7.2f Hz\n",
                                mode == Mode::Bpsk ? "BPSK" : "QPSK", side, db, start, chainErrors,
                                chain.frequencyHz, errors, enhanced.frequencyHz);
                    EXPECT_GT(std::abs(enhanced.frequencyHz - (c.frequencyHz + side)), 15.0);
                    // Tuned 8 Hz off beside a neighbour 20 dB stronger, the
                    // BPSK discriminator reads the neighbour; the line search
                    // finds the signal (the first second or two of text is
                    // lost meanwhile, where the chain reads garbage).
                    if (start == 0.0 || (mode == Mode::Bpsk && db == 20.0)) {
                        EXPECT_LE(errors, chainErrors) << enhanced.text;
                        EXPECT_NEAR(enhanced.frequencyHz, c.frequencyHz, 1.0);
                    }
                }
            }
        }
    }
}

// A 3 dB signal at 1000 Hz after leadSymbols of noise alone, and the
// receiver's configuration tuned to it.
struct SignalAfterNoise {
    SignalAfterNoise(Mode mode, uint64_t seed, int leadSymbols) {
        testsignal::SignalOptions o;
        o.mode = mode;
        o.sampleRate = kRate;
        o.frequencyHz = 1000.0;
        o.snrDb = 3.0;
        o.seed = seed;
        o.leadSilenceSymbols = leadSymbols;
        signal = testsignal::Generate(test::GeneratorAlphabet(), test::QsoTexts()[1], o);
        pcm = testsignal::ToPcm16(signal.samples);
        config.sampleRate = kRate;
        config.mode = mode == Mode::Bpsk ? Modulation::Bpsk : Modulation::Qpsk;
        config.frequencyHz = o.frequencyHz;
    }
    testsignal::Signal signal;
    std::vector<int16_t> pcm;
    EnhancedConfig config;
};

// Started on a frequency where nothing is sent yet, as the band decoder and an
// operator waiting for a call do: seconds of noise, then a signal on that
// frequency. The loop, unlocked on the noise, must not keep a frequency it
// wandered to: at the end of the text the receiver holds the carrier, locked.
TEST(EnhancedAcquisition, LocksOnASignalAfterALongWaitOnNoise) {
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " seed " << seed);
            const SignalAfterNoise in(mode, seed, 400); // 12.8 s of noise alone
            const testsignal::Signal& sig = in.signal;
            const std::vector<int16_t>& pcm = in.pcm;
            EnhancedReceiver rx(in.config, test::ReceiverAlphabet(), nullptr);
            rx.Execute(pcm.data(), sig.textEnd);
            EXPECT_TRUE(rx.PhaseLocked());
            EXPECT_NEAR(rx.Frequency(), in.config.frequencyHz, 1.0);
        }
    }
}

// The same wait, shorter, as the band decoder has it (it starts a receiver on
// the seconds of band before a signal was found): the squelch opens soon after
// a strong signal on the receiver's frequency begins, and not on the noise
// before it. Loop and mixer, idle on the noise, meet the signal where they
// were tuned.
TEST(EnhancedAcquisition, OpensSoonOnASignalAfterNoise) {
    double sum = 0.0;
    int count = 0;
    for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message()
                         << (mode == Mode::Bpsk ? "BPSK" : "QPSK") << " seed " << seed);
            const SignalAfterNoise in(mode, seed, 100); // 3.2 s of noise alone
            const std::vector<int16_t>& pcm = in.pcm;
            EnhancedReceiver rx(in.config, test::ReceiverAlphabet(), nullptr);
            const std::size_t start = 100 * kRate * 32 / 1000;
            std::optional<std::size_t> opened;
            for (std::size_t pos = 0; pos < pcm.size() && !opened; pos += 256) {
                rx.Execute(pcm.data() + pos, std::min<std::size_t>(256, pcm.size() - pos));
                if (rx.SquelchOpen()) opened = pos + 256;
            }
            ASSERT_TRUE(opened);
            EXPECT_GT(*opened, start);
            const double late = (static_cast<double>(*opened) - static_cast<double>(start)) / kRate;
            EXPECT_LT(late, 3.0);
            sum += late;
            ++count;
        }
    }
    // Before the receiver held still on noise and opened on a locked strong
    // signal without waiting for the steady estimate: 2.5 s on average.
    EXPECT_LT(sum / count, 2.0);
}

} // namespace
} // namespace vorka::enhanced
