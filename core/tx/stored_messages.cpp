// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tx/stored_messages.h"

#include <cstdio>
#include <string_view>

#include "core/files/settings_file.h"

namespace vorka {

namespace {

// A line end as \n, a backslash as \\, and a blank at either end as \s, since
// the file's reader trims the blanks around a value.
std::string Escape(std::string_view text) {
    // A CR is dropped, so CR LF is stored as a single \n escape and comes back as a bare LF.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Marking the outermost blank is enough to shield those inside it: two blanks before a
        // word are stored as \s and a plain blank.
        if (c == ' ' && (i == 0 || i + 1 == text.size()))
            out += "\\s";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            continue;
        else
            out += c;
    }
    return out;
}

// Undoes Escape in one pass from left to right. A backslash before any other character, or at the
// very end, is kept as it stands.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 's' || next == '\\') {
                out += next == 'n' ? '\n' : next == 's' ? ' ' : '\\';
                // Steps over the second character of the pair, so that it cannot start another
                // escape: two backslashes and an n give one backslash and an n, not a line end.
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Key(const char* name, std::size_t index) {
    return name + std::to_string(index + 1);
}

// Sets the key when its value is not the default or the file has it already.
void SetUnlessDefault(IniFile& ini, const std::string& key, const std::string& value,
                      const std::string& fallback) {
    // A key already in the file is overwritten even with the default; otherwise a message set back
    // to its default would read back as the old text.
    if (value != fallback || ini.Get(kMessagesSection, key)) ini.Set(kMessagesSection, key, value);
}

} // namespace

// These are both the base for reading and the yardstick for writing. Since values equal to them
// may be left out of the file, a change here also changes what such files read back as.
StoredMessages DefaultStoredMessages() {
    StoredMessages m;
    m[0] = {"CQ",
            "\nCQ CQ CQ de {MYCALL} {MYCALL} {MYCALL}\nCQ CQ CQ de {MYCALL} {MYCALL} "
            "{MYCALL}\npse K\n",
            true};
    m[1] = {"Answer", "\n{CALL} {CALL} de {MYCALL} {MYCALL} {MYCALL} pse K\n", true};
    m[2] = {"Report",
            "\n{CALL} de {MYCALL}\nThanks for the call, {NAME}.\nYour RST is "
            "{RST} {RST}.\nHow copy? {CALL} de {MYCALL} K\n",
            true};
    m[3] = {"73", "\nThanks for the contact {NAME}, 73 and good DX.\n{CALL} de {MYCALL} SK\n",
            true};
    m[4] = {"Back to", "\n{CALL} de {MYCALL}\n", false};
    m[5] = {"Over", "\nBTU {CALL} de {MYCALL} K\n", true};
    m[6] = {"Time", "UTC {UTC} on {DATE} ", false};
    // Starts right after the last slot filled above; index 7 is labelled "Message 8", matching the
    // numbering of the keys.
    for (std::size_t i = 7; i < kStoredMessageCount; ++i)
        m[i] = {"Message " + std::to_string(i + 1), "", false};
    return m;
}

std::string ExpandStoredMessage(const std::string& text, const QsoFields& fields, std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d%02d", utc.tm_hour % 100, utc.tm_min % 100);
    char date[16];
    // std::tm counts years from 1900 and months from 0, so January (0) prints as 01.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", (utc.tm_year + 1900) % 10000,
                  (utc.tm_mon + 1) % 100, utc.tm_mday % 100);
    // Each name includes both braces, so none is the beginning of another and the order of the
    // rows does not matter.
    const struct {
        std::string_view name;
        std::string value;
    } table[] = {{"{MYCALL}", fields.myCall}, {"{CALL}", fields.call}, {"{NAME}", fields.name},
                 {"{RST}", fields.rst},       {"{UTC}", hhmm},         {"{DATE}", date}};
    std::string out;
    // No step in the loop header: a match advances i by the whole field name, anything else by one
    // character. Inserted values are not scanned again, so a name containing {CALL} goes out
    // literally.
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '{') {
            for (const auto& f : table) {
                // Near the end of the text substr returns a shorter piece, which simply fails to
                // match. The comparison is case-sensitive, so {call} stays as written.
                if (std::string_view(text).substr(i, f.name.size()) == f.name) {
                    out += f.value;
                    i += f.name.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

StoredMessages ReadStoredMessages(const IniFile& ini) {
    StoredMessages m = DefaultStoredMessages();
    for (std::size_t i = 0; i < kStoredMessageCount; ++i) {
        // Each key overrides its default on its own, so a file may hold a text without its label.
        if (auto v = ini.Get(kMessagesSection, Key("label", i))) m[i].label = *v;
        if (auto v = ini.Get(kMessagesSection, Key("text", i))) m[i].text = Unescape(*v);
        if (auto v = ini.Get(kMessagesSection, Key("txoff", i))) {
            // Setting bit 0x20 turns capital ASCII letters into small ones, so TRUE and True both
            // count. Any other value, even an empty one, switches txOff off, also where the
            // default is on.
            std::string lower;
            for (char c : *v)
                lower += static_cast<char>(c | 0x20);
            m[i].txOff = lower == "true";
        }
    }
    return m;
}

void WriteStoredMessages(IniFile& ini, const StoredMessages& messages) {
    const StoredMessages d = DefaultStoredMessages();
    for (std::size_t i = 0; i < kStoredMessageCount; ++i) {
        SetUnlessDefault(ini, Key("label", i), messages[i].label, d[i].label);
        // Both sides are compared in escaped form, so a text that differs from its default only by
        // CRs counts as unchanged.
        SetUnlessDefault(ini, Key("text", i), Escape(messages[i].text), Escape(d[i].text));
        SetUnlessDefault(ini, Key("txoff", i), messages[i].txOff ? "TRUE" : "FALSE",
                         d[i].txOff ? "TRUE" : "FALSE");
    }
}

} // namespace vorka
