// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed tables of the receive chain, shared with the modulator and the scope.
#pragma once

#include <array>
#include <cstdint>

namespace vorka {

struct DspTables {
    std::array<int16_t, 256> SineTable{};
    std::array<int16_t, 256> CosineTable{};
    uint16_t BitClockStep = 0;

    void BuildDspTables();
};

inline constexpr std::array<int16_t, 32> FirNormal = {
    -84,  -104, -132, -146, -123, -41,  115,  353, 672, 1062, 1500, 1956, 2389, 2760, 3031, 3174,
    3174, 3031, 2760, 2389, 1956, 1500, 1062, 672, 353, 115,  -41,  -123, -146, -132, -104, -84};

inline constexpr std::array<int16_t, 64> FirNarrow = {
    -15,  -21,  -33,  -51,  -76,  -107, -144, -185, -230, -275, -316, -351, -375, -383, -369, -330,
    -261, -160, -25,  144,  345,  574,  826,  1093, 1367, 1638, 1896, 2130, 2331, 2490, 2600, 2656,
    2656, 2600, 2490, 2331, 2130, 1896, 1638, 1367, 1093, 826,  574,  345,  144,  -25,  -160, -261,
    -330, -369, -383, -375, -351, -316, -275, -230, -185, -144, -107, -76,  -51,  -33,  -21,  -15};

// Word << 1 is the octant's base angle; the top bit says whether the angle is
// added (0) or subtracted (1).
inline constexpr std::array<uint16_t, 8> OctantTable = {0x0000, 0xA000, 0x8000, 0x6000,
                                                        0xC000, 0x2000, 0x4000, 0xE000};

} // namespace vorka
