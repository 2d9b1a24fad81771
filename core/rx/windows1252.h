// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252, the character set of the codes on the air: which character
// each 8-bit code stands for, the code of a character, and reading UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorka {

// The character a code stands for. The five codes Windows-1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same number, so every code shows as something.
char32_t Windows1252Char(uint8_t code);

// The code of a character; none for a character outside Windows-1252 (the
// C1 controls among them).
std::optional<uint8_t> Windows1252Code(char32_t c);

// The characters of s when it is valid UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF), with the byte each starts at when starts is
// given; false otherwise.
bool DecodeUtf8(std::string_view s, std::u32string& out,
                std::vector<std::size_t>* starts = nullptr);

} // namespace vorka
