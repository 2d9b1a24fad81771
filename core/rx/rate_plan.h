// SPDX-License-Identifier: GPL-3.0-or-later
// Sample-rate plan: every rate-dependent constant follows from the calibrated rate.
#pragma once

#include <cstdint>

namespace vorka {

struct RatePlan {
    double SampleRate = 0.0;      // calibrated card rate, Hz; 0 = not set
    uint8_t DecimFactor = 0;      // comb decimation factor D, 1..32
    uint32_t nSamplesPerSec = 0;  // rate asked of the sound card
    uint32_t nAvgBytesPerSec = 0; // 2 x nSamplesPerSec
    uint16_t DecimInc = 0;        // decimation phase step; a carry = one 500 Hz sample
    int32_t CombLimit = 0;        // comb magnitude at which the output saturates
    uint16_t CombScale = 0;       // brings the comb gain D*D back to 16-bit scale
    uint32_t TxSymbolInc = 0;     // transmit symbol clock step, 2^32 per symbol
    friend bool operator==(const RatePlan&, const RatePlan&) = default;
};

// Highest rate the chain takes: one symbol must fit a 1024-byte playback block
// (512 samples at 31.25 baud), which also keeps D within the 32-entry comb.
inline constexpr double kMaxSampleRate = 16000.0;
// Lowest rate the chain takes: below it D rounds to 1 or 0, and with D = 1 the
// comb scale 131072 would not fit its 16 bits.
inline constexpr double kMinSampleRate = 750.0;

// The plan for a calibrated rate the chain takes (see RatePlanAccepts); for
// any other rate, a plan with every field 0.
RatePlan MakeRatePlan(double sampleRate);

// True when ComputeRatePlan accepts the rate (0 counts as "not set", not accepted).
bool RatePlanAccepts(double sampleRate);

// Round to nearest, halves to even, in double precision.
double RoundHalfEven(double x);

// round(value / rate * 65536) kept modulo 65536; 0 when the rate is 0.
uint16_t PhaseIncrement(double value, double sampleRate);

} // namespace vorka
