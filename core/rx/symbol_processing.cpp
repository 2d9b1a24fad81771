// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/symbol_processing.h"

#include <cmath>
#include <numbers>

namespace vorka {

// Computes a vector's angle by octant reduction and tracks the phase step between successive
// symbols.
double VectorAngle(double c, double s) {
    if (c == 0.0 && s == 0.0) return 0.0;
    std::size_t o = 0;
    // o gathers 4 for negative c, 2 for negative s and 1 when s exceeds c, which keeps r within
    // 0..1. For (-1, 1), o is 4 and p about 0.25, giving 0.75.
    if (c < 0) o = 4;
    c = std::fabs(c);
    if (s < 0) o += 2;
    s = std::fabs(s);
    double r;
    if (s > c) {
        r = c / s;
        o += 1;
    } else {
        r = s / c;
    }
    const double p =
        r * (AtanPolyCoef[0] + r * (AtanPolyCoef[1] + r * (AtanPolyCoef[2] + r * AtanPolyCoef[3])));
    return AtanOctantTable[o].base + AtanOctantTable[o].sign * p;
}

uint8_t SymbolState::Advance(uint16_t phase, bool qpsk) {
    // Previous minus current, wrapping at 65536: a phase that rises by 0x4000 gives 192, not 64.
    PhaseDelta = static_cast<uint8_t>(static_cast<uint16_t>(PrevSymbolPhase - phase) >> 8);
    PrevSymbolPhase = phase;

    // Fold the modulation away so only drift and noise remain.
    const unsigned fold = qpsk ? 4u : 2u;
    // With qpsk, steps of 0, 64, 128 and 192 all fold to 0.
    const unsigned f = (fold * PhaseDelta) & 255u;
    const double a = f * 2.0 * std::numbers::pi / 256.0;
    FoldedAvgCos = 0.96 * FoldedAvgCos + 0.04 * std::cos(a);
    FoldedAvgSin = 0.96 * FoldedAvgSin + 0.04 * std::sin(a);
    return PhaseDelta;
}

} // namespace vorka
