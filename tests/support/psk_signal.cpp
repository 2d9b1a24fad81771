// SPDX-License-Identifier: GPL-3.0-or-later
#include "psk_signal.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>

namespace vorka::testsignal {

namespace {

using Phasor = std::complex<double>;

// Envelope of one symbol: from the old phasor to the new along a raised cosine.
struct SymbolShape {
    // A zero at one end makes a carrier ramp, zeros at both ends make silence.
    Phasor from;
    Phasor to;
};

Phasor QuarterTurns(unsigned q) {
    // Exact table values let opposite phasors cancel to exactly zero, which computed sines and
    // cosines would not. The mask wraps the count, so 5 turns equal 1.
    static const std::array<Phasor, 4> kPhasors = {Phasor{1, 0}, Phasor{0, 1}, Phasor{-1, 0},
                                                   Phasor{0, -1}};
    return kPhasors[q & 3u];
}

} // namespace

Alphabet LoadAlphabet(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open alphabet " + path);
    // Always throws, so the code after a failed check relies on not being reached.
    auto fail = [&](int line, const std::string& what) {
        throw std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
    };
    std::string line;
    if (!std::getline(in, line)) fail(1, "missing header");
    Alphabet alphabet;
    for (int code = 0; code < 256; ++code) {
        const int lineNo = code + 2;
        if (!std::getline(in, line)) fail(lineNo, "missing code");
        // The file is opened in binary mode, so a CRLF ending leaves its '\r' in the line and
        // would fail the digit check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) fail(lineNo, "empty code");
        if (line.find_first_not_of("01") != std::string::npos) fail(lineNo, "not a binary code");
        alphabet[static_cast<std::size_t>(code)] = line;
    }
    return alphabet;
}

std::vector<uint8_t> TextBits(const Alphabet& alphabet, std::string_view text) {
    std::vector<uint8_t> bits;
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xE4 is negative; the cast turns it into index 228.
        for (const char digit : alphabet[static_cast<unsigned char>(ch)])
            bits.push_back(digit == '1' ? 1 : 0);
        bits.push_back(0);
        bits.push_back(0);
    }
    return bits;
}

std::vector<uint8_t> PhaseSteps(Mode mode, bool inverted, std::span<const uint8_t> bits) {
    std::vector<uint8_t> steps;
    steps.reserve(bits.size());
    // Data bits enter complemented, so starting from zero is as if 1 bits had gone before.
    unsigned reg = 0; // bit 0 newest
    for (const uint8_t bit : bits) {
        unsigned step;
        if (mode == Mode::Bpsk) {
            // Two quarter turns are a reversal, so a run of 0 bits reverses the phase at every
            // symbol.
            step = bit ? 0u : 2u;
        } else {
            // The mask keeps the newest five bits. After five 0 bits reg is 31: the parity over
            // 0x17 is 0 and over 0x19 is 1, giving step 2, so a long run of zeros makes reversals
            // just as in BPSK. The first 0 bit from an empty register gives step 3.
            reg = ((reg << 1) | (bit ? 0u : 1u)) & 31u;
            step = (std::popcount(reg & 0x17u) & 1u) + 2u * (std::popcount(reg & 0x19u) & 1u);
            // Swaps 1 and 3 and leaves 0 and 2 alone; the mask turns the 4 that comes from step 0
            // back into 0.
            if (inverted) step = (4u - step) & 3u;
        }
        steps.push_back(static_cast<uint8_t>(step));
    }
    return steps;
}

SignalOptions CleanSignal(Mode mode, bool inverted, double frequencyHz, int sampleRate,
                          double clockPpm) {
    SignalOptions o;
    o.mode = mode;
    o.inverted = inverted;
    o.frequencyHz = frequencyHz;
    o.sampleRate = sampleRate;
    o.clockPpm = clockPpm;
    return o;
}

