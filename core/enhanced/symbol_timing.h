// SPDX-License-Identifier: GPL-3.0-or-later
// Symbol timing from the whole symbol: the symbol-rate line in the power of the
// filtered baseband (square-law timing estimate, smoothed over about sixty
// symbols), and the symbol value interpolated at the instant it points to.
// Feed-forward, so it needs no pull-in and does not care about the carrier's
// phase or a small frequency error.
#pragma once

#include <complex>

namespace vorka::enhanced {

class SymbolTiming {
  public:
    // samplesPerSymbol: baseband samples per symbol, > 2 (about 16 here).
    // smoothingSymbols: time constant of the timing estimate, in symbols.
    explicit SymbolTiming(double samplesPerSymbol, double smoothingSymbols = 60.0);

    // One filtered baseband sample. True when a symbol instant fell between the
    // previous sample and this one; its interpolated value is in Symbol().
    bool Execute(std::complex<double> x);
    std::complex<double> Symbol() const { return symbol_; }
    // Where symbol instants fall, as a fraction of a symbol after the count
    // of samples is a multiple of samplesPerSymbol: 0..1.
    double Phase() const { return tau_; }
    void Reset();

  private:
    double sps_;
    double step_; // 1 / sps
    double alpha_;
    std::complex<double> rotStep_;
    std::complex<double> rot_{1.0, 0.0}; // exp(-j 2 pi phase_)
    std::complex<double> line_{};        // smoothed symbol-rate line
    double phase_ = 0.0;                 // sample count / sps, modulo 1
    double tau_ = 0.0;
    double lastU_ = 0.0;
    double sinceStrobe_ = 0.0; // samples since the last symbol
    std::complex<double> previous_{};
    std::complex<double> symbol_{};
};

} // namespace vorka::enhanced
