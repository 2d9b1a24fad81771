// SPDX-License-Identifier: GPL-3.0-or-later
// The input level of the captured audio: peak and RMS in dBFS, and whether a
// sample reached either end of the 16-bit range (the sound card clipped).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorka {

// Below this a level reads as this (silence has no finite dB figure).
inline constexpr double kLevelFloorDbfs = -100.0;

struct InputLevel {
    double peakDbfs = kLevelFloorDbfs; // 0 dBFS: a sample of magnitude 32768
    double rmsDbfs = kLevelFloorDbfs;  // a full-scale sine reads about -3 dBFS
    bool clipped = false;
    std::size_t samples = 0;
};

// Gathers samples between two readings.
class InputLevelMeter {
  public:
    void Add(const int16_t* samples, std::size_t count);
    // Signed 16-bit little-endian samples, as capture blocks hold them; an
    // odd trailing byte is ignored.
    void AddBytes(const uint8_t* data, std::size_t bytes);
    // The level of what was added since the last Take, and a fresh start.
    InputLevel Take();

  private:
    void AddOne(int16_t x);
    int32_t peak_ = 0;
    double sumSquares_ = 0.0;
    std::size_t count_ = 0;
    bool clipped_ = false;
};

} // namespace vorka
