// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit level: a gain in dB on the rendered playback blocks, after the
// modulator. 0 dB is the modulator's own full-scale output, untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorka {

inline constexpr double kTxLevelMinDb = -40.0;
inline constexpr double kTxLevelMaxDb = 0.0;

// LEVELDB held to kTxLevelMinDb..kTxLevelMaxDb; not a number reads as 0 dB.
double ClampTxLevel(double levelDb);

// Scales COUNT samples by LEVELDB (clamped as above), each rounded to the
// nearest integer, halves away from zero. At 0 dB the samples are left
// exactly as they are.
void ApplyTxLevel(int16_t* samples, std::size_t count, double levelDb);

} // namespace vorka
