// Signal quality of the enhanced receiver and the squelch built on it.
#pragma once

#include <complex>

namespace vorka::enhanced {

// Symbol signal-to-noise ratio from the second and fourth moments of the
// symbol values (for a constant-modulus signal in Gaussian noise,
// S^2 = 2 M2^2 - M4). Blind: needs neither the carrier phase nor decisions,
// so it reads a signal before the loops have locked, and gives about 0 on noise.
class QualityEstimator {
  public:
    explicit QualityEstimator(double smoothingSymbols = 64.0);
    void Execute(std::complex<double> symbol);
    double SignalPower() const { return signal_; } // |symbol|^2 of the signal part
    double NoisePower() const { return noise_; }   // per symbol, complex
    double TotalPower() const { return m2_; }
    // Es/N0 in dB (very low when no signal is seen).
    double SymbolSnrDb() const;
    void Reset();

  private:
    double alpha_;
    double m2_ = 0.0;
    double m4_ = 0.0;
    double signal_ = 0.0;
    double noise_ = 0.0;
    int seen_ = 0;
};

// Opens above openDb of symbol SNR while the carrier's phase is held (noise
// never holds it; the quick estimate then serves, so a weak signal opens the
// squelch within a second), or above strongDb of the steady estimate without,
// or when the steady estimate has stood above openDb for sustainSymbols in a
// row (a weak QPSK signal the loop seldom holds, still read through the
// code: on eight minutes of noise the steady estimate never stood above
// 2 dB); closes when both estimates fall below closeDb. The quick estimate
// alone swings a few dB on noise.
class Squelch {
  public:
    Squelch(double openDb, double strongDb, double closeDb, int sustainSymbols)
        : open_(openDb), strong_(strongDb), close_(closeDb), sustain_(sustainSymbols) {}
    void Execute(double steadyDb, double quickDb, bool phaseLocked) {
        // The steady estimate lags a signal that begins after noise: its
        // moments read no signal at all until half its window holds the
        // signal. A locked carrier with a quick estimate above strongDb needs
        // no wait for it.
        above_ = steadyDb > open_ ? above_ + 1 : 0;
        if (!isOpen_ &&
            ((phaseLocked && quickDb > open_ && (steadyDb > close_ || quickDb > strong_)) ||
             steadyDb > strong_ || above_ >= sustain_))
            isOpen_ = true;
        if (isOpen_ && steadyDb < close_ && quickDb < open_) isOpen_ = false;
    }
    bool IsOpen() const { return isOpen_; }
    void Reset() {
        isOpen_ = false;
        above_ = 0;
    }

  private:
    double open_;
    double strong_;
    double close_;
    int sustain_;
    int above_ = 0; // calls in a row with the steady estimate above open_
    bool isOpen_ = false;
};

} // namespace vorka::enhanced
