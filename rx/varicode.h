// Varicode alphabet (read from alphabet.txt) and the receive character decoder.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace vorka {

struct Varicode {
    std::array<uint16_t, 256> VaricodeEnc{};  // transmit word per character
    std::array<uint8_t, 2048> VaricodeDec{};  // character per received code index
    uint16_t RxBitShift = 0;
    bool RxOverlong = false;
    std::array<uint8_t, 256> RxCharRing{};
    uint16_t RxCharHead = 0;
    uint16_t RxCharTail = 0;

    Varicode() { VaricodeEnc.fill(4); }

    // Loads the alphabet; false on an input/output error (missing, unreadable
    // or short file). Whatever was read before the error stays loaded.
    bool LoadAlphabet(const std::string& fileName);
    bool LoadAlphabet(std::istream& in);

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
