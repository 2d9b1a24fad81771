#include "core/tx/send_text.h"

namespace vorka {

namespace {

// Windows-1252 codes 0x80..0x9F by their Unicode characters (0: no character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 code of a character; -1 when it has none.
int Cp1252Code(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

// The characters of s when it is valid UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF); false otherwise.
bool DecodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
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
        if (i + static_cast<std::size_t>(n) >= s.size() && n > 0) return false;
        for (int k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0u) != 0x80u) return false;
            c = (c << 6) | (t & 0x3Fu);
        }
        if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

} // namespace

std::string SendFileText(const std::string& raw, std::size_t& skipped) {
    skipped = 0;
    std::string bytes;
    std::u32string chars;
    const bool utf8 = DecodeUtf8(raw, chars);
    if (utf8) {
        bytes.reserve(raw.size());
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 && chars[i] == 0xFEFF) continue; // a byte order mark is no text
            const int code = Cp1252Code(chars[i]);
            if (code < 0) {
                ++skipped;
                continue;
            }
            bytes.push_back(static_cast<char>(code));
        }
    } else {
        bytes = raw; // 8-bit text: its codes as they are
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c <= 4) continue; // queue codes, not characters: NUL would end the transmission
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace vorka
