// The callsign of the sending station, read from decoded text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorka::band {

// An amateur callsign (upper case): a prefix of one to three letters and
// digits holding at least one letter, one digit, then one to four letters
// (W1AW, DL1ABC, 9A1AA, 3DA0RU, 2E0ABC); with '/' a portable or country part
// of one to four letters and digits either side (G4ABC/P, DL/G4ABC, VK2/W1AW/MM).
bool IsCallsign(std::string_view token);

// The call after "de" ("DE CALL", "CQ CQ de CALL", "CALL de CALL"), any case,
// reported in upper case. When the text names several, the one it names most
// often, the first of those on a tie. None when there is none.
std::optional<std::string> SenderCallsign(std::string_view text);

} // namespace vorka::band
