// SPDX-License-Identifier: GPL-3.0-or-later
// Varicode framing for soft bits: the same framing as the receive decoder (a
// character ends at two 0 bits; 13 or more digits are dropped), plus a
// reliability per bit. A character with a bit the demodulator could not tell,
// or a code that no character has, is an erasure instead of a guess.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vorka {
struct Varicode;
}

namespace vorka::enhanced {

class SoftVaricode {
  public:
    // Takes the receive table and the set of codes in use from the loaded
    // alphabet. threshold: least reliability (|log-likelihood ratio|) every bit
    // of a character needs; 0 trusts every bit.
    SoftVaricode(const Varicode& alphabet, double threshold);

    struct Result {
        uint8_t code = 0;
        bool erased = false;
    };
    // One data bit (0 or 1) in transmission order and its reliability.
    std::optional<Result> Bit(int bit, double reliability);
    void Reset();
    // Reset, and ignore everything up to the next separator: the bits before
    // it may start the first character anywhere.
    void Resync() {
        Reset();
        syncing_ = true;
    }

  private:
    std::array<uint8_t, 2048> decode_{};
    std::array<bool, 2048> used_{};
    double threshold_;
    uint32_t shift_ = 0; // bits since the last separator, newest in bit 0
    int length_ = 0;     // of shift_, from its first 1
    double weakest_ = 0.0;
    double weakestZero_ = 0.0; // reliability of the last 0 bit seen before this code
    bool syncing_ = false;
    bool lastZero_ = false;
};

} // namespace vorka::enhanced
