// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorka::channel {

namespace {

// Puts a float signal through a simulated radio path: a frequency offset and drift, two fading
// paths, a sample clock error, and Gaussian noise at a chosen ratio to the signal, then rounds it
// to 16 bits. The shift and the fading both build an analytic signal from the input and its
// quadrature part, turn it by a complex factor and keep the real part. AddNoise changes its input
// in place, while the other stages return or fill a separate vector. Randomness comes from
// Gaussian objects seeded by the caller's number, so a run can be repeated.
constexpr double kPi = std::numbers::pi;

// Blackman window at t in [-1, 1].
double Blackman(double t) {
    return 0.42 + 0.5 * std::cos(kPi * t) + 0.08 * std::cos(2.0 * kPi * t);
}

// The limit at zero is given outright, as the quotient would be 0 / 0 there.
double Sinc(double t) {
    return t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
}

} // namespace

// Mean power over the active blocks only, so that pauses do not pull it down: blocks of mean power
// 4, 4 and 0 give 4, not 2.67. Empty or all-zero input gives 0.
double ActivePower(const std::vector<float>& x, double rate) {
    // At least one sample, or the loop below would never advance.
    const std::size_t block =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kPowerBlockSeconds * rate)));
    std::vector<double> energy; // per block
    std::vector<std::size_t> length;
    double strongest = 0.0;
    for (std::size_t begin = 0; begin < x.size(); begin += block) {
        const std::size_t end = std::min(x.size(), begin + block);
        double e = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            e += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        energy.push_back(e);
        length.push_back(end - begin);
        // The last block may be short, so blocks are compared by mean power, not by energy.
        strongest = std::max(strongest, e / static_cast<double>(end - begin));
    }
    if (strongest == 0.0) return 0.0;
    const double threshold = strongest * std::pow(10.0, -kActiveBelowStrongestDb / 10.0);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t b = 0; b < energy.size(); ++b) {
        if (energy[b] / static_cast<double>(length[b]) < threshold) continue;
        sum += energy[b];
        count += length[b];
    }
    return sum / static_cast<double>(count);
}

namespace {

// The quadrature part of x's analytic signal: a windowed FIR Hilbert
// transformer, odd taps only, h[k] = 2 / (pi k), no delay.
std::vector<double> Quadrature(const std::vector<float>& x) {
    constexpr int kM = kHilbertHalfLength;
    // The response is odd, so only the taps for positive k are kept; the sum below takes the
    // negative side by subtracting x[i + k].
    std::vector<double> taps(kM + 1, 0.0);
    for (int k = 1; k <= kM; k += 2)
        taps[static_cast<std::size_t>(k)] =
            2.0 / (kPi * k) * Blackman(static_cast<double>(k) / (kM + 1));
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    // Samples beyond either end count as zero, so the result is less exact within kM samples of
    // the ends.
    auto at = [&](std::ptrdiff_t i) {
        return i >= 0 && i < n ? static_cast<double>(x[static_cast<std::size_t>(i)]) : 0.0;
    };
    std::vector<double> q(x.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double quadrature = 0.0;
        for (int k = 1; k <= kM; k += 2)
            quadrature += taps[static_cast<std::size_t>(k)] * (at(i - k) - at(i + k));
        q[static_cast<std::size_t>(i)] = quadrature;
    }
    return q;
}

} // namespace

std::vector<float> ShiftFrequency(const std::vector<float>& x, double rate, double offsetHz,
                                  double driftHzPerS) {
    // With nothing to shift, the input comes back bit for bit.
    if (offsetHz == 0.0 && driftHzPerS == 0.0) return x;
    const std::vector<double> quadrature = Quadrature(x);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Phase in cycles, kept to its fraction so that long inputs stay exact.
        const double t = static_cast<double>(i) / rate;
        // The integral of offsetHz + driftHzPerS * t. With 100 Hz and 2 Hz/s, 10 s in, it is 1000
        // + 100 = 1100 cycles, while the shift at that moment is 120 Hz.
        double cycles = offsetHz * t + 0.5 * driftHzPerS * t * t;
        cycles -= std::floor(cycles);
        const double phase = 2.0 * kPi * cycles;
        const double inPhase = static_cast<double>(x[i]);
        // The real part of (x + i q) * exp(i phase): a positive offset moves the spectrum up
        // without leaving a mirror image below.
        y[i] = static_cast<float>(inPhase * std::cos(phase) - quadrature[i] * std::sin(phase));
    }
    return y;
}

