// SPDX-License-Identifier: GPL-3.0-or-later
// Carrier recovery of the enhanced receiver: a wide-range frequency
// discriminator for acquisition and drift, and a decision-directed phase loop
// at the symbol rate for coherent detection.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vorka::enhanced {

// Frequency of the carrier relative to the mixer, from the baseband before the
// symbol filter. The M-th power of the signal (M = 2 for BPSK, 4 for QPSK)
// strips the modulation and leaves a line at M times the offset; the lag-one
// product measures it. The modulation's sidebands are symmetric about the
// carrier, so the estimate is unbiased, and it has no blind spot at half the
// symbol rate, where a loop on symbol-spaced samples would settle on a
// sideband. Unambiguous up to rate / (2 M) Hz, far beyond the pull-in range.
class FrequencyDiscriminator {
  public:
    // power: 2 or 4. rateHz: baseband rate. smoothingSeconds: time constant.
    FrequencyDiscriminator(int power, double rateHz, double smoothingSeconds);
    void Execute(std::complex<double> x);
    // Carrier minus mixer frequency, Hz (0 before any input).
    double OffsetHz() const { return ToHz(lag_); }
    // The same, smoothed four times longer: steady enough to tell a loop
    // holding on a false lock from one on the carrier.
    double SlowOffsetHz() const { return ToHz(slowLag_); }
    // And sixteen times longer, for the false-lock check.
    double SteadyOffsetHz() const { return ToHz(steadyLag_); }
    void Reset();

  private:
    double ToHz(std::complex<double> lag) const;
    int power_;
    double rate_;
    double alpha_;
    std::complex<double> last_{};
    std::complex<double> lag_{};
    std::complex<double> slowLag_{};
    std::complex<double> steadyLag_{};
};

// Decision-directed phase loop, one update per symbol: phase, frequency and
// drift (third order, so a steady drift leaves no standing phase error). Its
// bandwidth narrows once it holds the carrier steadily; unlocked, a frequency
// aid from symbol to symbol helps it pull in (BPSK). The
// frequency it may take up itself is bounded: large offsets are the
// discriminator's job, and a bound below half the symbol rate (a quarter for
// QPSK) keeps the loop off the false locks at those offsets.
class PhaseLoop {
  public:
    // points: 2 (BPSK) or 4 (QPSK). bandwidthHz: loop noise bandwidth while
    // pulling in; narrowHz: the bandwidth it settles to once locked and
    // steady (equal to bandwidthHz: fixed). maxOffsetHz: bound on the loop's
    // own frequency.
    PhaseLoop(int points, double bandwidthHz, double narrowHz, double maxOffsetHz);

    struct Result {
        std::complex<double> rotated;  // the symbol with the loop's phase removed
        std::complex<double> decision; // nearest constellation point, unit size
    };
    // signalSeen: a signal shows in the symbols (the receiver's quick quality
    // estimate). Only then does the unlocked loop take the frequency aid: on
    // noise alone its estimate is random and would carry the loop's frequency
    // to its bound, so that a signal arriving later starts from the worst place.
    Result Execute(std::complex<double> symbol, bool signalSeen = true);

    // Frequency the loop is adding, Hz.
    double OffsetHz() const;
    // Takes up to fraction of the loop's frequency out of it (for the mixer to
    // carry instead); returns the Hz removed.
    double TransferOffset(double fraction);
    // Moves the loop's frequency the fraction of the way to hz.
    void PullTowards(double hz, double fraction);
    // Mean of cos(points * phase error): near 1 in lock, near 0 when rotating.
    double LockMeasure() const { return lock_; }
    bool Locked() const { return locked_; }
    // Bandwidth in use, Hz.
    double BandwidthHz() const { return bandwidth_; }
    void Reset();

  private:
    void SetBandwidth(double hz);
    int points_;
    double wide_;
    double narrow_;
    double bandwidth_ = 0.0;
    double k1_;
    double k2_;
    double k3_;
    double maxNu_; // rad per symbol
    double theta_ = 0.0;
    double nu_ = 0.0;
    double drift_ = 0.0; // rad per symbol per symbol
    double lock_ = 0.0;
    double bias_ = 0.0;                  // mean phase error, rad
    std::complex<double> aid_{};         // mean of the stripped symbol-to-symbol rotation
    std::complex<double> lastRotated_{}; // the previous symbol, the loop's phase removed
    int steady_ = 0;                     // symbols locked without a standing error, capped
    bool locked_ = false;
};

// The carrier as the line the M-th power of the signal shows (M = 2 for BPSK,
// 4 for QPSK), searched for in a window about a centre frequency: an averaged
// spectrum of the power, of the baseband referred to the centre. Where the
// discriminator sees everything within its filter, so that a stronger signal
// beside this one pulls its reading, the line stands apart from the
// neighbour's own (M times their distance away, beyond the window), and
// from the noise.
class CarrierSearch {
  public:
    // power: 2 or 4. rateHz: baseband rate. rangeHz: the window, either side
    // of the centre.
    CarrierSearch(int power, double rateHz, double rangeHz);
    // One baseband sample, taken with the mixer mixerOffsetHz above the centre.
    void Execute(std::complex<double> x, double mixerOffsetHz);
    // A line stands clear of the rest of the window in the latest spectra.
    bool Found() const { return found_; }
    // Its frequency less the centre, Hz (0 when none is found).
    double OffsetHz() const { return found_ ? offset_ : 0.0; }
    void Reset();

    static constexpr std::size_t kSize = 512; // samples per spectrum, about a second

  private:
    void Analyse();
    // One spectrum of in (kSize samples, oldest at filled_) into average.
    void Transform(const std::vector<std::complex<double>>& in, std::vector<double>& average);
    int power_;
    double rate_;
    int bins_; // searched either side of the centre, in spectrum bins
    std::vector<std::complex<double>> buffer_; // the power of the baseband
    std::vector<std::complex<double>> plain_;  // and the baseband itself
    std::vector<double> plainAverage_;
    std::vector<double> window_;
    std::vector<double> average_;
    std::vector<std::complex<double>> work_;
    std::vector<std::complex<double>> twiddle_;
    std::vector<std::size_t> reversed_;
    std::vector<int> peaks_; // candidates, kept to spare an allocation per spectrum
    std::size_t filled_ = 0;
    int spectra_ = 0;
    double phase_ = 0.0;
    bool found_ = false;
    int clear_ = 0; // spectra in a row with a clear line, at lastPeak_
    int lastPeak_ = 0;
    double offset_ = 0.0;
};

} // namespace vorka::enhanced