Signal Generate(const Alphabet& alphabet, std::string_view text, const SignalOptions& options) {
    if (options.sampleRate <= 0) throw std::invalid_argument("sample rate must be positive");
    if (options.preambleSymbols < 0 || options.postambleSymbols < 0 ||
        options.leadSilenceSymbols < 0 || options.tailSilenceSymbols < 0)
        throw std::invalid_argument("symbol counts must not be negative");

    std::vector<uint8_t> bits(static_cast<std::size_t>(options.preambleSymbols), 0);
    const std::vector<uint8_t> textBits = TextBits(alphabet, text);
    bits.insert(bits.end(), textBits.begin(), textBits.end());
    bits.insert(bits.end(), static_cast<std::size_t>(options.postambleSymbols), 0);
    // Preamble, text and postamble are encoded in one call because the QPSK register carries over
    // from one part into the next; encoding them separately would restart it.
    const std::vector<uint8_t> steps = PhaseSteps(options.mode, options.inverted, bits);

    const Phasor off{0, 0};
    std::vector<SymbolShape> symbols(static_cast<std::size_t>(options.leadSilenceSymbols),
                                     SymbolShape{off, off});
    unsigned phase = 0;
    symbols.push_back({off, QuarterTurns(phase)}); // carrier ramps up
    // Taken after the ramp is appended and before the steps are: with the defaults the text starts
    // at symbol 4 + 1 + 64 = 69.
    const std::size_t textFirst =
        symbols.size() + static_cast<std::size_t>(options.preambleSymbols);
    for (const uint8_t step : steps) {
        const Phasor from = QuarterTurns(phase);
        phase = (phase + step) & 3u;
        symbols.push_back({from, QuarterTurns(phase)});
    }
    const std::size_t textLast = textFirst + textBits.size();
    symbols.push_back({QuarterTurns(phase), off}); // and down
    symbols.insert(symbols.end(), static_cast<std::size_t>(options.tailSilenceSymbols),
                   SymbolShape{off, off});

    // Sample n is taken at true time n / trueRate, while the file claims sampleRate.
    const double trueRate = options.sampleRate * (1.0 + options.clockPpm * 1e-6);
    const double duration = static_cast<double>(symbols.size()) * kSymbolSeconds;
    const auto count = static_cast<std::size_t>(std::floor(duration * trueRate));

    // The modulation at time t (before the carrier), for the paths' delays.
    const auto envelope = [&](double t) {
        // The delayed path asks for times before the recording starts, when nothing has been sent
        // yet; converting a negative position to an unsigned index would also be undefined.
        if (t < 0.0) return Phasor{0, 0};
        const double symbolPos = t * kBaudRate;
        // The clamp covers rounding that would put the position one past the last symbol. The list
        // is never empty, since both ramps are always there.
        const auto k = std::min(static_cast<std::size_t>(symbolPos), symbols.size() - 1);
        const double frac = symbolPos - static_cast<double>(k);
        // The weight runs from 0 to 1 and is 0.5 halfway, so a reversal passes through zero
        // amplitude there, while two equal phasors leave the envelope constant.
        const double wNew = 0.5 * (1.0 - std::cos(std::numbers::pi * frac));
        return (1.0 - wNew) * symbols[k].from + wNew * symbols[k].to;
    };
    std::vector<Phasor> first, second;
    if (options.fading) {
        // Fading has its own seed, so it can change without changing the noise. Both taps draw
        // from the same generator in turn, which makes them different.
        std::mt19937_64 rng(options.fading->seed);
        first = FadingTap(count, trueRate, options.fading->spreadHz, rng);
        second = FadingTap(count, trueRate, options.fading->spreadHz, rng);
    }

    Signal out;
    out.samples.resize(count);
    double textPower = 0.0;
    std::size_t textSamples = 0;
    // Starts at the upper limit so that the minimum below settles on the first text sample.
    out.textBegin = count;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / trueRate;
        const double symbolPos = t * kBaudRate;
        const auto k = std::min(static_cast<std::size_t>(symbolPos), symbols.size() - 1);
        const double frac = symbolPos - static_cast<double>(k); // tau / T
        const double wNew = 0.5 * (1.0 - std::cos(std::numbers::pi * frac));
        const Phasor z = (1.0 - wNew) * symbols[k].from + wNew * symbols[k].to;
        // Carrier phase from the fractional cycle count keeps precision over long files.
        const double cycles = options.frequencyHz * t;
        const double carrier = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
        // The real part of the envelope times the rotating carrier.
        double s =
            options.amplitude * (z.real() * std::cos(carrier) - z.imag() * std::sin(carrier));
        if (options.fading) {
            // Each path's tap times the analytic signal as it left that
            // path's delay ago; half the power each.
            const double delay = options.fading->delayMs * 1e-3;
            // The carrier is delayed along with the envelope. At 1000 Hz and 1 ms the shift is one
            // whole cycle and the carriers agree; at 1500 Hz they would be in opposition. Using
            // floor keeps the fraction positive for times before zero too.
            const double late = options.frequencyHz * (t - delay);
            const Phasor c1 = std::polar(1.0, carrier);
            const Phasor c2 = std::polar(1.0, 2.0 * std::numbers::pi * (late - std::floor(late)));
            const Phasor y = first[n] * z * c1 + second[n] * envelope(t - delay) * c2;
            // The text's power is the clean signal's, the fading's mean.
            if (k >= textFirst && k < textLast) {
                out.textBegin = std::min(out.textBegin, n);
                out.textEnd = n + 1;
                textPower += s * s;
                ++textSamples;
            }
            // Each tap has mean power 1, so the two paths together would double the power without
            // this factor.
            out.samples[n] = options.amplitude * std::sqrt(0.5) * y.real();
            continue;
        }
        out.samples[n] = s;
        if (k >= textFirst && k < textLast) {
            out.textBegin = std::min(out.textBegin, n);
            out.textEnd = n + 1;
            textPower += s * s;
            ++textSamples;
        }
    }
    if (textSamples == 0) {
        // No text: refer the SNR to the carrier-on part instead.
        for (std::size_t n = 0; n < count; ++n) {
            const double s = out.samples[n];
            // Leaves out the silence at both ends, which would lower the mean.
            if (s != 0.0) {
                textPower += s * s;
                ++textSamples;
            }
        }
        out.textBegin = out.textEnd = 0;
    }
    // With no samples to average the power is 0, not a division by zero.
    out.signalPower = textSamples ? textPower / static_cast<double>(textSamples) : 0.0;
    out.amplitude = options.amplitude;

    // At 11025 Hz and 0 dB the noise variance is 5512.5 / 2500 = 2.205 times the signal power, and
    // at 10 dB a tenth of that.
    if (options.snrDb) {
        // White noise over 0..fs/2; the part of it inside 2500 Hz gives the SNR.
        double variance = out.signalPower * std::pow(10.0, -*options.snrDb / 10.0) *
                          (options.sampleRate / 2.0) / kNoiseBandwidthHz;
        // At low SNR the wide-band noise is far stronger than the carrier; a
        // clipped recording would be a different channel, so scale it all down.
        const double rms = std::sqrt(out.signalPower + variance);
        if (rms > options.maxNoisyRms) {
            // A signal power of 0.1 with a variance of 0.2205 has an RMS of about 0.566, so g is
            // about 0.44. Amplitudes scale by g and powers by its square, which leaves their ratio
            // alone. This has to happen before the noise is added, as the noise is drawn at the
            // reduced level.
            const double g = options.maxNoisyRms / rms;
            for (double& s : out.samples)
                s *= g;
            out.signalPower *= g * g;
            variance *= g * g;
            out.amplitude *= g;
        }
        out.noiseSigma = std::sqrt(variance);
        // The same seed gives the same noise with the same standard library.
        std::mt19937_64 rng(options.seed);
        std::normal_distribution<double> noise(0.0, out.noiseSigma);
        for (double& s : out.samples)
            s += noise(rng);
    }
    return out;
}