std::vector<std::complex<double>> FadingTap(std::size_t n, double rate, double spreadHz,
                                            Gaussian& gauss) {
    // White complex noise through a Gaussian filter at a tap rate of 32
    // times the spread, then taken to every sample by linear interpolation.
    // A Gaussian impulse response of standard deviation st seconds has a
    // power spectrum of standard deviation 1 / (2 sqrt(2) pi st) Hz.
    const double sigmaHz = spreadHz / 2.0;
    const double tapRate = 32.0 * spreadHz;
    // The spread cancels out: st is 64 / (2 sqrt(2) pi), about 7.2, so half is 29 and h has 59
    // taps whatever spreadHz is, as long as it is above zero.
    const double st = tapRate / (2.0 * std::sqrt(2.0) * kPi * sigmaHz); // in tap samples
    const int half = static_cast<int>(std::ceil(4.0 * st));
    std::vector<double> h(static_cast<std::size_t>(2 * half + 1));
    double energy = 0.0;
    for (int k = -half; k <= half; ++k) {
        const double v = std::exp(-0.5 * (k / st) * (k / st));
        h[static_cast<std::size_t>(k + half)] = v;
        energy += v * v;
    }
    for (double& v : h)
        v /= std::sqrt(energy); // unit power gain
    // Two more than the span needs, as the interpolation reads slow[j + 1] even at the last
    // sample.
    const std::size_t taps =
        static_cast<std::size_t>(std::ceil(static_cast<double>(n) / rate * tapRate)) + 2;
    std::vector<std::complex<double>> white(taps + h.size() - 1);
    for (auto& w : white) {
        // Each part has variance 1/2, so w has mean power 1, which the filter's unit power gain
        // carries over to slow.
        const double re = gauss.Next();
        w = {re * std::sqrt(0.5), gauss.Next() * std::sqrt(0.5)};
    }
    std::vector<std::complex<double>> slow(taps);
    for (std::size_t i = 0; i < taps; ++i) {
        std::complex<double> acc{};
        for (std::size_t k = 0; k < h.size(); ++k)
            acc += h[k] * white[i + k];
        slow[i] = acc;
    }
    std::vector<std::complex<double>> g(n);
    for (std::size_t i = 0; i < n; ++i) {
        // At 8000 samples/s and a spread of 1 Hz there are 32 taps a second, 250 samples apart:
        // sample 300 is at 1.2 and takes 0.8 of slow[1] and 0.2 of slow[2].
        const double pos = static_cast<double>(i) / rate * tapRate;
        const auto j = static_cast<std::size_t>(pos);
        const double w = pos - static_cast<double>(j);
        g[i] = (1.0 - w) * slow[j] + w * slow[j + 1];
    }
    return g;
}

std::vector<float> Fading(const std::vector<float>& x, double rate, double spreadHz, double delayMs,
                          uint64_t seed) {
    const std::vector<double> quadrature = Quadrature(x);
    // Their own stream: the noise's seed, taken apart from the noise.
    Gaussian gauss(seed ^ 0x9e3779b97f4a7c15u);
    // Both taps draw from one generator in turn, which makes them independent of each other;
    // swapping the two calls would change the output for a given seed.
    const std::vector<std::complex<double>> first = FadingTap(x.size(), rate, spreadHz, gauss);
    const std::vector<std::complex<double>> second = FadingTap(x.size(), rate, spreadHz, gauss);
    const auto delay = static_cast<std::size_t>(std::lround(delayMs * 1e-3 * rate));
    const double half = std::sqrt(0.5); // each path half the power
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::complex<double> z(x[i], quadrature[i]);
        std::complex<double> out = first[i] * z;
        // Until the delay has passed only the first path is heard. A delay of 2 ms at 8000
        // samples/s is 16 samples.
        if (i >= delay)
            out += second[i] * std::complex<double>(x[i - delay], quadrature[i - delay]);
        y[i] = static_cast<float>(half * out.real());
    }
    return y;
}

