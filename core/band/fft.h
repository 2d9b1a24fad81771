// SPDX-License-Identifier: GPL-3.0-or-later
// Real-input FFT of one fixed size. FFTW stays behind this wrapper: nothing
// else includes its header.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace vorka::band {

class RealFft {
  public:
    // size: the transform length, even and at least 2. Planning is not
    // thread-safe in FFTW: create these on one thread.
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }

    // The size() input samples; fill them, then Execute.
    float* input();
    // Transforms input(): bins() values, bin k at k * rate / size. The input
    // is left as it was.
    const std::complex<float>* Execute();

  private:
    struct Plan;
    std::size_t size_;
    std::unique_ptr<Plan> plan_;
};

} // namespace vorka::band
