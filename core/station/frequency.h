// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit frequency, and the text of a frequency box.
#pragma once

#include <cstdint>
#include <string>

namespace vorka {

// The transmit frequency with its oscillator increment.
struct Frequencies {
    double TxFreq = 0.0;
    uint16_t TxNcoInc = 0;
};

// The decimal integer of round(value), halves to even, for any finite value
// (frequencies read from the settings file are not range-tested); "0" when
// the value is not finite.
std::string WholeNumberText(double value);

enum FrequencySide : int { SideReceive = 1, SideTransmit = 2, SideBoth = 3 };

} // namespace vorka
