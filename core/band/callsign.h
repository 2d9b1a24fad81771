// SPDX-License-Identifier: GPL-3.0-or-later
// The callsign of the sending station, read from decoded text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// SenderCallsign of a text that mostly grows at its end (a signal's text as
// it is decoded): each call reads only what was added since the call before,
// so following a long transmission costs no more per character than a short
// one. A text that changed otherwise is read afresh.
class SenderCallsignReader {
  public:
    std::optional<std::string> Read(std::string_view text);

  private:
    void Clear();

    std::string read_;     // the text up to and including its last separator, as read
    std::string previous_; // the last whole word in it, upper case
    std::vector<std::pair<std::string, int>> counts_; // in order of first appearance
};

} // namespace vorka::band
