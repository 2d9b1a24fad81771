// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/downmix.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::enhanced {

Downmixer::Downmixer(double sampleRate, double frequencyHz)
    : sampleRate_(sampleRate), frequency_(frequencyHz) {
    // Negated so that a NaN rate is refused too.
    if (!(sampleRate >= 1000.0 && sampleRate <= 384000.0))
        throw std::invalid_argument("sample rate out of range");
    // Rounding leaves the output rate only near the target: 11025 Hz gives 22, hence about 501.1
    // Hz.
    decimation_ =
        static_cast<unsigned>(std::lround(std::max(1.0, sampleRate / kTargetBasebandRate)));
    const double d = static_cast<double>(decimation_);
    // Rising and falling weights each sum to d(d+1)/2, so this gives unity gain at 0 Hz: for d =
    // 16, 1 / (136 + 136).
    norm_ = 1.0 / (d * (d + 1.0));
    SetFrequency(frequencyHz);
}

void Downmixer::SetFrequency(double frequencyHz) {
    frequency_ = frequencyHz;
    step_ = std::polar(1.0, 2.0 * std::numbers::pi * frequencyHz / sampleRate_);
}

void Downmixer::Reset() {
    index_ = 0;
    osc_ = {1.0, 0.0};
    // With no rising half carried over, the first output afterwards shows a steady carrier at half
    // amplitude.
    accCurrent_ = accNext_ = output_ = 0.0;
}

} // namespace vorka::enhanced
