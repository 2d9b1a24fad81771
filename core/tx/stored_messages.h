// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's stored messages: twelve texts with fields filled in from the
// contact at hand, each optionally ending the transmission once sent. Kept
// in vorka.ini under [vorka.messages].
#pragma once

#include <array>
#include <ctime>
#include <string>

namespace vorka {

class IniFile;

inline constexpr std::size_t kStoredMessageCount = 12;
inline constexpr const char* kMessagesSection = "vorka.messages";

struct StoredMessage {
    std::string label;  // the button's caption
    std::string text;   // "\n" starts a new line on the air
    bool txOff = false; // Tx Off once the text is sent
};

using StoredMessages = std::array<StoredMessage, kStoredMessageCount>;

// The contact at hand: what the fields are filled in from.
struct QsoFields {
    std::string myCall;
    std::string call;
    std::string name;
    std::string rst;
};

// CQ, answer, report, 73 and the rest left free for the operator.
StoredMessages DefaultStoredMessages();

// TEXT with {MYCALL}, {CALL}, {NAME}, {RST}, {UTC} (HHMM) and {DATE}
// (YYYY-MM-DD, both UTC at NOW) filled in. Anything else in braces stays as
// written; an empty QSO field leaves nothing.
std::string ExpandStoredMessage(const std::string& text, const QsoFields& fields, std::time_t now);

// Keys label1..label12, text1..text12 (a line end written as \n, a backslash
// as \\), txoff1..txoff12 (TRUE/FALSE). Missing keys keep the defaults.
StoredMessages ReadStoredMessages(const IniFile& ini);
// Writes the messages that differ from the defaults, or whose keys the file
// already holds, so a file that never changed them stays free of them.
void WriteStoredMessages(IniFile& ini, const StoredMessages& messages);

} // namespace vorka