std::vector<std::complex<double>> FadingTap(std::size_t n, double rate, double spreadHz,
                                            std::mt19937_64& rng) {
    // The spread is two-sided, twice the standard deviation, hence the half. Draws may be
    // negative, which turns a tone the other way.
    std::normal_distribution<double> doppler(0.0, spreadHz / 2.0);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    std::vector<Phasor> phasor(kFadingTones), step(kFadingTones);
    for (int i = 0; i < kFadingTones; ++i) {
        // With 64 tones each has amplitude 1/8 and power 1/64, so their powers add up to 1.
        phasor[static_cast<std::size_t>(i)] = std::polar(1.0 / std::sqrt(kFadingTones), turn(rng));
        step[static_cast<std::size_t>(i)] =
            std::polar(1.0, 2.0 * std::numbers::pi * doppler(rng) / rate);
    }
    std::vector<Phasor> g(n);
    for (std::size_t j = 0; j < n; ++j) {
        Phasor sum{0, 0};
        for (int i = 0; i < kFadingTones; ++i) {
            auto& p = phasor[static_cast<std::size_t>(i)];
            sum += p;
            // Rotating by a constant factor saves a sine and cosine per tone and sample. It
            // follows the addition, so g[0] is made of the starting phases.
            p *= step[static_cast<std::size_t>(i)];
        }
        g[j] = sum;
    }
    return g;
}

std::vector<int16_t> ToPcm16(std::span<const double> samples) {
    std::vector<int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](double s) {
        // Clamping must come before the cast, since converting an out-of-range double to int16_t
        // is undefined. 1.0 becomes 32768 and is held at 32767, while -1.0 fits exactly as -32768.
        const double v = std::clamp(std::nearbyint(s * 32768.0), -32768.0, 32767.0);
        return static_cast<int16_t>(v);
    });
    return pcm;
}

void WriteWav(const std::string& path, std::span<const double> samples, int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const std::vector<int16_t> pcm = ToPcm16(samples);
    const auto written = sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // Closing can fail as well, so its result counts. It is done before the check so that the
    // handle is released even when the function throws.
    const int closeError = sf_close(file);
    if (written != static_cast<sf_count_t>(pcm.size()) || closeError != 0)
        throw std::runtime_error("short write to " + path);
}

} // namespace vorka::testsignal
