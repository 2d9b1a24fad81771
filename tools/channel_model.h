// SPDX-License-Identifier: GPL-3.0-or-later
// What vorka-channel does to a signal: the impairments a radio path and a
// sound card add, each its own step, on samples at a known rate. Samples are
// in 16-bit units (full scale 32768) as floats.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vorka::channel {

// Length of the blocks the signal power is measured in, and how far below
// the strongest block a block may be and still count as signal.
inline constexpr double kPowerBlockSeconds = 0.020;
inline constexpr double kActiveBelowStrongestDb = 30.0;

// The mean power of the signal where it is present: the mean over the
// 20 ms blocks whose power is within 30 dB of the strongest block, so that
// silence before, between or after transmissions does not count. 0 for a
// silent input.
double ActivePower(const std::vector<float>& x, double rate);

// Moves every frequency of a real passband signal up by offsetHz, plus
// driftHzPerS times the time from the first sample (negative: down).
// The analytic signal comes from a windowed FIR Hilbert transformer of
// kHilbertHalfLength taps a side, so frequencies within about
// 3 * rate / kHilbertHalfLength Hz of 0 and of half the rate are not moved
// cleanly. Same length as x, no delay.
inline constexpr int kHilbertHalfLength = 255;
std::vector<float> ShiftFrequency(const std::vector<float>& x, double rate, double offsetHz,
                                  double driftHzPerS);

// Two-path fading of an HF ionospheric path (the Watterson model): each path
// a complex Gaussian tap whose Doppler spectrum is a Gaussian of two-sided
// spread spreadHz (twice its standard deviation), both of equal mean power
// (their sum 1), the second delayed by delayMs. It works on the analytic
// signal of x (the Hilbert transformer of ShiftFrequency) and keeps its real
// part. The delay is taken to the nearest sample. Same length as x; the taps
// come from seed alone.
struct FadingPreset {
    const char* name;
    double spreadHz;
    double delayMs;
};
// The ITU-R HF channel's usual conditions.
inline constexpr FadingPreset kFadingPresets[] = {
    {"good", 0.1, 0.5}, {"moderate", 0.5, 1.0}, {"poor", 1.0, 2.0}, {"flutter", 10.0, 0.5}};
inline constexpr double kMinSpreadHz = 0.01;
inline constexpr double kMaxSpreadHz = 50.0;
inline constexpr double kMaxDelayMs = 20.0;
std::vector<float> Fading(const std::vector<float>& x, double rate, double spreadHz, double delayMs,
                          uint64_t seed);

class Gaussian;
// One path's tap at each of n samples at rate: a complex Gaussian process of
// mean power 1 and Gaussian Doppler spectrum of two-sided spread spreadHz.
std::vector<std::complex<double>> FadingTap(std::size_t n, double rate, double spreadHz,
                                            Gaussian& gauss);

// What a sound card whose clock runs ppm parts per million fast (negative:
// slow) records of x: x resampled by (1 + ppm * 1e-6) with a windowed-sinc
// interpolator, so N samples become about N * (1 + ppm * 1e-6).
inline constexpr double kMaxPpm = 10000.0;
std::vector<float> ClockError(const std::vector<float>& x, double ppm);

// Standard normal numbers from a seed, the same with every standard library:
// std::mt19937_64's sequence is fixed by the standard (its distributions are
// not), turned into normal numbers here by Box-Muller.
class Gaussian {
  public:
    explicit Gaussian(uint64_t seed) : bits_(seed) {}
    double Next();

  private:
    std::mt19937_64 bits_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
};

// Adds white Gaussian noise over 0 .. rate/2 of which the part in bandwidthHz
// has power signalPower / 10^(snrDb / 10). Signal and noise are first scaled
// down together (the SNR unchanged) where needed so that the RMS of the sum,
// where the signal is on, is at most maxRms: headroom that keeps saturation
// rare. The scale applied.
inline constexpr double kMaxNoisyRms = 32768.0 / 8.0;
double AddNoise(std::vector<float>& x, double rate, double signalPower, double snrDb,
                double bandwidthHz, uint64_t seed, double maxRms = kMaxNoisyRms);

// Rounded to 16 bits, saturating at -32768 and 32767; how many samples saturated.
std::size_t ToSamples(const std::vector<float>& x, std::vector<int16_t>& out);

} // namespace vorka::channel
