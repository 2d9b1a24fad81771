// Receive and transmit frequencies with their oscillator increments.
#pragma once

#include <cstdint>

namespace vorka {

struct Frequencies {
    double RxFreq = 0.0;
    double TxFreq = 0.0;
    uint16_t RxNcoInc = 0;
    uint16_t TxNcoInc = 0;
};

enum FrequencySide : int { SideReceive = 1, SideTransmit = 2, SideBoth = 3 };

} // namespace vorka
