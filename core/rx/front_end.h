// SPDX-License-Identifier: GPL-3.0-or-later
// Receive front end: mixer, comb decimator, filter, symbol timing and phase.
// Integer arithmetic with the exact widths the chain is defined by.
#pragma once

#include <array>
#include <cstdint>

#include "core/rx/dsp_tables.h"
#include "core/rx/rate_plan.h"

namespace vorka {

// What the front end hands on at the end of a symbol.
struct RxSymbol {
    uint16_t phase;     // angle of the filtered I/Q pair, 65536 per turn
    uint16_t amplitude; // its log magnitude (LogMagnitude)
};

struct FrontEnd {
    uint16_t RxNcoPhase = 0;
    bool OverloadFlag = false;
    // [0] is the I channel (mixed with the cosine), [1] the Q channel (sine).
    std::array<std::array<int16_t, 32>, 2> CombDelay1{};
    std::array<int32_t, 2> CombSum1{};
    std::array<std::array<int32_t, 32>, 2> CombDelay2{};
    std::array<int32_t, 2> CombSum2{};
    uint8_t CombIndex = 0;
    uint16_t DecimPhase = 0;
    std::array<int16_t, 64> IqHistoryI{};
    std::array<int16_t, 64> IqHistoryQ{};
    uint16_t IqHistoryIndex = 0;
    std::array<uint16_t, 16> AmpHistory{};
    uint16_t BitClock = 0;

    // The sample-rate plan starts the comb afresh; nothing else is touched.
    void ResetComb() {
        CombDelay1 = {};
        CombDelay2 = {};
        CombSum1 = {};
        CombSum2 = {};
        CombIndex = 0;
    }

    // One capture sample through oscillator, mixer, comb and decimator; on
    // each 500 Hz sample also the filter and the symbol clock. ncoInc is the
    // oscillator step (65536 per turn per sample), narrow picks the 64-tap
    // filter. True, with the symbol in `symbol`, when a symbol ended.
    bool Execute(int16_t x, const RatePlan& plan, const DspTables& tables, uint16_t ncoInc,
                 bool narrow, RxSymbol& symbol);

    friend bool operator==(const FrontEnd&, const FrontEnd&) = default;

  private:
    bool InternalSample(const RatePlan& plan, const DspTables& tables, bool narrow,
                        RxSymbol& symbol);
};

struct SinCos {
    int16_t s;
    int16_t c;
};

// Upper 16 bits of a signed 32-bit product (floor division by 65536).
inline constexpr int32_t Hi16(int32_t p) {
    return p >> 16;
}

// Table oscillator at phase ph (65536 per turn): nearest of 256 entries plus a
// first-order correction for the residual angle.
inline SinCos RxOscillator(const DspTables& t, uint16_t ph) {
    const int32_t b = static_cast<int8_t>(static_cast<uint8_t>(ph & 0xFFu));
    const int32_t delta = Hi16(b * 256 * 1608);
    const unsigned k = (static_cast<unsigned>(ph + 128u) & 0xFFFFu) >> 8;
    const int32_t sk = t.SineTable[k];
    const int32_t ck = t.CosineTable[k];
    return {static_cast<int16_t>(sk + Hi16(ck * delta)),
            static_cast<int16_t>(ck - Hi16(sk * delta))};
}

// floor(a * x / 32768): bits 15..30 of the signed product.
inline int16_t MixerProduct(int16_t a, int16_t x) {
    return static_cast<int16_t>((static_cast<int32_t>(a) * x) >> 15);
}

// Comb output back to 16-bit scale, truncated toward zero, saturating at 32767.
inline int16_t CombNormalise(int32_t sum, int32_t combLimit, uint16_t combScale) {
    const uint32_t m = sum < 0 ? 0u - static_cast<uint32_t>(sum) : static_cast<uint32_t>(sum);
    int32_t y;
    if (m >= static_cast<uint32_t>(combLimit))
        y = 32767;
    else
        y = static_cast<int32_t>((m * combScale) >> 16);
    return static_cast<int16_t>(sum < 0 ? -y : y);
}

// Filter accumulator to output: magnitude shifted right by 15, saturating at 2^30.
inline int16_t FirOutput(int32_t acc) {
    const uint32_t m = acc < 0 ? 0u - static_cast<uint32_t>(acc) : static_cast<uint32_t>(acc);
    const int32_t y = m >= (1u << 30) ? 32767 : static_cast<int32_t>(m >> 15);
    return static_cast<int16_t>(acc < 0 ? -y : y);
}

struct IqPair {
    int16_t i;
    int16_t q;
};

// Low-pass filter over the I/Q history (the filtered pair If, Qf).
IqPair FilterHistory(const FrontEnd& f, bool narrow);

// 2048 per octave of power plus the 11 bits after the leading one.
uint16_t LogMagnitude(uint32_t power);

// Clock correction from the amplitude history: (first half - second half) / 256,
// truncated toward zero.
int32_t TimingCorrection(const std::array<uint16_t, 16>& amp);

// Angle of (I, Q) counter-clockwise from +I, 65536 per turn.
uint16_t PhaseOf(int16_t I, int16_t Q);

} // namespace vorka
