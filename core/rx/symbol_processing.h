// SPDX-License-Identifier: GPL-3.0-or-later
// Per-symbol state: phase change, folded averages, carrier detect, bit history.
#pragma once

#include <array>
#include <cstdint>

namespace vorka {

struct SymbolState {
    uint16_t PrevSymbolPhase = 0;
    uint8_t PhaseDelta = 0;
    double FoldedAvgCos = 0.0;
    double FoldedAvgSin = 0.0;
    double QpskQuality = 0.0; // running Viterbi metric; kept by the decoder
    bool DcdOpen = false;
    uint32_t BitHistory = 0x3FFFF; // last 18 decided bits, newest in bit 0

    // A symbol's phase (65536 per turn): the phase change since the last one
    // (256 per turn) into PhaseDelta, and the folded averages updated with the
    // modulation folded away (x2 for BPSK, x4 when qpsk). Returns PhaseDelta.
    uint8_t Advance(uint16_t phase, bool qpsk);

    // What opening capture does to the averages.
    void ResetAverages() {
        FoldedAvgCos = 0.0;
        FoldedAvgSin = 0.0;
        QpskQuality = 32.0;
    }

    friend bool operator==(const SymbolState&, const SymbolState&) = default;
};

inline constexpr std::array<double, 4> AtanPolyCoef = {0.3192444008, -0.005312250135, -0.1076387629,
                                                       0.04370661227};

struct AtanOctant {
    double base;
    double sign;
};
inline constexpr std::array<AtanOctant, 8> AtanOctantTable = {{{0.0, 1.0},
                                                               {0.5, -1.0},
                                                               {0.0, -1.0},
                                                               {-0.5, 1.0},
                                                               {1.0, -1.0},
                                                               {0.5, 1.0},
                                                               {-1.0, 1.0},
                                                               {-0.5, -1.0}}};

// Angle of (c, s) in half-turns, -1..+1; 0 for the zero vector.
double VectorAngle(double c, double s);

} // namespace vorka
