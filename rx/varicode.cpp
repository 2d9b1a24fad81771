#include "rx/varicode.h"

#include <fstream>

namespace vorka {

namespace {

// One line without its end (LF, or CR LF), cut to its first 12 characters.
bool ReadCodeLine(std::istream& in, std::string& s) {
    if (!std::getline(in, s)) return false;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (s.size() > 12) s.resize(12);
    return true;
}

} // namespace

bool Varicode::LoadAlphabet(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        ResetDecoder();
        return false;
    }
    return LoadAlphabet(in);
}

bool Varicode::LoadAlphabet(std::istream& in) {
    std::string s;
    bool ok = ReadCodeLine(in, s); // header
    for (std::size_t c = 0; ok && c < 256; ++c) {
        if (!ReadCodeLine(in, s)) {
            ok = false; // a short file: the rest keep their start values
            break;
        }
        uint32_t enc = 4;
        uint16_t dec = 1;
        for (auto it = s.rbegin(); it != s.rend(); ++it) {
            const bool one = *it == '1';
            enc = 2 * enc + (one ? 1u : 0u);
            dec = static_cast<uint16_t>((dec >> 1) | (one ? 0x8000u : 0u));
        }
        if (dec == 0) {
            // Digits but no 1: no code can be received for it. Treated like an
            // empty line, which sends only the separator.
            enc = 4;
            dec = 1;
        }
        VaricodeEnc[c] = static_cast<uint16_t>(enc);
        while ((dec & 1u) == 0) dec = static_cast<uint16_t>(dec >> 1);
        dec = static_cast<uint16_t>(dec >> 1);
        VaricodeDec[dec] = static_cast<uint8_t>(c);
    }
    ResetDecoder();
    return ok && !in.bad();
}

void Varicode::VaricodeBit(int bit) {
    RxBitShift = static_cast<uint16_t>(RxBitShift << 1);
    if (RxBitShift & 0xC000u) RxOverlong = true;
    if (bit) RxBitShift = static_cast<uint16_t>(RxBitShift | 1u);
    if ((RxBitShift & 7u) == 4u) {
        const uint16_t code = RxBitShift;
        RxBitShift = 0;
        if (RxOverlong) {
            RxOverlong = false;
            return;
        }
        // code / 8 is below 2048 for any code that got here, so the table
        // needs no further bound.
        RxCharPush(VaricodeDec[code >> 3]);
    }
}

void Varicode::RxCharPush(uint8_t c) {
    const auto next = static_cast<uint16_t>((RxCharHead + 1u) & 255u);
    if (next == RxCharTail) return; // full: dropped
    RxCharRing[RxCharHead] = c;
    RxCharHead = next;
}

bool Varicode::RxCharPop(uint8_t& c) {
    if (RxCharHead == RxCharTail) return false;
    c = RxCharRing[RxCharTail];
    RxCharTail = static_cast<uint16_t>((RxCharTail + 1u) & 255u);
    return true;
}

} // namespace vorka
