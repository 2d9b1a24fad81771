// SPDX-License-Identifier: GPL-3.0-or-later
// Transmit modulator state and the fixed tables of the character expanders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rx/dsp_tables.h"

namespace vorka {

// Symbol code bits.
inline constexpr uint8_t SymData = 0x01;
inline constexpr uint8_t SymInvert = 0x02;
inline constexpr uint8_t SymQpsk = 0x04;
inline constexpr uint8_t SymCarrier = 0x08;
inline constexpr uint8_t SymEcho = 0x10;
inline constexpr uint8_t SymEnd = 0x80;

struct Modulator {
    uint16_t CarrierPhase = 0;
    uint32_t SymbolClock = 0; // 2^32 per symbol
    uint8_t PrevPhase = 4;    // phase index the last symbol ended in; 4 = carrier off
    uint8_t ConvShift = 0;    // QPSK encoder register, 5 bits

    // Adds one sample's worth to the symbol clock; true when a symbol ended.
    bool AdvanceSymbolClock(uint32_t txSymbolInc) {
        const uint32_t before = SymbolClock;
        SymbolClock += txSymbolInc;
        return SymbolClock < before;
    }

    // Where a symbol code takes the carrier: the phase index it ends in (4 =
    // off) and the scope vector showing the step (angle 256 per turn, length).
    struct SymbolStep {
        uint8_t phase;
        uint8_t scopeAngle;
        uint16_t scopeLength;
    };
    // Steps the QPSK encoder register with the code's data bit and picks the
    // phase; PrevPhase is left for the caller to move on after rendering.
    SymbolStep StepSymbol(uint8_t code);
};

// One symbol of samples into out (at most capacity): the carrier moves from
// phase index mod.PrevPhase to c along a raised cosine spanning the symbol.
// txNcoInc: carrier step, 65536 per turn per sample; txSymbolInc: symbol clock
// step, 2^32 per symbol. Returns the count, which ends with the symbol.
std::size_t RenderSamples(Modulator& mod, const DspTables& tables, uint16_t txNcoInc,
                          uint32_t txSymbolInc, uint8_t c, int16_t* out, std::size_t capacity);

// The modulator alone: one symbol code to samples (StepSymbol, RenderSamples,
// then PrevPhase moved on). Returns the sample count.
std::size_t RenderSymbol(Modulator& mod, const DspTables& tables, uint16_t txNcoInc,
                         uint32_t txSymbolInc, uint8_t code, int16_t* out, std::size_t capacity);

// Phase index k is the carrier advanced by k quarter turns; 4 is silence.
inline constexpr std::array<int32_t, 5> PhaseI = {1, 0, -1, 0, 0};
inline constexpr std::array<int32_t, 5> PhaseQ = {0, -1, 0, 1, 0};

namespace detail {
// Dots and dashes to the table's byte: read from the top bit, 1 = dash, then a
// final 1 that marks the end.
constexpr uint8_t MorseByte(std::string_view pattern) {
    unsigned b = 0;
    unsigned bit = 0x80;
    for (char ch : pattern) {
        if (ch == '-') b |= bit;
        bit >>= 1;
    }
    return static_cast<uint8_t>(b | bit);
}
} // namespace detail

// Morse patterns of the characters 0x20 (space) to 0x5D (right bracket);
// 0x80 is a gap only, 0 means no Morse form.
inline constexpr std::array<uint8_t, 62> MorseTable = [] {
    using detail::MorseByte;
    std::array<uint8_t, 62> t{};
    auto set = [&t](char c, std::string_view p) {
        t[static_cast<std::size_t>(c - 0x20)] = MorseByte(p);
    };
    t[0] = 0x80; // space
    set('!', "-.-.-");
    set('"', ".-..-.");
    set('#', "...-.-");
    set('\'', ".----.");
    set('(', "-.--.");
    set(')', "-.--.-");
    set('*', ".-.-.");
    set('+', "...-.");
    set(',', "--..--");
    set('-', "-....-");
    set('.', ".-.-.-");
    set('/', "-..-.");
    set(';', "-.-.-.");
    set('=', "-...-");
    set('>', ".-...");
    set('?', "..--..");
    set('[', ".-.-");
    set('\\', "---.");
    set(']', ".--.-");
    constexpr std::string_view digits[10] = {"-----", ".----", "..---", "...--", "....-",
                                             ".....", "-....", "--...", "---..", "----."};
    for (int d = 0; d < 10; ++d)
        set(static_cast<char>('0' + d), digits[d]);
    constexpr std::string_view letters[26] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",
                                              "....", "..",   ".---", "-.-",  ".-..", "--",   "-.",
                                              "---",  ".--.", "--.-", ".-.",  "...",  "-",    "..-",
                                              "...-", ".--",  "-..-", "-.--", "--.."};
    for (int l = 0; l < 26; ++l)
        set(static_cast<char>('A' + l), letters[l]);
    return t;
}();

} // namespace vorka
