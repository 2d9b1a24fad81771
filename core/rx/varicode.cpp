// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/varicode.h"

#include <fstream>

namespace vorka {

namespace {

// One line without its end (LF, or CR LF) and trailing blanks.
bool ReadCodeLine(std::istream& in, std::string& s) {
    if (!std::getline(in, s)) return false;
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return true;
}

// Why s is no Varicode word; empty when it is one.
std::string CodeFault(const std::string& s) {
    if (s.find_first_not_of("01") != std::string::npos)
        return "holds a character other than 0 and 1";
    if (s.size() > Varicode::kMaxDigits) return "is longer than 12 digits";
    if (s.front() != '1' || s.back() != '1') return "does not start and end with 1";
    if (s.find("00") != std::string::npos) return "holds two 0s together";
    return {};
}

} // namespace

bool Varicode::LoadAlphabet(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    return LoadAlphabet(in);
}

bool Varicode::LoadAlphabet(std::istream& in) {
    BadLine = 0;
    BadLineReason.clear();
    HasCode.fill(false);
    std::string s;
    bool ok = ReadCodeLine(in, s); // header
    // Which character owns each receive index, so that a code used twice is seen.
    std::array<int16_t, 2048> owner;
    owner.fill(-1);
    for (std::size_t c = 0; ok && c < 256; ++c) {
        if (!ReadCodeLine(in, s)) {
            ok = false; // a short file: the rest keep their start values
            break;
        }
        if (s.empty()) continue; // no code: only the separator would be sent
        std::string fault = CodeFault(s);
        uint32_t enc = 4;
        uint16_t dec = 1;
        if (fault.empty()) {
            for (auto it = s.rbegin(); it != s.rend(); ++it) {
                const bool one = *it == '1';
                enc = 2 * enc + (one ? 1u : 0u);
                dec = static_cast<uint16_t>((dec >> 1) | (one ? 0x8000u : 0u));
            }
            while ((dec & 1u) == 0)
                dec = static_cast<uint16_t>(dec >> 1);
            dec = static_cast<uint16_t>(dec >> 1);
            if (owner[dec] >= 0)
                fault = "is the code of character " + std::to_string(owner[dec]) + " too";
        }
        if (!fault.empty()) {
            if (BadLine == 0) {
                BadLine = static_cast<int>(c) + 2;
                BadLineReason = "\"" + s.substr(0, 20) + "\" " + fault;
            }
            continue;
        }
        owner[dec] = static_cast<int16_t>(c);
        VaricodeEnc[c] = static_cast<uint16_t>(enc);
        VaricodeDec[dec] = static_cast<uint8_t>(c);
        HasCode[c] = true;
    }
    return ok && !in.bad() && BadLine == 0;
}

std::optional<uint8_t> VaricodeDecoder::VaricodeBit(int bit, const VaricodeDecTable& dec) {
    RxBitShift = static_cast<uint16_t>(RxBitShift << 1);
    if (RxBitShift & 0xC000u) RxOverlong = true;
    if (bit) RxBitShift = static_cast<uint16_t>(RxBitShift | 1u);
    if ((RxBitShift & 7u) == 4u) {
        const uint16_t code = RxBitShift;
        RxBitShift = 0;
        if (RxOverlong) {
            RxOverlong = false;
            return std::nullopt;
        }
        // code / 8 is below 2048 for any code that got here, so the table
        // needs no further bound.
        return dec[code >> 3];
    }
    return std::nullopt;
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
