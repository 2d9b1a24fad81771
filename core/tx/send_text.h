// The text of a file to send, as the bytes that go on the air.
#pragma once

#include <cstddef>
#include <string>

namespace vorka {

// A bare LF becomes CR LF, the queue codes 0..4 (NUL among them) are skipped,
// and a file that is valid UTF-8 is sent as the Windows-1252 codes of its
// characters; those without one are skipped and counted in `skipped`.
std::string SendFileText(const std::string& raw, std::size_t& skipped);

} // namespace vorka
