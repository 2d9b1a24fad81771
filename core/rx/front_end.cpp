// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/front_end.h"

#include <bit>
#include <cstdlib>

namespace vorka {

// Turns capture samples into symbols with two chained clocks. Each call of Execute mixes one
// sample and feeds the comb; a carry out of DecimPhase lets InternalSample store and filter a
// decimated I/Q pair, and a carry out of BitClock ends the symbol with that pair's angle and log
// magnitude. The amplitudes also steer BitClock, so symbol timing follows the signal. All state
// between calls lives in FrontEnd.
uint16_t LogMagnitude(uint32_t power) {
    if (power < 4096) return static_cast<uint16_t>(power);
    const int p = static_cast<int>(std::bit_width(power)) - 1; // highest set bit, 12..30
    // The 11 bits below the leading one become the fraction. Power 6144 gives p = 12 and frac =
    // 2048 >> 1 = 1024, so the result is 4096 + 1024 = 5120; power 4096 gives 4096, which joins
    // the linear branch without a jump.
    const uint32_t frac = (power - (1u << p)) >> (p - 11);
    return static_cast<uint16_t>(2048u * static_cast<uint32_t>(p - 10) + frac);
}

int32_t TimingCorrection(const std::array<uint16_t, 16>& amp) {
    int32_t e = 0;
    for (std::size_t i = 0; i < 8; ++i)
        e += amp[i];
    for (std::size_t i = 8; i < 16; ++i)
        e -= amp[i];
    return e / 256; // truncates toward zero
}

uint16_t PhaseOf(int16_t I, int16_t Q) {
    unsigned o = 0;
    // Widened before abs, so -32768 becomes 32768 instead of overflowing.
    uint32_t a = static_cast<uint32_t>(std::abs(static_cast<int32_t>(I)));
    if (I < 0) o += 4;
    uint32_t b = static_cast<uint32_t>(std::abs(static_cast<int32_t>(Q)));
    if (Q < 0) o += 2;
    uint32_t angle;
    // Equal magnitudes are exactly an eighth of a turn. Taking them here also keeps 0/0 out of the
    // division below and the ratio under 65536.
    if (a == b) {
        angle = 8192;
    } else {
        if (a < b) {
            const uint32_t t = a;
            a = b;
            b = t;
            o += 1;
        }
        // Here a > b, so a is not zero and b is at most 32767, which keeps the shift within 32
        // bits.
        const uint32_t r = (b << 16) / a;
        angle = (r * (11041u - (r * 2849u) / 65536u)) / 65536u;
    }
    // For I = 0, Q = 1000 the swap makes o = 1 and the angle 0; word 0xA000 gives base 0x4000, a
    // quarter turn, from which the angle is subtracted.
    const uint16_t word = OctantTable[o];
    const uint32_t base = (static_cast<uint32_t>(word) << 1) & 0xFFFFu;
    const uint32_t phase = (word & 0x8000u) ? base - angle : base + angle;
    return static_cast<uint16_t>(phase & 0xFFFFu);
}

IqPair FilterHistory(const FrontEnd& f, bool narrow) {
    // The write index names the oldest entry, so t runs from oldest to newest.
    const std::size_t w = f.IqHistoryIndex;
    int32_t accI = 0;
    int32_t accQ = 0;
    if (narrow) {
        for (std::size_t t = 0; t < 64; ++t) {
            const std::size_t h = (w + t) & 63u;
            accI += FirNarrow[t] * f.IqHistoryI[h];
            accQ += FirNarrow[t] * f.IqHistoryQ[h];
        }
    } else {
        // The 32 oldest entries: this filter lags a further 32 samples.
        for (std::size_t t = 0; t < 32; ++t) {
            const std::size_t h = (w + t) & 63u;
            accI += FirNormal[t] * f.IqHistoryI[h];
            accQ += FirNormal[t] * f.IqHistoryQ[h];
        }
    }
    return {FirOutput(accI), FirOutput(accQ)};
}

bool FrontEnd::Execute(int16_t x, const RatePlan& plan, const DspTables& tables, uint16_t ncoInc,
                       bool narrow, RxSymbol& symbol) {
    FrontEnd& f = *this;

    // Oscillator, advanced before use.
    f.RxNcoPhase = static_cast<uint16_t>(f.RxNcoPhase + ncoInc);
    const SinCos sc = RxOscillator(tables, f.RxNcoPhase);

    if (x == 32767 || x == -32768) f.OverloadFlag = true;

    const int16_t v[2] = {MixerProduct(sc.c, x), MixerProduct(sc.s, x)};

    // Second-order comb; the sums wrap as 32-bit values (they cannot for D <= 32).
    const unsigned j = f.CombIndex;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Two running sums in series, each over the last D values, give a gain of D * D. The
        // leaving value must be subtracted before its slot is overwritten; unsigned arithmetic
        // keeps any wrap well defined.
        uint32_t s1 = static_cast<uint32_t>(f.CombSum1[ch]);
        s1 = s1 - static_cast<uint32_t>(static_cast<int32_t>(f.CombDelay1[ch][j])) +
             static_cast<uint32_t>(static_cast<int32_t>(v[ch]));
        f.CombDelay1[ch][j] = v[ch];
        f.CombSum1[ch] = static_cast<int32_t>(s1);
        uint32_t s2 = static_cast<uint32_t>(f.CombSum2[ch]);
        s2 = s2 + s1 - static_cast<uint32_t>(f.CombDelay2[ch][j]);
        f.CombDelay2[ch][j] = static_cast<int32_t>(s1);
        f.CombSum2[ch] = static_cast<int32_t>(s2);
    }
    f.CombIndex = static_cast<uint8_t>(j + 1 >= plan.DecimFactor ? 0 : j + 1);

