// SPDX-License-Identifier: GPL-3.0-or-later
// Floating-point reference transmitter for tests: Varicode text to a 31.25-baud
// BPSK or QPSK recording. It shares no code with the receive chain, so what the
// chain decodes from it checks the chain against an independent model.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::testsignal {

inline constexpr double kBaudRate = 31.25;
inline constexpr double kSymbolSeconds = 1.0 / kBaudRate;
// Bandwidth the SNR figure refers to.
inline constexpr double kNoiseBandwidthHz = 2500.0;

enum class Mode { Bpsk, Qpsk };

// Code of each character code 0..255 as '0'/'1' digits, the digit sent first leftmost.
using Alphabet = std::array<std::string, 256>;

// Reads alphabet.txt: a header line, then one code per line for codes 0..255.
// Throws std::runtime_error naming the file and line on any problem.
Alphabet LoadAlphabet(const std::string& path);

// Each character's code digits, then the two 0 bits that end a character.
std::vector<uint8_t> TextBits(const Alphabet& alphabet, std::string_view text);

// Phase step per data bit, in quarter turns (0..3).
// BPSK: 1 keeps the phase, 0 reverses it. QPSK: rate-1/2 K=5 convolutional
// code (taps 0x17 and 0x19) over the complemented data bits; inverted QPSK
// mirrors the steps (the other sideband).
std::vector<uint8_t> PhaseSteps(Mode mode, bool inverted, std::span<const uint8_t> bits);

// Two-path HF fading (Watterson): each path a complex Gaussian tap with a
// Gaussian Doppler spectrum of two-sided spread spreadHz (twice its standard
// deviation), equal mean power (their sum 1), the second delayedMs later.
// The taps are sums of kFadingTones rotating phasors, each of a frequency
// drawn from that Gaussian and a random phase (near Gaussian by the central
// limit theorem). The SNR refers to the mean power, the clean signal's.
struct FadingOptions {
    double spreadHz = 0.5;
    double delayMs = 1.0;
    uint64_t seed = 1;
};
inline constexpr int kFadingTones = 64;

// One path's tap at n instants spaced 1 / rate: mean power 1.
std::vector<std::complex<double>> FadingTap(std::size_t n, double rate, double spreadHz,
                                            std::mt19937_64& rng);

struct SignalOptions {
    Mode mode = Mode::Bpsk;
    bool inverted = false;
    double frequencyHz = 1000.0;
    int sampleRate = 11025;      // rate written in the file
    double clockPpm = 0.0;       // the card really samples at sampleRate * (1 + ppm * 1e-6)
    std::optional<double> snrDb; // noise in 2500 Hz; none = clean
    uint64_t seed = 1;
    int preambleSymbols = 64;  // reversals before the text
    int postambleSymbols = 64; // reversals after it
    double amplitude = 0.5;    // carrier peak, fraction of full scale
    // With noise, signal and noise are scaled down together (SNR unchanged) so
    // that the RMS stays at or below this: 4 sigma of headroom, clipping rare.
    double maxNoisyRms = 0.25;
    std::optional<FadingOptions> fading; // none = a steady path
    int leadSilenceSymbols = 4;
    int tailSilenceSymbols = 4;
};

struct Signal {
    std::vector<double> samples; // full scale is +-1
    double signalPower = 0.0;    // mean clean power over the text symbols
    double noiseSigma = 0.0;     // standard deviation of the added noise
    double amplitude = 0.0;      // carrier peak as written (after any headroom scaling)
    // Sample range [textBegin, textEnd) covering the text symbols.
    std::size_t textBegin = 0;
    std::size_t textEnd = 0;
};

// A clean signal on frequencyHz, written at sampleRate by a sound card whose
// clock is clockPpm off; everything else as the defaults.
SignalOptions CleanSignal(Mode mode, bool inverted, double frequencyHz, int sampleRate,
                          double clockPpm);

Signal Generate(const Alphabet& alphabet, std::string_view text, const SignalOptions& options);

// Rounded and clipped to 16 bits (1.0 -> 32768, saturating at 32767).
std::vector<int16_t> ToPcm16(std::span<const double> samples);

// Mono 16-bit PCM WAV. Throws std::runtime_error on failure.
void WriteWav(const std::string& path, std::span<const double> samples, int sampleRate);

} // namespace vorka::testsignal
