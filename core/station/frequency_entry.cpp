// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/frequency_entry.h"

#include <limits>

namespace vorka {

namespace {

// Parses typed whole numbers and turns waterfall clicks into frequencies. ParseBoxNumber takes the
// sign before the "$", so "-$1F" gives -31, and DigitValue ends the parse at the first character
// that is no digit of the base.
int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

} // namespace

std::optional<long> ParseBoxNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Refuses empty text, and a sign or "$" with no digits after it.
    if (i == text.size()) return std::nullopt;
    long value = 0;
    constexpr long kMax = std::numeric_limits<long>::max();
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined. With a maximum of
        // 2147483647, 214748364 may take a further 7 but not 8.
        if (value > (kMax - d) / base) return std::nullopt;
        value = value * base + d;
    }
    return negative ? -value : value;
}

std::optional<double> WaterfallClickFrequency(double rxFreq, int x) {
    // 500 / 96 to eight significant digits.
    constexpr double kHzPerColumn = 5.2083333;
    // The 0.5 aims at the column's centre: column 48 gives rxFreq plus about 2.6 Hz.
    const double f = rxFreq + (x + 0.5 - 48.0) * kHzPerColumn;
    if (f > 31.0 && f < 3001.0) return f;
    return std::nullopt;
}

} // namespace vorka
