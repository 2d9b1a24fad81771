// SPDX-License-Identifier: GPL-3.0-or-later
// Signal quality of the enhanced receiver and the squelch built on it.
#pragma once

#include <array>
#include <complex>
#include <cstddef>

namespace vorka::enhanced {

// Symbol signal-to-noise ratio from the second and fourth moments of the
// symbol values (for a constant-modulus signal in Gaussian noise,
// S^2 = 2 M2^2 - M4). Blind: needs neither the carrier phase nor decisions,
// so it reads a signal before the loops have locked, and gives about 0 on noise.
// On a fading signal the moments see no signal (Rayleigh: M4 = 2 M2^2), so
// the estimate also takes the symbols with the phase loop's phase removed:
// the mean of Re(r^2) = Re(r)^2 - Im(r)^2, while the loop holds the carrier,
// is the signal's own power whatever the fading (for BPSK at any SNR; QPSK's
// r turned back by its nearest point, at a good SNR, where that is the
// point sent; at a poor one the moments serve). Where the channel turns faster than the loop
// follows, the product of each symbol with the one before, z, still holds the signal: the mean of
// Re(z^P / |z|^(P-1)) is the signal's power at a good symbol SNR, a little less at a poor one, and
// 0 on noise (with a small spread: it grows only as |z|). The signal is the largest of the three.
// These two are plain means over the last smoothingSymbols (at most
// kMaxWindow), not exponential ones: a signal that ends leaves them at once;
// their noise is the mean power over the same symbols less the signal.
class QualityEstimator {
  public:
    explicit QualityEstimator(double smoothingSymbols = 64.0);
    void Execute(std::complex<double> symbol);
    // After Execute: the same symbol with the loop's phase removed, and
    // whether the loop holds the carrier (only then does the coherent
    // estimate count: a loop on noise turns the noise towards its points),
    // whether a signal is known to be on (only then does the differential
    // estimate count: a neighbour's leak through the filter turns its mean),
    // and whether the two count at all (false: the moments alone).
    // points: 2 or 4.
    void Coherent(std::complex<double> symbol, std::complex<double> rotated, bool locked,
                  bool signalOn, bool counted, int points);
    double SignalPower() const { return signal_; } // |symbol|^2 of the signal part
    double NoisePower() const { return noise_; }   // per symbol, complex
    double TotalPower() const { return m2_; }
    // The signal power the moments alone give: about the signal's on a
    // steady one, 0 on Rayleigh fading.
    double MomentsPower() const { return moments_; }
    // Es/N0 in dB (very low when no signal is seen).
    double SymbolSnrDb() const;
    // The symbol-to-symbol figure alone against the products' spread, in dB,
    // whether or not a signal is known to be on.
    double DifferentialSnrDb() const;
    void Reset();

    static constexpr std::size_t kMaxWindow = 64;

  private:
    // Plain mean of the latest values, up to the window.
    struct Window {
        std::array<double, kMaxWindow> values{};
        std::size_t size = 1;
        std::size_t count = 0;
        std::size_t next = 0;
        double sum = 0.0;
        void Add(double v);
        double Mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
        void Reset();
    };
    void Combine();
    Window coherentWindow_;
    Window powerWindow_;  // |symbol|^2, beside the two
    Window spreadWindow_; // |z| sin^2 of z's angle from its nearest point
    Window differentialWindow_;
    double alpha_;
    int points_ = 2;
    double m2_ = 0.0;
    double m4_ = 0.0;
    double moments_ = 0.0;      // the signal power the moments give
    double coherent_ = 0.0;     // mean of Re(r^points)
    double differential_ = 0.0; // mean of Re(z^points / |z|^(points - 1))
    std::complex<double> last_{};
    bool signalOn_ = false;
    bool counted_ = false;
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
    // steadySymbolToSymbol: the steady estimate's symbol-to-symbol figure
    // has stood high long enough to open (a signal that fades faster than
    // the loop can hold).
    void Execute(double steadyDb, double quickDb, bool phaseLocked,
                 bool steadySymbolToSymbol = false) {
        // The steady estimate lags a signal that begins after noise: its
        // moments read no signal at all until half its window holds the
        // signal. A locked carrier with a quick estimate above strongDb needs
        // no wait for it.
        above_ = steadyDb > open_ ? above_ + 1 : 0;
        if (!isOpen_ &&
            ((phaseLocked && quickDb > open_ && (steadyDb > close_ || quickDb > strong_)) ||
             steadyDb > strong_ || above_ >= sustain_ || steadySymbolToSymbol))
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
