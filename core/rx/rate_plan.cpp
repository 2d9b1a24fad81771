// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/rate_plan.h"

#include <cmath>

namespace vorka {

// Derives the chain's integer steps and scales from the calibrated sample rate. MakeRatePlan
// returns an all-zero plan for a rate it does not accept, and PhaseIncrement turns a frequency
// into an oscillator step at that rate.
double RoundHalfEven(double x) {
    return std::nearbyint(x);
} // default FE_TONEAREST

bool RatePlanAccepts(double sampleRate) {
    return std::isfinite(sampleRate) && sampleRate >= kMinSampleRate &&
           sampleRate <= kMaxSampleRate;
}

uint16_t PhaseIncrement(double value, double sampleRate) {
    if (sampleRate == 0.0) return 0;
    const double r = RoundHalfEven(value / sampleRate * 65536.0);
    if (!std::isfinite(r)) return 0;
    // Wrap modulo 65536, negative values included.
    const double m = std::fmod(r, 65536.0);
    // At 8000 Hz, 1000 Hz gives 8192 and -1000 Hz gives 57344, the same step backwards.
    return static_cast<uint16_t>(static_cast<int32_t>(m < 0 ? m + 65536.0 : m));
}

RatePlan MakeRatePlan(double sampleRate) {
    RatePlan plan;
    if (!RatePlanAccepts(sampleRate)) return plan;
    plan.SampleRate = sampleRate;

    unsigned d;
    if (std::fabs(sampleRate - 11025.0) < 250.0) {
        d = 22;
        plan.nSamplesPerSec = 11025;
    } else {
        d = static_cast<unsigned>(RoundHalfEven(sampleRate / 500.0));
        plan.nSamplesPerSec = d * 500u;
    }
    plan.DecimFactor = static_cast<uint8_t>(d);
    plan.nAvgBytesPerSec = plan.nSamplesPerSec * 2u;

    const double decim = RoundHalfEven(500.0 / sampleRate * 65536.0);
    plan.DecimInc = static_cast<uint16_t>(static_cast<uint32_t>(decim) & 0xFFFFu);
    // For D = 16 the limit is 4194303 and the scale 512, so a sum at the limit scales to 32767.
    // Below the limit the product stays under 2^31, so CombNormalise cannot overflow.
    plan.CombLimit = static_cast<int32_t>(d * d * 16384u - 1u);
    plan.CombScale = static_cast<uint16_t>(131072u / (d * d));
    plan.TxSymbolInc = static_cast<uint32_t>(RoundHalfEven(31.25 / sampleRate * 4294967296.0));
    return plan;
}

} // namespace vorka
