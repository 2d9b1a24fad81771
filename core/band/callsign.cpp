// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/band/callsign.h"

#include <algorithm>
#include <vector>

namespace vorka::band {

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A character of a word, in upper case; 0 for a separator.
char WordChar(char raw) {
    // Only ASCII letters are folded, whatever the locale. The 0 returned for a separator is what
    // lets callers test the result directly in an if.
    const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
    return IsUpper(c) || IsDigit(c) || c == '/' ? c : '\0';
}

// Parses from the back, because a prefix may hold digits too: 3DA0RU gives the suffix RU, then the
// digit 0, then the prefix 3DA. Expects upper case.
bool IsBaseCall(std::string_view s) {
    // Trailing letters: the suffix.
    std::size_t end = s.size();
    std::size_t i = end;
    while (i > 0 && IsUpper(s[i - 1]))
        --i;
    const std::size_t suffix = end - i;
    // The i == 0 test must come before s[i - 1] is read; it rejects words made only of letters.
    if (suffix < 1 || suffix > 4 || i == 0 || !IsDigit(s[i - 1])) return false;
    const std::string_view prefix = s.substr(0, i - 1);
    if (prefix.empty() || prefix.size() > 3) return false;
    bool letter = false;
    for (const char c : prefix) {
        if (!IsUpper(c) && !IsDigit(c)) return false;
        letter = letter || IsUpper(c);
    }
    // A prefix of digits alone is no call: 12AB splits into 1, 2 and AB and fails here.
    return letter;
}

// An empty part fails, so a leading, trailing or doubled '/' makes the whole token invalid.
bool IsCallPart(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return IsUpper(c) || IsDigit(c); });
}

// Words of the text in upper case: runs of letters, digits and '/'.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char raw : text) {
        if (const char c = WordChar(raw)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

} // namespace

bool IsCallsign(std::string_view token) {
    if (token.size() > 16) return false;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = token.find('/', start);
        // On the last part slash is npos, and substr cuts the oversized count to what is left.
        parts.push_back(token.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.size() > 3) return false;
    int bases = 0;
    for (const std::string_view part : parts) {
        // The base test goes first because a short call such as W1AW also passes as a part and
        // would then not be counted. In VK2/W1AW/MM only W1AW is a base.
        if (IsBaseCall(part))
            ++bases;
        else if (!IsCallPart(part))
            return false;
    }
    return bases >= 1;
}

std::optional<std::string> SenderCallsign(std::string_view text) {
    const std::vector<std::string> words = Words(text);
    std::vector<std::pair<std::string, int>> counts; // in order of first appearance
    // Written as i + 1 < size, since size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "DE" || !IsCallsign(words[i + 1])) continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == words[i + 1]; });
        if (it == counts.end())
            counts.emplace_back(words[i + 1], 1);
        else
            ++it->second;
    }
    if (counts.empty()) return std::nullopt;
    const auto best =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second; // max_element keeps the first of equals
        });
    return best->first;
}

void SenderCallsignReader::Clear() {
    read_.clear();
    previous_.clear();
    counts_.clear();
}

std::optional<std::string> SenderCallsignReader::Read(std::string_view text) {
    // Only text up to the last separator is compared, so the open word at the end may change
    // without a restart.
    if (text.size() < read_.size() || text.substr(0, read_.size()) != read_) Clear();
    // Whole words (those a separator ends) are counted once; the word still
    // open at the end is counted for this answer only, as it may grow.
    auto counted = [this](std::vector<std::pair<std::string, int>>& counts,
                          const std::string& word) {
        // Looks at previous_ as it stands, so it must run before previous_ moves on to this word.
        if (previous_ != "DE" || !IsCallsign(word)) return;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == word; });
        if (it == counts.end())
            counts.emplace_back(word, 1);
        else
            ++it->second;
    };
    std::string word;
    // Stays here when no separator arrives, so an open word is read again next time. After "de
    // W1A" read_ holds "de " and the answer is W1A; after "de W1AW " only W1AW has been counted.
    std::size_t end = read_.size();
    for (std::size_t i = read_.size(); i < text.size(); ++i) {
        if (const char c = WordChar(text[i])) {
            word += c;
            continue;
        }
        end = i + 1;
        // A run of separators leaves previous_ alone, so several spaces after DE do no harm.
        if (word.empty()) continue;
        counted(counts_, word);
        previous_ = std::move(word);
        word.clear();
    }
    read_.append(text.substr(read_.size(), end - read_.size()));

    const std::vector<std::pair<std::string, int>>* counts = &counts_;
    std::vector<std::pair<std::string, int>> withOpen;
    // The counts are copied only when the open word would add to them; counts_ itself must not see
    // a word that may still grow.
    if (!word.empty() && previous_ == "DE" && IsCallsign(word)) {
        withOpen = counts_;
        counted(withOpen, word);
        counts = &withOpen;
    }
    if (counts->empty()) return std::nullopt;
    const auto best =
        std::max_element(counts->begin(), counts->end(), [](const auto& a, const auto& b) {
            return a.second < b.second; // max_element keeps the first of equals
        });
    return best->first;
}

} // namespace vorka::band
