#include "core/tx/modulator.h"
#include "core/tx/tx_level.h"

#include "core/station/station.h"
#include "core/rx/front_end.h"

namespace vorka {

// One symbol of samples: the carrier moves from phase index PrevPhase to c
// along a raised cosine spanning the whole symbol.
void Station::RenderSamples(int16_t* out, std::size_t& count, uint8_t c) {
    const uint8_t p = mod.PrevPhase;
    count = 0;
    bool ended = false;
    while (!ended && count < kPlaybackBlockSamples) {
        // Shaping weights from the symbol clock: half a cosine period per symbol.
        const uint32_t u = (mod.SymbolClock >> 16) >> 1;
        const uint32_t k = (u + 128) >> 8;
        const int32_t f = static_cast<int8_t>(static_cast<uint8_t>(u & 255u));
        const int32_t delta = Hi16(f * 256 * 1608);
        const int32_t v =
            (tables.CosineTable[k & 255u] - Hi16(tables.SineTable[k & 255u] * delta)) >> 1;
        const int32_t wOld = 16384 + v;
        const int32_t wNew = 16383 - v;

        const SinCos carrier = RxOscillator(tables, mod.CarrierPhase);

        const int32_t I = PhaseI[p] * wOld + PhaseI[c] * wNew;
        const int32_t Q = PhaseQ[p] * wOld + PhaseQ[c] * wNew;
        const int32_t sample = ((I * carrier.c) >> 15) + ((Q * carrier.s) >> 15);

        mod.CarrierPhase = static_cast<uint16_t>(mod.CarrierPhase + freq.TxNcoInc);
        out[count++] = static_cast<int16_t>(sample);
        ended = mod.AdvanceSymbolClock(plan.TxSymbolInc);
    }
}

void Station::RenderSymbol(uint8_t code) {
    if (!sound.PlaybackHandle) return;
    if (code & SymEcho) varicode.VaricodeBit(code & SymData);

    const unsigned block = sound.NextPlayBlock;
    sound.dwUser[block] = code;

    const unsigned data = code & SymData;
    mod.ConvShift = static_cast<uint8_t>(((mod.ConvShift * 2u) + (1u - data)) & 31u);

    uint8_t c = 4;
    if (code & SymCarrier) {
        unsigned d;
        if (code & SymQpsk) {
            d = static_cast<unsigned>(viterbi.QpskSymbolTable[mod.ConvShift]) >> 6;
            if (code & SymInvert) d = 4 - d;
        } else {
            d = data ? 0 : 2;
        }
        host.DrawPhaseVector(static_cast<uint8_t>((64 * d) & 255u), 160, kGreen);
        c = static_cast<uint8_t>((d + mod.PrevPhase) & 3u);
    } else {
        host.DrawPhaseVector(0, 0, kGreen);
    }

    std::size_t n = 0;
    RenderSamples(sound.blocks[block].data(), n, c);
    ApplyTxLevel(sound.blocks[block].data(), n, TxLevelDb);
    sound.dwBufferLength[block] = static_cast<uint32_t>(2 * n);
    playback->Write(block, sound.blocks[block].data(), n, code);
    sound.NextPlayBlock = static_cast<uint8_t>((block + 1) % kPlaybackBlocks);
    mod.PrevPhase = c;
}

void Station::SendCharBpsk(uint8_t c) {
    unsigned w = varicode.VaricodeEnc[c];
    do {
        SendSymbol(static_cast<uint8_t>(SymEcho | SymCarrier | (w & 1u)));
        w >>= 1;
    } while (w >= 2);
}

void Station::SendCharQpsk(uint8_t c) {
    const uint8_t base = settings.InvertQpsk ? 0x1E : 0x1C;
    unsigned w = varicode.VaricodeEnc[c];
    do {
        SendSymbol(static_cast<uint8_t>(base | (w & 1u)));
        w >>= 1;
    } while (w >= 2);
}

void Station::SendCharMorse(uint8_t c) {
    if (c < 0x20 || c > 0x5D) return;
    unsigned m = MorseTable[c - 0x20u];
    auto send = [this](int n, uint8_t code) {
        for (int i = 0; i < n; ++i) SendSymbol(code);
    };
    while (m != 0) {
        if (m == 0x80)
            send(2, 0x00); // end of character (or a space)
        else if (m >= 0x81)
            send(6, SymCarrier | SymData); // dash
        else
            send(2, SymCarrier | SymData); // dot
        send(2, 0x00);
        m = (m << 1) & 0xFFu;
    }
}

} // namespace vorka
