// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/windows1252.h"

#include <array>

namespace vorka {

namespace {

// Codes 0x80..0x9F; the unassigned ones as their C1 controls.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

char32_t Windows1252Char(uint8_t code) {
    return code >= 0x80 && code <= 0x9F ? kHigh[code - 0x80u] : code;
}

std::optional<uint8_t> Windows1252Code(char32_t c) {
    // These ranges have the same number in both sets, so only 0x80..0x9F needs the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    // Must precede the search: kHigh holds 0x81 and the other unassigned codes as themselves, and
    // they would match.
    if (c <= 0x9F) return std::nullopt; // the C1 controls are no characters of it
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// Decodes one sequence per pass. On failure, out and starts keep what was decoded before the bad
// sequence.
bool DecodeUtf8(std::string_view s, std::u32string& out, std::vector<std::size_t>* starts) {
    out.clear();
    if (starts) starts->clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // 0xC0 and 0xC1 could only begin overlong forms, so they fail like stray continuation
            // bytes, and two-byte results need no range test below.
            n = 1;
            c = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            c = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            c = b & 0x07u;
        } else {
            return false;
        }
        // The sequence's last byte is at i + n, so a cut-off sequence fails here before anything
        // past the end is read.
        if (n > 0 && i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0u) != 0x80u) return false;
            // Each continuation byte adds six bits: 0xE2 0x82 0xAC takes c through 0x2, 0x82 and
            // 0x20AC.
            c = (c << 6) | (t & 0x3Fu);
        }
        if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        if (starts) starts->push_back(i);
        i += n + 1;
    }
    return true;
}

} // namespace vorka
