// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver's decisions: from each symbol (as received and with
// the phase loop's phase removed) to a data bit and its reliability.
// Coherent while the loop holds the carrier and follows it closely,
// differential otherwise: where the channel turns faster than the loop
// follows (fast fading), the symbols turned back by the loop stray further
// from their points than each symbol does from the one before. BPSK as
// soft bits through a delay line as long as the QPSK Viterbi decoder's, QPSK
// through the soft Viterbi decoder.
#pragma once

#include <array>
#include <complex>
#include <optional>

#include "core/enhanced/soft_viterbi.h"

namespace vorka::enhanced {

class Decisions {
  public:
    // Bits leave this many symbols after their own symbol.
    static constexpr int kBitDelay = SoftViterbi::kDelay - 1;

    // qpsk: false for BPSK. slipPenalty: see SoftViterbi.
    Decisions(bool qpsk, bool invertedQpsk, double slipPenalty);

    struct Bit {
        int bit = 0;
        double reliability = 0.0; // |log-likelihood ratio|; infinite from the Viterbi decoder
    };
    // One symbol: as received, and rotated by the loop; the loop's lock; the
    // signal and noise powers per symbol that scale the soft values. The bit
    // leaving now, if any.
    std::optional<Bit> Execute(std::complex<double> symbol, std::complex<double> rotated,
                               bool locked, double signalPower, double noisePower);
    // Whether the last symbol was read coherently.
    bool Coherent() const { return coherent_; }
    void Reset();

  private:
    bool qpsk_;
    bool coherent_ = false;
    double coherentError_ = 0.0;     // mean squared phase error, symbols turned back by the loop
    double differentialError_ = 0.0; // and of each symbol against the one before
    double differentialNoise_ = 0.0; // the noise power per symbol that error shows
    SoftViterbi viterbi_;
    std::complex<double> previous_{};        // last symbol as received
    std::complex<double> previousRotated_{}; // and with the loop's phase removed
    struct Delayed {
        Bit bit;
        bool valid = false;
    };
    std::array<Delayed, kBitDelay> delayLine_{};
    int delayPos_ = 0;
};

} // namespace vorka::enhanced
