// Carrier recovery of the enhanced receiver: a wide-range frequency
// discriminator for acquisition and drift, and a decision-directed phase loop
// at the symbol rate for coherent detection.
#pragma once

#include <complex>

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

} // namespace vorka::enhanced
