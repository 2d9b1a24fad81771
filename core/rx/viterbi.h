// SPDX-License-Identifier: GPL-3.0-or-later
// 16-state Viterbi decoder for the rate-1/2, K=5 code (polynomials 0x17, 0x19).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vorka {

inline constexpr std::array<uint16_t, 16> ViterbiInitMetrics = {
    0, 64, 128, 192, 192, 256, 192, 256, 320, 256, 192, 256, 256, 192, 384, 320};

// Circular distance between two phase steps, 256 per turn: 0..128.
inline uint8_t SymbolDistance(uint8_t a, uint8_t b) {
    unsigned d = static_cast<uint8_t>(a - b);
    if (d > 128) d = 256 - d;
    return static_cast<uint8_t>(d);
}

// Phase step (256 per turn) the encoder sends for each 5-bit register value:
// 64 x (parity of 0x17 + 2 x parity of 0x19). Shared by the decoder and the
// modulator.
inline constexpr std::array<uint8_t, 32> QpskSymbolTable = [] {
    std::array<uint8_t, 32> t{};
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned p1 = static_cast<unsigned>(std::popcount(i & 0x17u)) & 1u;
        const unsigned p2 = static_cast<unsigned>(std::popcount(i & 0x19u)) & 1u;
        t[i] = static_cast<uint8_t>(64u * (p1 + 2u * p2));
    }
    return t;
}();

struct Viterbi {
    std::array<uint16_t, 16> PathMetric{};
    std::array<uint32_t, 16> PathRegister{};
    // Coin for the 8-of-16 tie; a fixed seed keeps decoding reproducible.
    uint32_t TieRandom = 0x2545F491u;

    // Path metrics to their start values, path registers cleared.
    void ViterbiInit();
    friend bool operator==(const Viterbi&, const Viterbi&) = default;

    struct Step {
        int bit;       // decided data bit, 20 symbols late
        uint16_t best; // best branch metric of this step
    };
    // One trellis step for a received phase change (already un-inverted).
    Step Advance(uint8_t delta);

  private:
    int TieBit();
};

} // namespace vorka
