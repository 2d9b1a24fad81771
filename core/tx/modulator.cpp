// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tx/modulator.h"

#include "core/rx/front_end.h"
#include "core/rx/viterbi.h"

namespace vorka {

// One symbol of samples: the carrier moves from phase index PrevPhase to c
// along a raised cosine spanning the whole symbol.
std::size_t RenderSamples(Modulator& mod, const DspTables& tables, uint16_t txNcoInc,
                          uint32_t txSymbolInc, uint8_t c, int16_t* out, std::size_t capacity) {
    const uint8_t p = mod.PrevPhase;
    std::size_t count = 0;
    bool ended = false;
    // The loop ends with the symbol or with a full buffer. The capacity has to hold a whole
    // symbol, since RenderSymbol moves PrevPhase on either way.
    while (!ended && count < capacity) {
        // Shaping weights from the symbol clock: half a cosine period per symbol.
        const uint32_t u = (mod.SymbolClock >> 16) >> 1;
        // The sum 256 * k + f gives back u, with k the nearest table index and f a signed
        // remainder, which the sine term corrects for. Halfway through a symbol u is 16384, so k
        // is 64 and f is 0.
        const uint32_t k = (u + 128) >> 8;
        const int32_t f = static_cast<int8_t>(static_cast<uint8_t>(u & 255u));
        const int32_t delta = Hi16(f * 256 * 1608);
        const int32_t v =
            (tables.CosineTable[k & 255u] - Hi16(tables.SineTable[k & 255u] * delta)) >> 1;
        // The two weights add up to 32767 whatever v is, so a symbol with c == p keeps a steady
        // amplitude.
        const int32_t wOld = 16384 + v;
        const int32_t wNew = 16383 - v;

        const SinCos carrier = RxOscillator(tables, mod.CarrierPhase);

        const int32_t I = PhaseI[p] * wOld + PhaseI[c] * wNew;
        const int32_t Q = PhaseQ[p] * wOld + PhaseQ[c] * wNew;
        const int32_t sample = ((I * carrier.c) >> 15) + ((Q * carrier.s) >> 15);

        mod.CarrierPhase = static_cast<uint16_t>(mod.CarrierPhase + txNcoInc);
        out[count++] = static_cast<int16_t>(sample);
        // The clock wraps instead of restarting at 0, so the leftover fraction counts towards the
        // next symbol.
        ended = mod.AdvanceSymbolClock(txSymbolInc);
    }
    return count;
}

Modulator::SymbolStep Modulator::StepSymbol(uint8_t code) {
    const unsigned data = code & SymData;
    // The data bit enters inverted, and ahead of the carrier test, so carrier-off codes step the
    // register too. From 19, a 0 bit gives (38 + 1) & 31 = 7.
    ConvShift = static_cast<uint8_t>(((ConvShift * 2u) + (1u - data)) & 31u);
    if (!(code & SymCarrier)) return {4, 0, 0};
    unsigned d;
    if (code & SymQpsk) {
        d = static_cast<unsigned>(QpskSymbolTable[ConvShift]) >> 6;
        // Swaps 1 and 3; a 0 becomes 4, which the masks below turn back into 0.
        if (code & SymInvert) d = 4 - d;
    } else {
        d = data ? 0 : 2;
    }
    return {static_cast<uint8_t>((d + PrevPhase) & 3u), static_cast<uint8_t>((64 * d) & 255u), 160};
}

std::size_t RenderSymbol(Modulator& mod, const DspTables& tables, uint16_t txNcoInc,
                         uint32_t txSymbolInc, uint8_t code, int16_t* out, std::size_t capacity) {
    const Modulator::SymbolStep step = mod.StepSymbol(code);
    const std::size_t n =
        RenderSamples(mod, tables, txNcoInc, txSymbolInc, step.phase, out, capacity);
    // Moved on last, because both calls above read PrevPhase as the symbol's starting phase.
    mod.PrevPhase = step.phase;
    return n;
}

} // namespace vorka
