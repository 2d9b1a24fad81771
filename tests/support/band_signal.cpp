// SPDX-License-Identifier: GPL-3.0-or-later
#include "band_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace vorka::testsignal {

namespace {

// Builds the samples of a whole test band together with the true parameters of what is in it.
// Frequencies and levels are drawn first, because the noise level that gives the requested RMS
// depends on all of them; then the signals, the steady carriers and the noise are added into one
// buffer. Each signal comes from Generate at a fixed frequency, is taken apart into its envelope
// and mixed again onto its own drifting carrier. One generator seeded from the options supplies
// the draws made here, so adding, removing or reordering a draw changes everything after it.
const char* const kPrefixes[] = {"G", "M", "2E", "DL", "DK", "F",  "EA", "I",  "OH", "SP",
                                 "K", "W", "N",  "VE", "JA", "VK", "ZL", "9A", "HB", "3DA"};
const char* const kWords[] = {
    "name", "is",   "qth",   "near", "the",  "rig",  "runs", "watts", "into",    "a",   "dipole",
    "wx",   "here", "sunny", "cold", "and",  "tnx",  "for",  "call",  "rst",     "599", "hw",
    "cpy",  "73",   "es",    "good", "luck", "band", "open", "today", "antenna", "at",  "10m"};

std::string RandomCall(std::mt19937_64& rng) {
    // Both bounds are inclusive, hence the minus one. A result is a prefix, one digit and one to
    // three letters, such as "DL4AB".
    std::uniform_int_distribution<std::size_t> prefix(0, std::size(kPrefixes) - 1);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> letters(1, 3);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string call = kPrefixes[prefix(rng)];
    call += static_cast<char>('0' + digit(rng));
    const int n = letters(rng);
    for (int i = 0; i < n; ++i)
        call += static_cast<char>('A' + letter(rng));
    return call;
}

// Symbols a text takes: its bits (one symbol each).
double TextSeconds(const Alphabet& alphabet, const std::string& text) {
    // A character with a 3-digit code takes 5 symbols with its two closing zeros, which is 0.16 s.
    return static_cast<double>(TextBits(alphabet, text).size()) * kSymbolSeconds;
}

} // namespace

