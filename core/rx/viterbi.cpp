// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/viterbi.h"

namespace vorka {

void Viterbi::ViterbiInit() {
    PathMetric = ViterbiInitMetrics;
    PathRegister.fill(0);
}

int Viterbi::TieBit() {
    // xorshift32: plenty for a fair coin on a rare tie.
    uint32_t x = TieRandom;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    TieRandom = x;
    return static_cast<int>(x >> 31);
}

Viterbi::Step Viterbi::Advance(uint8_t delta) {
    std::array<uint16_t, 32> m{};
    std::array<uint32_t, 32> p{};
    uint16_t best = 65535;
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned from = i >> 1;
        m[i] = static_cast<uint16_t>(PathMetric[from] + SymbolDistance(delta, QpskSymbolTable[i]));
        if (m[i] < best) best = m[i];
        p[i] = (PathRegister[from] << 1) | (i & 1u);
    }
    for (unsigned j = 0; j < 16; ++j) {
        // A tie keeps the path whose dropped oldest bit is 1.
        const unsigned s = m[j + 16] <= m[j] ? j + 16 : j;
        PathMetric[j] = static_cast<uint16_t>(m[s] - best);
        PathRegister[j] = p[s];
    }
    unsigned n = 0;
    for (unsigned j = 0; j < 16; ++j)
        n += (PathRegister[j] >> 20) & 1u;
    // The transmitter encodes the complement of each data bit.
    int bit;
    if (n < 8)
        bit = 1;
    else if (n > 8)
        bit = 0;
    else
        bit = TieBit();
    return {bit, best};
}

} // namespace vorka
