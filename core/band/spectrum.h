// SPDX-License-Identifier: GPL-3.0-or-later
// Wide spectrum of the whole passband, 0 to half the sample rate: Hann-windowed
// FFTs of a power-of-two length giving at most 2 Hz per bin, a new one every
// quarter length (75% overlap). At 11025 Hz that is 8192 points, 1.35 Hz per
// bin, 0.74 s per transform and 5.4 spectra a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/band/fft.h"

namespace vorka::band {

// Length of the transform at a sample rate: the smallest power of two whose
// bins are at most maxBinHz wide.
std::size_t SpectrumSize(double sampleRate, double maxBinHz = 2.0);

class WideSpectrum {
  public:
    // sampleRate: Hz, positive and finite.
    explicit WideSpectrum(double sampleRate, double maxBinHz = 2.0);

    double sampleRate() const { return rate_; }
    std::size_t size() const { return fft_.size(); }
    std::size_t bins() const { return fft_.bins(); }
    double binHz() const { return rate_ / static_cast<double>(fft_.size()); }
    std::size_t hop() const { return hop_; }

    // Takes samples until a new spectrum is ready or they run out; returns how
    // many it took. FrameReady() says whether it finished one.
    std::size_t Feed(const int16_t* samples, std::size_t count);
    bool FrameReady() const { return ready_; }

    // The latest spectrum: power per bin, scaled so that a tone's bins add up
    // to its power (full scale is +-1, so a full-scale sine is 0.5) and white
    // noise of variance v reads v / (size / 2) in every bin.
    const std::vector<float>& power() const { return power_; }
    // Samples fed up to the end of the latest spectrum.
    uint64_t frameEnd() const { return frameEnd_; }

    void Reset();

  private:
    void Transform();

    double rate_;
    RealFft fft_;
    std::size_t hop_;
    std::vector<float> window_;
    std::vector<float> ring_;
    std::size_t ringPos_ = 0;
    std::size_t sinceFrame_ = 0;
    uint64_t fed_ = 0;
    uint64_t frameEnd_ = 0;
    bool ready_ = false;
    float scale_ = 0.0f;
    std::vector<float> power_;
};

} // namespace vorka::band
