// SPDX-License-Identifier: GPL-3.0-or-later
// What the frequency controls compute: the whole number typed into a
// frequency box, and the frequency a click on the waterfall tunes to.
#pragma once

#include <optional>
#include <string_view>

namespace vorka {

// Lowest and highest frequency a frequency box accepts, in Hz.
inline constexpr long kBoxMinHz = 32;
inline constexpr long kBoxMaxHz = 3000;

// Optional leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits; nothing may follow, not even a blank. Nothing when the
// text is not such a number (or does not fit a long).
std::optional<long> ParseBoxNumber(std::string_view text);

// The receive frequency a click on column x of the waterfall asks for: the
// strip spans 500 Hz in 96 columns with rxFreq between columns 47 and 48.
// Nothing when the result is not strictly between 31 and 3001 Hz.
std::optional<double> WaterfallClickFrequency(double rxFreq, int x);

} // namespace vorka
