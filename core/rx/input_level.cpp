// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/input_level.h"

#include <cmath>
#include <cstdlib>

namespace vorka {

namespace {

// Gathers peak, sum of squares, count and a clip flag sample by sample, whether samples come as
// integers or bytes, until Take converts them to dBFS and clears them. Dbfs keeps zero away from
// the logarithm.
double Dbfs(double magnitude) {
    if (magnitude <= 0.0) return kLevelFloorDbfs;
    const double db = 20.0 * std::log10(magnitude / 32768.0);
    return db < kLevelFloorDbfs ? kLevelFloorDbfs : db;
}

} // namespace

void InputLevelMeter::AddOne(int16_t x) {
    const int32_t v = x;
    // Negated as 32 bits, so -32768 counts as 32768 and reads 0 dBFS.
    const int32_t m = v < 0 ? -v : v;
    if (m > peak_) peak_ = m;
    if (x == INT16_MAX || x == INT16_MIN) clipped_ = true;
    sumSquares_ += static_cast<double>(v) * static_cast<double>(v);
    ++count_;
}

void InputLevelMeter::Add(const int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        AddOne(samples[i]);
}

void InputLevelMeter::AddBytes(const uint8_t* data, std::size_t bytes) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const auto u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        AddOne(static_cast<int16_t>(u));
    }
}

InputLevel InputLevelMeter::Take() {
    InputLevel level;
    level.samples = count_;
    level.clipped = clipped_;
    // With no samples both levels keep their -100 default, and the mean is not divided by zero.
    if (count_ > 0) {
        level.peakDbfs = Dbfs(static_cast<double>(peak_));
        level.rmsDbfs = Dbfs(std::sqrt(sumSquares_ / static_cast<double>(count_)));
    }
    *this = InputLevelMeter();
    return level;
}

} // namespace vorka
