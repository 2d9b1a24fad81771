// SPDX-License-Identifier: GPL-3.0-or-later
// Render: a symbol code to one playback block, and the characters to codes.
#include "core/station/station.h"
#include "core/tx/tx_level.h"

namespace vorka {

void Station::RenderSymbol(uint8_t code) {
    if (!sound.PlaybackHandle) return;
    if (code & SymEcho) receiver.VaricodeBit(code & SymData);

    const unsigned block = sound.NextPlayBlock;
    sound.dwUser[block] = code;

    const Modulator::SymbolStep step = mod.StepSymbol(code);
    host.DrawPhaseVector(step.scopeAngle, step.scopeLength, kGreen);

    const std::size_t n = RenderSamples(mod, tables, freq.TxNcoInc, plan.TxSymbolInc, step.phase,
                                        sound.blocks[block].data(), kPlaybackBlockSamples);
    ApplyTxLevel(sound.blocks[block].data(), n, TxLevelDb);
    // Counted in bytes, two per sample, while Write takes the number of samples.
    sound.dwBufferLength[block] = static_cast<uint32_t>(2 * n);
    playback->Write(block, sound.blocks[block].data(), n, code);
    sound.NextPlayBlock = static_cast<uint8_t>((block + 1) % kPlaybackBlocks);
    // Updated last: RenderSamples needs mod with the old phase still in it, beside the new
    // step.phase.
    mod.PrevPhase = step.phase;
}

void Station::SendCharBpsk(uint8_t c) {
    // Bits go out lowest first, and the highest set bit only marks the end: binary 1101 sends 1,
    // 0, 1 and stops at w = 1.
    unsigned w = varicode.VaricodeEnc[c];
    do {
        SendSymbol(static_cast<uint8_t>(SymEcho | SymCarrier | (w & 1u)));
        w >>= 1;
    } while (w >= 2);
}

void Station::SendCharQpsk(uint8_t c) {
    // Both bases leave bit 0 clear for the data bit.
    const uint8_t base = settings.InvertQpsk ? 0x1E : 0x1C;
    unsigned w = varicode.VaricodeEnc[c];
    do {
        SendSymbol(static_cast<uint8_t>(base | (w & 1u)));
        w >>= 1;
    } while (w >= 2);
}

void Station::SendCharMorse(uint8_t c) {
    if (c < 0x20 || c > 0x5D) return;
    // Read from the top bit, 1 is a dash and 0 a dot, up to a last 1 that ends the character: 0x60
    // gives a dot, 0xC0 a dash, 0x80 the end. The silences then add up to 2 + 2 + 2 symbols, three
    // dot lengths.
    unsigned m = MorseTable[c - 0x20u];
    auto send = [this](int n, uint8_t code) {
        for (int i = 0; i < n; ++i)
            SendSymbol(code);
    };
    while (m != 0) {
        if (m == 0x80)
            send(2, 0x00); // end of character (or a space)
        else if (m >= 0x81)
            send(6, SymCarrier | SymData); // dash
        else
            send(2, SymCarrier | SymData); // dot
        send(2, 0x00);
        // Without the mask 0x80 would become 0x100 and be sent as a dash instead of ending the
        // loop.
        m = (m << 1) & 0xFFu;
    }
}

} // namespace vorka
