// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall's rows, computed without any drawing: every eighth received
// symbol, the spectrum of the last 64 baseband samples in 96 grey pixels
// (500 Hz wide, the receive frequency on pixel 48), or a red line after an
// overload.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/rx/front_end.h"

namespace vorka {

struct WaterfallRow {
    bool overload = false;          // draw a red line on pixels 0..94 instead
    std::array<uint8_t, 96> grey{}; // red = green = blue = grey
};

struct Waterfall {
    std::array<double, 64> FftCos{};
    std::array<double, 64> FftNegSin{};
    uint8_t WaterfallCount = 0;

    Waterfall() { InitFftTables(); }
    void InitFftTables();

    // One received symbol; a row every eighth (the 7th, 15th, ... after start).
    // Reads and clears the front end's overload flag.
    std::optional<WaterfallRow> DrawWaterfallLine(FrontEnd& rx);

    // The 64 levels (unlimited) of the current history, element 32 at the
    // receive frequency.
    std::array<int, 64> Levels(const FrontEnd& rx) const;
};

// Spectrum levels to the 96 pixels: three pixels per two elements, the odd
// ones blended 3:1 with their even neighbours, each limited to 0..255 when
// drawn. Pixel 95 blends with element 0, the periodic continuation of 63.
std::array<uint8_t, 96> WaterfallPixels(const std::array<int, 64>& levels);

} // namespace vorka
