// SPDX-License-Identifier: GPL-3.0-or-later
// Complex FIR filter with real taps, and the two filters the enhanced receiver
// designs at its baseband rate.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vorka::enhanced {

class ComplexFir {
  public:
    // taps[i] weighs the input i samples old. At least one tap.
    explicit ComplexFir(std::vector<double> taps);

    std::complex<double> Execute(std::complex<double> x) {
        pos_ = pos_ == 0 ? taps_.size() - 1 : pos_ - 1;
        history_[pos_] = history_[pos_ + taps_.size()] = x;
        const std::complex<double>* h = &history_[pos_];
        double re = 0.0;
        double im = 0.0;
        for (std::size_t i = 0; i < taps_.size(); ++i) {
            re += taps_[i] * h[i].real();
            im += taps_[i] * h[i].imag();
        }
        return {re, im};
    }
    void Reset();
    std::size_t Length() const { return taps_.size(); }
    const std::vector<double>& Taps() const { return taps_; }

  private:
    std::vector<double> taps_;
    // Twice the length, each sample written twice, so the window is contiguous.
    std::vector<std::complex<double>> history_;
    std::size_t pos_ = 0;
};

// Receive filter for the transmitted symbol: the raised-cosine phase reversal
// makes each symbol a sin^2 pulse two symbols long. The filter is matched to
// that pulse and followed by a five-tap zero-forcing equaliser at symbol
// spacing (the matched pulse leaks 1/6 into each neighbour), so the output at
// the symbol instants carries that symbol alone; it costs about 0.26 dB
// against the matched filter bound. DC gain 1: a steady carrier passes at its
// own amplitude. samplesPerSymbol > 2. Delay: 3 symbols.
std::vector<double> SymbolFilterTaps(double samplesPerSymbol);

// Hann-windowed low pass, DC gain 1. cutoff and rate in Hz, n taps (odd is symmetric).
std::vector<double> LowPassTaps(double cutoffHz, double rateHz, std::size_t n);

} // namespace vorka::enhanced