Band GenerateBand(const Alphabet& alphabet, const BandOptions& o) {
    // The negated comparison also rejects a NaN length, which a plain "<= 0" would let through.
    if (o.signals < 0 || o.sampleRate <= 0 || !(o.seconds > 0.0) || o.maxHz < o.minHz)
        throw std::invalid_argument("band: bad options");
    std::mt19937_64 rng(o.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double fs = o.sampleRate;
    const auto total = static_cast<std::size_t>(std::llround(o.seconds * fs));

    Band band;
    // Frequencies: uniform, redrawn until they keep their distance.
    std::vector<double> freqs = o.frequenciesHz;
    // Given frequencies set the count themselves, and the drawing loop below then does not run.
    const int count = freqs.empty() ? o.signals : static_cast<int>(freqs.size());
    for (int tries = 0; static_cast<int>(freqs.size()) < count; ++tries) {
        // The limit is on draws for the whole band, not per signal, so a range too narrow for the
        // spacing ends in an exception instead of an endless loop.
        if (tries > 100000) throw std::invalid_argument("band: cannot space the signals");
        const double f = o.minHz + (o.maxHz - o.minHz) * unit(rng);
        if (std::all_of(freqs.begin(), freqs.end(),
                        [&](double g) { return std::fabs(f - g) >= o.minSpacingHz; }))
            freqs.push_back(f);
    }

    // Noise in 2500 Hz is noiseSigma^2 * 2500 / (fs / 2); levels follow from it.
    const double noiseShare = kNoiseBandwidthHz / (fs / 2.0);
    std::vector<double> snrs(freqs.size());
    // The 1 is the noise itself. At 11025 Hz noiseShare is about 0.4535, so a single 10 dB signal
    // adds 4.535 and the total is 5.535; an RMS of 0.2 then needs a noiseSigma of about 0.085.
    double relative = 1.0; // total power over noiseSigma^2
    for (double& snr : snrs) {
        snr = o.minSnrDb + (o.maxSnrDb - o.minSnrDb) * unit(rng);
        relative += std::pow(10.0, snr / 10.0) * noiseShare;
    }
    for (const auto& [hz, snr] : o.carriers)
        relative += std::pow(10.0, snr / 10.0) * noiseShare;
    band.noiseSigma = o.rms / std::sqrt(relative);
    const double noisePower2500 = band.noiseSigma * band.noiseSigma * noiseShare;
    band.samples.assign(total, 0.0);

    for (std::size_t i = 0; i < freqs.size(); ++i) {
        BandSignal truth;
        truth.frequencyHz = freqs[i];
        truth.snrDb = snrs[i];
        truth.driftHzPerSecond = o.maxDriftHzPerSecond * (2.0 * unit(rng) - 1.0);
        // The random start is drawn even when a fixed one replaces it, which keeps the later draws
        // the same either way.
        double place = o.maxStartSeconds * unit(rng);
        if (i < o.startsSeconds.size()) place = o.startsSeconds[i];
        // With a value of 4, signals 3, 7, 11 and so on go without a call. The first test also
        // keeps the remainder from being taken by zero.
        const bool withCall = o.withoutCallEvery <= 0 ||
                              static_cast<int>(i % static_cast<std::size_t>(o.withoutCallEvery)) !=
                                  o.withoutCallEvery - 1;
        std::string text;
        if (withCall) {
            truth.call = RandomCall(rng);
            text = "cq cq de " + truth.call + " " + truth.call + " pse k\r";
        }
        // Whole words up to a random length that still ends before the band does.
        const double lead = 4 + 1 + 64; // silence, ramp and preamble symbols
        // After the 69 lead symbols come 64 of postamble, one ramp, 4 of silence and 8 spare: 146
        // symbols or 4.672 s. The counts repeat the SignalOptions defaults and must change with
        // them.
        const double room = o.seconds - place - (lead + 64 + 1 + 4 + 8) * kSymbolSeconds;
        const double wanted =
            std::min(room, o.minTextSeconds + (o.maxTextSeconds - o.minTextSeconds) * unit(rng));
        std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
        while (true) {
            const std::string next = text + kWords[word(rng)] + " ";
            if (TextSeconds(alphabet, next) > wanted) break;
            text = next;
        }
        // Such a signal gets no entry in band.signals, so there can be fewer entries than
        // frequencies.
        if (text.empty()) continue; // no room left in the band
        truth.text = text;

        // The reference transmitter at a quarter of the sample rate gives the
        // complex envelope exactly: its samples are I, -Q, -I, Q in turn.
        SignalOptions so;
        so.mode = o.mode;
        so.sampleRate = o.sampleRate;
        so.frequencyHz = fs / 4.0;
        const Signal s = Generate(alphabet, text, so);
        const std::size_t n = s.samples.size();
        std::vector<double> I(n, 0.0);
        std::vector<double> Q(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            const double v = s.samples[k] / s.amplitude;
            switch (k % 4) {
            case 0:
                I[k] = v;
                break;
            case 1:
                Q[k] = -v;
                break;
            case 2:
                I[k] = -v;
                break;
            default:
                Q[k] = v;
                break;
            }
        }
        // The other component halfway between its neighbours: the envelope
        // moves at 31 Hz, so the error is below -80 dB.
        for (std::size_t k = 0; k < n; ++k) {
            std::vector<double>& missing = k % 2 == 0 ? Q : I;
            const double before = k > 0 ? missing[k - 1] : 0.0;
            const double after = k + 1 < n ? missing[k + 1] : 0.0;
            missing[k] = 0.5 * (before + after);
        }

        // The envelope was divided by the amplitude, so its power must be divided by the square.
        // The gain then brings the signal to its SNR over the noise power in 2500 Hz.
        const double power = s.signalPower / (s.amplitude * s.amplitude);
        const double gain = std::sqrt(std::pow(10.0, truth.snrDb / 10.0) * noisePower2500 / power);
        const auto offset = static_cast<std::size_t>(std::llround(place * fs));
        // Whatever would fall beyond the end of the band is cut off.
        for (std::size_t k = 0; k < n && offset + k < total; ++k) {
            const double t = static_cast<double>(k) / fs;
            // The phase is the integral of a linearly moving frequency, hence the half: 0.05 Hz/s
            // over 30 s ends 1.5 Hz higher but adds only 22.5 cycles.
            const double cycles = truth.frequencyHz * t + 0.5 * truth.driftHzPerSecond * t * t;
            const double ph = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
            band.samples[offset + k] += gain * (I[k] * std::cos(ph) - Q[k] * std::sin(ph));
        }
        // The truth times mean carrier on and off, so the silence Generate puts around the signal
        // is taken out: 4 symbols, 0.128 s, at each end.
        truth.startSeconds = place + so.leadSilenceSymbols * kSymbolSeconds;
        truth.endSeconds = (static_cast<double>(offset) + static_cast<double>(n)) / fs -
                           so.tailSilenceSymbols * kSymbolSeconds;
        truth.textStartSeconds = (static_cast<double>(offset + s.textBegin)) / fs;
        truth.textEndSeconds = (static_cast<double>(offset + s.textEnd)) / fs;
        band.signals.push_back(truth);
    }

    for (const auto& [hz, snr] : o.carriers) {
        // A cosine of peak a has mean power a * a / 2, which is where the factor 2 comes from.
        const double a = std::sqrt(2.0 * std::pow(10.0, snr / 10.0) * noisePower2500);
        const double phase0 = 2.0 * std::numbers::pi * unit(rng);
        for (std::size_t k = 0; k < total; ++k) {
            const double cycles = hz * static_cast<double>(k) / fs;
            band.samples[k] +=
                a * std::cos(2.0 * std::numbers::pi * (cycles - std::floor(cycles)) + phase0);
        }
    }

    std::normal_distribution<double> noise(0.0, band.noiseSigma);
    for (double& v : band.samples)
        v += noise(rng);
    return band;
}

} // namespace vorka::testsignal
