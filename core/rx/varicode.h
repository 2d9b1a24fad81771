// Varicode alphabet (read from alphabet.txt) and the receive character decoder.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace vorka {

struct Varicode {
    std::array<uint16_t, 256> VaricodeEnc{}; // transmit word per character
    std::array<uint8_t, 2048> VaricodeDec{}; // character per received code index
    uint16_t RxBitShift = 0;
    bool RxOverlong = false;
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

    void VaricodeBit(int bit);
    void RxCharPush(uint8_t c);
    // Takes the oldest character; false when the ring is empty.
    bool RxCharPop(uint8_t& c);
    void ResetDecoder() {
        RxBitShift = 0;
        RxOverlong = false;
    }
};

} // namespace vorka
