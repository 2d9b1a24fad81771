// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: the alphabet the build was given, and a signal
// that keeps every stage of a receive chain busy.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/rx/varicode.h"

namespace vorka::bench {

// Loads alphabet.txt from the source tree; false when it cannot be read.
inline bool LoadAlphabet(Varicode& varicode) {
    return varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT));
}

// Ten seconds of a 1000 Hz carrier reversing every other symbol, with a little
// deterministic dither.
inline std::vector<int16_t> Reversals(double rate) {
    const auto n = static_cast<std::size_t>(rate * 10);
    std::vector<int16_t> pcm(n);
    uint32_t lcg = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double sym = t * 31.25;
        const double frac = sym - std::floor(sym);
        const bool reversing = static_cast<long>(sym) % 2 == 1;
        const double env = reversing ? std::cos(std::numbers::pi * frac) : 1.0;
        lcg = lcg * 1664525u + 1013904223u;
        const double dither = (static_cast<double>(lcg >> 16) - 32768.0) / 32.0;
        pcm[i] = static_cast<int16_t>(
            std::lround(12000 * env * std::cos(2 * std::numbers::pi * 1000 * t) + dither));
    }
    return pcm;
}

// Appends samples as the little-endian 16-bit bytes a capture block holds.
inline void AppendBytes(std::vector<uint8_t>& bytes, const std::vector<int16_t>& samples) {
    for (const int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
}

} // namespace vorka::bench
