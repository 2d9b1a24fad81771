// SPDX-License-Identifier: GPL-3.0-or-later
// Soft-decision Viterbi decoder for QPSK: the rate-1/2, K=5 convolutional code
// (polynomials 0x17 and 0x19) that picks each symbol's phase step, decoded
// jointly with the carrier's absolute phase (16 code states x 4 phases).
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace vorka::enhanced {

class SoftViterbi {
  public:
    // Bits leave the decoder this many symbols after they were sent.
    static constexpr int kDelay = 32;

    // slipPenalty > 0: while the phase is locked the decoder may also move
    // the carrier's phase by a quarter turn either way between two symbols,
    // at this cost in the coherent metric (unit amplitude), so a phase loop
    // that slips to a neighbouring quarter costs a few symbols, not every
    // symbol until it unlocks (no path of the code alone explains a slip).
    explicit SoftViterbi(bool inverted = false, double slipPenalty = 0.0)
        : inverted_(inverted), slipPenalty_(slipPenalty) {
        Reset();
    }

    // One symbol. coherent: the symbol with the carrier phase removed,
    // scaled to unit amplitude, used when phaseLocked. differential: this
    // symbol times the conjugate of the previous one, also at unit scale,
    // used otherwise. Returns the data bit decided kDelay symbols ago.
    int Execute(std::complex<double> coherent, std::complex<double> differential, bool phaseLocked);
    void SetInverted(bool inverted) { inverted_ = inverted; }
    void Reset();

    // Phase step in quarter turns for a 5-bit encoder register (bit 0 newest).
    static unsigned StepFor(unsigned reg) {
        const auto parity = [](unsigned v) {
            unsigned p = 0;
            while (v) {
                p ^= v & 1u;
                v >>= 1;
            }
            return p;
        };
        return parity(reg & 0x17u) + 2u * parity(reg & 0x19u);
    }

  private:
    static constexpr unsigned kStates = 64; // (code state << 2) | phase
    bool inverted_;
    double slipPenalty_ = 0.0;
    std::array<double, kStates> metric_{};
    std::array<uint64_t, kStates> path_{}; // decided data bits, newest in bit 0
};

} // namespace vorka::enhanced