    // At 8000 Hz DecimInc is 4096, so the carry comes on every 16th sample.
    const uint32_t dp = static_cast<uint32_t>(f.DecimPhase) + plan.DecimInc;
    f.DecimPhase = static_cast<uint16_t>(dp);
    if (dp < 0x10000u) return false;
    return InternalSample(plan, tables, narrow, symbol);
}

// One 500 Hz sample: normalise, filter, log magnitude, symbol timing.
bool FrontEnd::InternalSample(const RatePlan& plan, const DspTables& tables, bool narrow,
                              RxSymbol& symbol) {
    FrontEnd& f = *this;

    const std::size_t w0 = f.IqHistoryIndex;
    f.IqHistoryI[w0] = CombNormalise(f.CombSum2[0], plan.CombLimit, plan.CombScale);
    f.IqHistoryQ[w0] = CombNormalise(f.CombSum2[1], plan.CombLimit, plan.CombScale);
    // Advanced before filtering, because FilterHistory takes this index as the oldest entry.
    f.IqHistoryIndex = static_cast<uint16_t>((w0 + 1) & 63u);

    const IqPair filtered = FilterHistory(f, narrow);
    const int16_t If = filtered.i;
    const int16_t Qf = filtered.q;

    // FirOutput stays within ±32767, so each square fits an int and the sum stays below 2^31.
    const uint32_t power = static_cast<uint32_t>(If * If) + static_cast<uint32_t>(Qf * Qf);
    const uint16_t L = LogMagnitude(power);

    // The slot is the clock's top four bits before it advances, so the history is ordered by
    // position within the symbol, not by arrival.
    f.AmpHistory[(f.BitClock >> 12) & 15u] = L;
    const int32_t corr = TimingCorrection(f.AmpHistory);

    // A stronger first half makes corr positive and slows the clock. Log magnitudes reach at most
    // 43007, so corr stays within ±1343 and a step of 4096 never turns backwards.
    const uint32_t bc = static_cast<uint32_t>(f.BitClock) +
                        static_cast<uint32_t>(static_cast<int32_t>(tables.BitClockStep) - corr);
    f.BitClock = static_cast<uint16_t>(bc);
    if (bc < 0x10000u) return false;
    symbol = {PhaseOf(If, Qf), L};
    return true;
}

} // namespace vorka
