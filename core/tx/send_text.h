// SPDX-License-Identifier: GPL-3.0-or-later
// Text as the bytes that go on the air: a file to send, and text given as
// typed (a command line, a pipe).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorka {

// A bare LF becomes CR LF, the queue codes 0..4 (NUL among them) are skipped,
// and a file that is valid UTF-8 is sent as the Windows-1252 codes of its
// characters; those without one are skipped and counted in `skipped`.
std::string SendFileText(const std::string& raw, std::size_t& skipped);

// Text taken as the window takes typed text: valid UTF-8 as the Windows-1252
// codes of its characters (a byte order mark at the start dropped), anything
// else byte for byte. Nothing else is changed.
struct TypedCodes {
    std::string codes;             // the codes to send
    std::vector<std::size_t> from; // the input byte each code came from
    bool refused = false;          // a character has no Windows-1252 code:
    std::size_t refusedAt = 0;     //   the byte it starts at,
    char32_t refusedChar = 0;      //   and the character
};
TypedCodes TypedTextCodes(std::string_view input);

} // namespace vorka