std::vector<float> ClockError(const std::vector<float>& x, double ppm) {
    if (ppm == 0.0 || x.empty()) return x;
    const double ratio = 1.0 + ppm * 1e-6; // output samples per input sample
    // Half the interpolator's taps, and the fractional positions tabulated
    // (linear interpolation between neighbours).
    constexpr int kHalf = 32;
    // The table has one row more than kPhases, for a fraction of 1, so that every position has an
    // upper neighbour to interpolate towards.
    constexpr int kPhases = 1024;
    constexpr int kTaps = 2 * kHalf;
    // Slowing down shrinks the band a little: cut below the new half rate.
    const double cutoff = std::min(1.0, ratio);
    std::vector<double> table(static_cast<std::size_t>((kPhases + 1) * kTaps));
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = static_cast<double>(p) / kPhases;
        double* row = &table[static_cast<std::size_t>(p * kTaps)];
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            // Tap j weighs input sample floor(pos) - kHalf + 1 + j.
            const double t = static_cast<double>(j - kHalf + 1) - frac;
            // t stays within -kHalf..kHalf, which keeps the window's argument in [-1, 1].
            row[j] = cutoff * Sinc(cutoff * t) * Blackman(t / kHalf);
            sum += row[j];
        }
        for (int j = 0; j < kTaps; ++j)
            row[j] /= sum; // unit gain at DC for every position
    }

    const auto n = static_cast<std::ptrdiff_t>(x.size());
    // The last output may not lie past the last input sample: 15001 samples at +100 ppm give
    // floor(15001.5) + 1 = 15002.
    const auto outCount =
        static_cast<std::size_t>(std::floor(static_cast<double>(n - 1) * ratio)) + 1;
    std::vector<float> y(outCount);
    for (std::size_t k = 0; k < outCount; ++k) {
        const double pos = static_cast<double>(k) / ratio;
        const double base = std::floor(pos);
        // For pos 10.3 this is 307.2: row 307 weighs 0.8 and row 308 weighs 0.2, over input
        // samples -21 to 42.
        const double where = (pos - base) * kPhases;
        const int p = std::min(kPhases - 1, static_cast<int>(where));
        const double w = where - p;
        const double* lo = &table[static_cast<std::size_t>(p * kTaps)];
        const double* hi = lo + kTaps;
        const auto first = static_cast<std::ptrdiff_t>(base) - kHalf + 1;
        double acc = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            const std::ptrdiff_t i = first + j;
            // Samples outside the input count as zero and the weights are not scaled up for them,
            // so the ends are slightly attenuated.
            if (i < 0 || i >= n) continue;
            acc += ((1.0 - w) * lo[j] + w * hi[j]) *
                   static_cast<double>(x[static_cast<std::size_t>(i)]);
        }
        y[k] = static_cast<float>(acc);
    }
    return y;
}

// Box-Muller: two uniform numbers make two independent normal ones, and the second is kept for the
// next call. Thus only every other call draws from bits_.
double Gaussian::Next() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    constexpr double kUnit = 1.0 / 9007199254740992.0;                  // 2^-53
    // The added 1 keeps u1 above zero, where the logarithm would be infinite.
    const double u1 = static_cast<double>((bits_() >> 11) + 1) * kUnit; // (0, 1]
    const double u2 = static_cast<double>(bits_() >> 11) * kUnit;       // [0, 1)
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2.0 * kPi * u2);
    haveSpare_ = true;
    return r * std::cos(2.0 * kPi * u2);
}

double AddNoise(std::vector<float>& x, double rate, double signalPower, double snrDb,
                double bandwidthHz, uint64_t seed, double maxRms) {
    const double inBand = signalPower * std::pow(10.0, -snrDb / 10.0);
    // inBand is the noise allowed within bandwidthHz; white noise fills everything up to rate / 2.
    // At 10 dB, 8000 samples/s and 2500 Hz, the variance is 0.1 * 4000 / 2500 = 0.16 of the signal
    // power.
    const double variance = inBand * (rate / 2.0) / bandwidthHz;
    // Signal and noise shrink together, so the ratio holds. With signal power 1e8 and variance
    // 1.6e7 the RMS is about 10770; a maxRms of 8000 then gives a scale of about 0.74. It never
    // amplifies.
    const double scale = std::min(1.0, maxRms / std::sqrt(signalPower + variance));
    const double sigma = scale * std::sqrt(variance);
    Gaussian gauss(seed);
    for (float& v : x)
        v = static_cast<float>(scale * static_cast<double>(v) + sigma * gauss.Next());
    return scale;
}

std::size_t ToSamples(const std::vector<float>& x, std::vector<int16_t>& out) {
    out.resize(x.size());
    std::size_t saturated = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = std::nearbyint(static_cast<double>(x[i]));
        // Tested after rounding: 32767.4 becomes 32767 and is not counted, while 32767.5 becomes
        // 32768, is counted and is clamped. Without the clamp the cast below would be undefined
        // for such values.
        if (v > 32767.0 || v < -32768.0) {
            ++saturated;
            v = std::clamp(v, -32768.0, 32767.0);
        }
        out[i] = static_cast<int16_t>(v);
    }
    return saturated;
}

} // namespace vorka::channel
