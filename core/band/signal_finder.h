// SPDX-License-Identifier: GPL-3.0-or-later
// Finds 31.25-baud BPSK and QPSK signals in the wide spectrum averaged over the
// last seconds.
//
// Such a signal occupies about +-31 Hz around its carrier and is symmetric
// about it: the idle (continuous phase reversals) is two lines at +-15.6 Hz
// with nothing at the centre, text spreads between and around them. So a
// centre is where the spectrum mirrors itself (the smaller of each mirrored
// pair of bins, summed, is largest), and a candidate is kept only if its power
// is spread like a signal's: not in one narrow line (a carrier), not out at
// the edges (the gap between two signals), and above the noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/band/mode.h"

namespace vorka::band {

struct FoundSignal {
    double frequencyHz = 0.0; // carrier, Hz
    double levelDb = 0.0;     // signal power, dB relative to a full-scale sine
    double snrDb = 0.0;       // signal power over the noise in 2500 Hz, dB
};

struct FinderOptions {
    // BPSK's spectrum mirrors about the carrier, so its centre is where it
    // mirrors best. QPSK text leans to one side; its centre is refined where
    // the spectrum repeats every baud as the pulse shape says.
    SignalMode mode = SignalMode::Bpsk;
    double windowSeconds = 3.0;    // spectra averaged, seconds of them
    double minFrequencyHz = 100.0; // candidates' centres lie in this range
    double maxFrequencyHz = 0.0;   // 0: up to half the sample rate less 100 Hz
    double minSnrDb = -15.0;       // weaker candidates are not reported
};

// One analysis of an averaged spectrum (power per bin, bins binHz apart from
// 0 Hz), strongest first. Exposed for tests; SignalFinder calls it.
// noise, when given, receives the noise floor the analysis used.
std::vector<FoundSignal> FindSignals(std::span<const double> power, double binHz,
                                     const FinderOptions& options,
                                     std::vector<double>* noise = nullptr);

// Noise power per bin: a local robust mean over +-250 Hz that leaves out bins
// well above it (signals).
std::vector<double> NoiseFloor(std::span<const double> power, double binHz);

class SignalFinder {
  public:
    // bins and binHz: those of the wide spectrum; hopSeconds: time between spectra.
    SignalFinder(std::size_t bins, double binHz, double hopSeconds, FinderOptions options = {});

    // One new spectrum; the average moves on by one.
    void AddSpectrum(std::span<const float> power);
    // Signals in the current average (empty until the window has filled halfway).
    std::vector<FoundSignal> Find();
    // Noise power per bin of the latest Find (empty before one).
    const std::vector<double>& noise() const { return noise_; }

    std::size_t spectraHeld() const { return held_; }
    const FinderOptions& options() const { return options_; }
    void Reset();

  private:
    std::size_t bins_;
    double binHz_;
    FinderOptions options_;
    std::size_t depth_;
    std::vector<float> history_; // depth_ spectra, ring
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    std::vector<double> noise_;
};

} // namespace vorka::band
