// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/band/spectrum.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::band {

// Turns a stream of 16-bit samples into overlapping windowed power spectra. The constructor picks
// the transform length and derives the hop, window and scale from it; Feed then writes samples
// into a ring and calls Transform whenever a spectrum is due. Feed stops at each spectrum, so a
// caller has to read it and call again with the samples left over.
std::size_t SpectrumSize(double sampleRate, double maxBinHz) {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !(maxBinHz > 0.0))
        throw std::invalid_argument("spectrum needs a positive sample rate and bin width");
    std::size_t n = 16;
    // At 8000 Hz and 2 Hz, 2048 points give 3.9 Hz and 4096 give 1.95, so 4096 is returned. The
    // cap of 2^24 wins over maxBinHz.
    while (sampleRate / static_cast<double>(n) > maxBinHz && n < (1u << 24))
        n *= 2;
    return n;
}

WideSpectrum::WideSpectrum(double sampleRate, double maxBinHz)
    : rate_(sampleRate), fft_(SpectrumSize(sampleRate, maxBinHz)), hop_(fft_.size() / 4),
      window_(fft_.size()), ring_(fft_.size(), 0.0f), power_(fft_.bins(), 0.0f) {
    const std::size_t n = fft_.size();
    double sumSquares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(n));
        window_[i] = static_cast<float>(w);
        sumSquares += w * w;
    }
    // Samples come in as 16-bit values: 1/32768 of them is full scale.
    scale_ = static_cast<float>(2.0 / (static_cast<double>(n) * sumSquares) / (32768.0 * 32768.0));
}

void WideSpectrum::Reset() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    std::fill(power_.begin(), power_.end(), 0.0f);
    ringPos_ = 0;
    sinceFrame_ = 0;
    fed_ = 0;
    frameEnd_ = 0;
    ready_ = false;
}

std::size_t WideSpectrum::Feed(const int16_t* samples, std::size_t count) {
    ready_ = false;
    const std::size_t n = ring_.size();
    std::size_t taken = 0;
    while (taken < count) {
        ring_[ringPos_] = static_cast<float>(samples[taken]);
        ringPos_ = ringPos_ + 1 == n ? 0 : ringPos_ + 1;
        ++taken;
        ++fed_;
        // The first spectrum waits for a full ring, later ones for hop_ samples: with 8192 points,
        // after 8192, 10240, 12288.
        if (++sinceFrame_ >= hop_ && fed_ >= n) {
            sinceFrame_ = 0;
            Transform();
            ready_ = true;
            break;
        }
    }
    return taken;
}

void WideSpectrum::Transform() {
    const std::size_t n = ring_.size();
    float* in = fft_.input();
    // Oldest sample first: the ring's write position.
    const std::size_t head = n - ringPos_;
    for (std::size_t i = 0; i < head; ++i)
        in[i] = ring_[ringPos_ + i] * window_[i];
    for (std::size_t i = head; i < n; ++i)
        in[i] = ring_[i - head] * window_[i];
    const std::complex<float>* out = fft_.Execute();
    for (std::size_t k = 0; k < power_.size(); ++k)
        power_[k] = std::norm(out[k]) * scale_;
    frameEnd_ = fed_;
}

} // namespace vorka::band
