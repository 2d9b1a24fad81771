// SPDX-License-Identifier: GPL-3.0-or-later
// Where a BPSK or QPSK carrier stands, from a complex baseband of about 500
// samples per second: the M-th power of the signal (M = 2 for BPSK, 4 for
// QPSK) strips the modulation and leaves a line at M times the carrier's
// offset, found in an averaged spectrum. Floating point, beside the chain:
// it watches the chain's baseband and never changes it.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vorka {

// x^M (M = 2 or 4) with its magnitude brought back to |x|: the phase
// multiplied, so the modulation's steps vanish, while noise peaks do not grow
// M-fold as in the plain power.
inline std::complex<double> PhasePower(std::complex<double> x, int power) {
    const double m = std::abs(x);
    if (m == 0.0) return 0.0;
    const std::complex<double> u = x / m;
    const std::complex<double> u2 = u * u;
    return m * (power == 2 ? u2 : u2 * u2);
}

class CarrierLine {
  public:
    // power: 2 or 4. rateHz: the baseband rate, 100..2000. rangeHz: the
    // carrier offsets looked at, either side of 0, below rateHz / (2 power).
    // Throws std::invalid_argument otherwise.
    CarrierLine(int power, double rateHz, double rangeHz);

    // One baseband sample. True when a new spectrum has been looked at (about
    // eight times a second); the results below then hold for it.
    bool Execute(std::complex<double> x);

    // A line stands clear of the noise in the window.
    bool Found() const { return found_; }
    // The carrier's offset in the baseband, Hz: its line / M.
    double OffsetHz() const { return offset_; }
    // No line in the whole spectrum, in the window or beyond, stands above
    // the carrier's.
    bool Strongest() const { return strongest_; }
    // Beside the strongest line, one of its own stands within kNearHz of
    // offsetHz (a carrier offset in the baseband): clear of the noise, and
    // stronger than the strongest line's envelope sidelines could make it.
    bool LineAt(double offsetHz) const;

    void Reset();

    static constexpr std::size_t kSize = 128; // samples per spectrum, about a quarter of a second
    // A spectrum is looked at every kSize / 2 samples.
    static constexpr double kNearHz = 2.0; // a line "at" an offset: within this of it

  private:
    void Analyse();
    double At(int k) const; // bin k of the average, negative frequencies below 0
    double BinHz() const { return rate_ / static_cast<double>(kSize); }
    int power_;
    double rate_;
    int bins_; // looked at either side of 0
    std::vector<std::complex<double>> buffer_;
    std::vector<std::complex<double>> work_;
    std::vector<std::complex<double>> twiddle_;
    std::vector<std::size_t> reversed_;
    std::vector<double> window_;
    std::vector<double> average_;
    std::vector<double> sorted_;
    std::vector<int> candidates_; // kept to spare an allocation per spectrum
    std::vector<int> lines_;
    std::size_t filled_ = 0;
    int spectra_ = 0;
    bool found_ = false;
    double offset_ = 0.0;
    bool strongest_ = false;
    int peak_ = 0;       // bin of the strongest line
    double floor_ = 0.0; // the window's median bin
};

} // namespace vorka
