// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/dsp_tables.h"

#include <cmath>
#include <numbers>

#include "core/rx/rate_plan.h"

namespace vorka {

// Samples one full turn of sine and cosine at 256 points, scaled to 32767 so both peaks fit 16
// bits, and sets the nominal symbol clock step, sixteen steps per wrap.
void DspTables::BuildDspTables() {
    for (int i = 0; i < 256; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 256.0;
        SineTable[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(RoundHalfEven(32767.0 * std::sin(a)));
        CosineTable[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(RoundHalfEven(32767.0 * std::cos(a)));
    }
    BitClockStep = 4096;
}

} // namespace vorka
