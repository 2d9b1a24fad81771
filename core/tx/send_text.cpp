// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tx/send_text.h"

#include "core/rx/windows1252.h"

namespace vorka {

std::string SendFileText(const std::string& raw, std::size_t& skipped) {
    skipped = 0;
    std::string bytes;
    std::u32string chars;
    const bool utf8 = DecodeUtf8(raw, chars);
    if (utf8) {
        bytes.reserve(raw.size());
        for (std::size_t i = 0; i < chars.size(); ++i) {
            // Only at the very start; further in, the same character is looked up like any other.
            if (i == 0 && chars[i] == 0xFEFF) continue; // a byte order mark is no text
            const std::optional<uint8_t> code = Windows1252Code(chars[i]);
            if (!code) {
                ++skipped;
                continue;
            }
            bytes.push_back(static_cast<char>(*code));
        }
    } else {
        bytes = raw; // 8-bit text: its codes as they are
    }
    std::string out;
    // The extra sixteenth is room for added CRs, not a limit.
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // These are dropped on both paths and are not counted in skipped.
        if (c <= 4) continue; // queue codes, not characters: NUL would end the transmission
        // Looks back at the input, not at out: CR LF passes unchanged, while two bare LFs become
        // two CR LF pairs.
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

TypedCodes TypedTextCodes(std::string_view input) {
    TypedCodes t;
    std::u32string chars;
    std::vector<std::size_t> starts;
    if (!DecodeUtf8(input, chars, &starts)) {
        t.codes = input;
        t.from.resize(input.size());
        // One code per input byte here, so each code's origin is its own index.
        for (std::size_t i = 0; i < input.size(); ++i)
            t.from[i] = i;
        return t;
    }
    t.codes.reserve(chars.size());
    t.from.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 && chars[i] == 0xFEFF) continue;
        const std::optional<uint8_t> code = Windows1252Code(chars[i]);
        // Stops at the first such character, where SendFileText would skip it and go on. The codes
        // before it stay in the result, so refused has to be checked before they are used.
        if (!code) {
            t.refused = true;
            t.refusedAt = starts[i];
            t.refusedChar = chars[i];
            return t;
        }
        // Both vectors grow together, so from[n] belongs to codes[n]. A two-byte character
        // followed by "1" gives from = {0, 2}.
        t.codes.push_back(static_cast<char>(*code));
        t.from.push_back(starts[i]);
    }
    return t;
}

} // namespace vorka
