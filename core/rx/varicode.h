// SPDX-License-Identifier: GPL-3.0-or-later
// Varicode alphabet (read from alphabet.txt), the receive character decoder
// and the ring of received characters waiting to be shown.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace vorka {

// Character per received code index (the code's bits between the leading 1
// and the two closing 0s).
using VaricodeDecTable = std::array<uint8_t, 2048>;

// One receiver's decoder state: the bits of the character being received.
struct VaricodeDecoder {
    uint16_t RxBitShift = 0;
    bool RxOverlong = false;

    // One decided bit; the character when it ended a code. A code longer than
    // 12 digits is dropped whole.
    std::optional<uint8_t> VaricodeBit(int bit, const VaricodeDecTable& dec);
    void ResetDecoder() {
        RxBitShift = 0;
        RxOverlong = false;
    }
    friend bool operator==(const VaricodeDecoder&, const VaricodeDecoder&) = default;
};

// The alphabet, shared by the transmitter and every receiver, and the
// station's ring of received characters.
struct Varicode {
    std::array<uint16_t, 256> VaricodeEnc{}; // transmit word per character
    VaricodeDecTable VaricodeDec{};          // character per received code index
    std::array<uint8_t, 256> RxCharRing{};
    uint16_t RxCharHead = 0;
    uint16_t RxCharTail = 0;

    Varicode() { VaricodeEnc.fill(4); }

    // Characters whose line holds a good code: only these can be sent.
    std::array<bool, 256> HasCode{};
    bool Codable(uint8_t c) const { return HasCode[c]; }
    // The first line of the file (the header is line 1) that holds something
    // other than a Varicode word, and what is wrong with it; 0 when none did.
    int BadLine = 0;
    std::string BadLineReason;

    // Loads the alphabet; false on an input/output error (missing, unreadable
    // or short file) or when a line is not a Varicode word: one or more
    // digits 0 and 1, starting and ending with 1, no two 0s together, at most
    // 12 digits, and no other character's code. Such a character has no code
    // (nothing is sent for it), as has one whose line is empty; the others load.
    bool LoadAlphabet(const std::string& fileName);
    bool LoadAlphabet(std::istream& in);
    static constexpr std::size_t kMaxDigits = 12;

    // A full ring drops the character.
    void RxCharPush(uint8_t c);
    // Takes the oldest character; false when the ring is empty.
    bool RxCharPop(uint8_t& c);
};

} // namespace vorka
