// SPDX-License-Identifier: GPL-3.0-or-later
#include "enhanced_run.h"
#include "tests/e2e/decode_run.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

namespace vorka::enhanced::test {

// Turns a text and a channel description into PCM samples and plays them through the enhanced
// receiver to see what comes out. Record generates the signal and adds any drift and noise,
// ConfigFor derives matching receiver settings, and Decode feeds the samples in and collects text
// and receiver state. Sender and receiver each load their own form of the same alphabet file,
// once, on first use.
const Varicode& ReceiverAlphabet() {
    static const Varicode v = [] {
        Varicode a;
        if (!a.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)))
            throw std::runtime_error("cannot load " VORKA_ALPHABET_TXT);
        return a;
    }();
    return v;
}

const testsignal::Alphabet& GeneratorAlphabet() {
    static const auto a = testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    return a;
}

namespace {

// Moves a clean real signal along a frequency ramp: analytic signal through a
// windowed Hilbert filter, then a complex rotation by the ramp's phase.
std::vector<double> Drift(const std::vector<double>& s, double rate, double hzPerS) {
    constexpr int kHalf = 160;
    std::vector<double> h(2 * kHalf + 1, 0.0);
    for (int k = -kHalf; k <= kHalf; ++k) {
        // The ideal Hilbert response is zero at even taps; skipping them also avoids dividing by
        // zero at k = 0.
        if (k % 2 == 0) continue;
        const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * k / (kHalf + 1));
        h[static_cast<std::size_t>(k + kHalf)] = 2.0 / (std::numbers::pi * k) * w;
    }
    std::vector<double> out(s.size());
    const auto n = static_cast<long>(s.size());
    for (long i = 0; i < n; ++i) {
        double q = 0.0;
        for (int k = -kHalf; k <= kHalf; ++k) {
            // The filter is centred on i, so q lines up with s[i] without delay. Samples beyond
            // either end count as zero, which makes the first and last 160 outputs less exact.
            const long j = i - k;
            if (j >= 0 && j < n)
                q += h[static_cast<std::size_t>(k + kHalf)] * s[static_cast<std::size_t>(j)];
        }
        const double t = static_cast<double>(i) / rate;
        // Phase is the integral of the offset hzPerS * t, hence the half: at 0.1 Hz/s, 60 s gives
        // 180 cycles while the offset has reached 6 Hz.
        const double cycles = 0.5 * hzPerS * t * t;
        const double phi = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
        // Real part of (s + jq) * exp(j phi), which shifts the signal up for a positive rate
        // without leaving a mirror image.
        out[static_cast<std::size_t>(i)] =
            s[static_cast<std::size_t>(i)] * std::cos(phi) - q * std::sin(phi);
    }
    return out;
}

} // namespace

Recording Record(std::string_view text, const Channel& channel) {
    testsignal::SignalOptions o;
    o.mode = channel.mode;
    o.inverted = channel.inverted;
    o.frequencyHz = channel.frequencyHz;
    o.sampleRate = channel.sampleRate;
    o.clockPpm = channel.clockPpm;
    o.seed = channel.seed;
    o.preambleSymbols = channel.preambleSymbols;
    // With a drift, noise waits until after the ramp, so that only the signal is moved.
    if (channel.snrDb < 90.0 && channel.driftHzPerS == 0.0) o.snrDb = channel.snrDb;
    testsignal::Signal sig = testsignal::Generate(GeneratorAlphabet(), text, o);
    if (channel.driftHzPerS != 0.0) {
        sig.samples = Drift(sig.samples, channel.sampleRate, channel.driftHzPerS);
        if (channel.snrDb < 90.0) {
            // Same noise definition as the generator: white, SNR in 2500 Hz.
            const double sigma =
                std::sqrt(sig.signalPower * std::pow(10.0, -channel.snrDb / 10.0) *
                          (channel.sampleRate / 2.0) / testsignal::kNoiseBandwidthHz);
            std::mt19937_64 rng(channel.seed);
            std::normal_distribution<double> noise(0.0, sigma);
            for (double& x : sig.samples)
                x += noise(rng);
        }
    }
    // textEnd still holds after a drift, because Drift keeps the sample count and alignment.
    return {testsignal::ToPcm16(sig.samples), sig.textEnd};
}

EnhancedConfig ConfigFor(const Channel& channel) {
    EnhancedConfig c;
    c.sampleRate = channel.sampleRate;
    c.mode = channel.mode == testsignal::Mode::Bpsk ? Modulation::Bpsk : Modulation::Qpsk;
    c.invertedQpsk = channel.inverted;
    // Only the starting carrier is passed on; the receiver has to follow any drift itself.
    c.frequencyHz = channel.frequencyHz;
    return c;
}

Decoded Decode(const Recording& recording, const EnhancedConfig& config) {
    const std::vector<int16_t>& samples = recording.samples;
    Decoded d;
    EnhancedReceiver rx(config, ReceiverAlphabet(),
                        [&d](uint8_t c) { d.text.push_back(static_cast<char>(c)); });
    // Uneven pieces, as a sound card would hand them over.
    std::size_t pos = 0;
    // Pieces alternate between 300 and 517 samples, the last one cut to fit: 1000 samples go in as
    // 300, 517 and 183.
    std::size_t piece = 300;
    bool noted = false;
    while (pos < samples.size()) {
        const std::size_t n = std::min(piece, samples.size() - pos);
        rx.Execute(samples.data() + pos, n);
        pos += n;
        piece = piece == 300 ? 517 : 300;
        // Taken once, after the first piece that reaches textEnd, so up to 516 samples late. If
        // textEnd lies beyond the samples, these fields keep their defaults.
        if (!noted && pos >= recording.textEnd) {
            d.snrDb = rx.SnrDb();
            d.squelchOpen = rx.SquelchOpen();
            d.frequencyHz = rx.Frequency();
            noted = true;
        }
    }
    // Unlike the snapshot above, this count also covers whatever follows the text.
    d.erasures = rx.Erasures();
    return d;
}

std::size_t Levenshtein(std::string_view a, std::string_view b) {
    return e2e::Levenshtein(a, b);
}

const std::vector<std::string>& QsoTexts() {
    static const std::vector<std::string> texts = {
        "CQ CQ de the lake station, good morning to all on the band. Conditions are fair "
        "today with a little fading on the long path. Rig is a small transceiver at 20 W "
        "into an end-fed wire, 15 m long, up 8 m in an old pine tree. Please call, k.",
        "Thanks for the call, your signal is 579 with some QSB. Name is Mari, QTH is a "
        "village near the coast, grid KP20. The weather is grey and windy, +4 C, with rain "
        "expected later tonight. How copy? Back to you.",
        "Fine copy here, all 100%. I run the computer with a simple sound card interface "
        "and a serial line for PTT. This is my first season on the digital modes and I "
        "enjoy the quiet keyboard contacts a lot. 73 and hope to meet again soon, sk.",
    };
    return texts;
}

} // namespace vorka::enhanced::test
