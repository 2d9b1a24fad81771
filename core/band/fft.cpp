// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/band/fft.h"

#include <fftw3.h>

#include <new>
#include <stdexcept>

namespace vorka::band {

// Transforms blocks of real samples with single-precision FFTW, using two buffers that the plan is
// bound to for life. The caller fills the input buffer, calls Execute and reads the output buffer
// in place, so the next Execute overwrites the earlier result.
struct RealFft::Plan {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    ~Plan() {
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
};

RealFft::RealFft(std::size_t size) : size_(size), plan_(std::make_unique<Plan>()) {
    // The upper limit also keeps the cast to int below exact.
    if (size < 2 || size % 2 != 0 || size > (1u << 30))
        throw std::invalid_argument("FFT size must be even, 2 .. 2^30");
    plan_->in = fftwf_alloc_real(size);
    plan_->out = fftwf_alloc_complex(bins());
    if (!plan_->in || !plan_->out) throw std::bad_alloc();
    // FFTW_ESTIMATE leaves the input alone while planning and plans at once.
    plan_->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), plan_->in, plan_->out,
                                        FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    if (!plan_->plan) throw std::runtime_error("FFTW could not plan the transform");
    // The allocated memory starts out undefined, so an Execute before any input is written
    // transforms silence.
    for (std::size_t i = 0; i < size; ++i)
        plan_->in[i] = 0.0f;
}

// Defaulted here because unique_ptr needs the complete Plan to delete it.
RealFft::~RealFft() = default;

float* RealFft::input() {
    return plan_->in;
}

const std::complex<float>* RealFft::Execute() {
    fftwf_execute(plan_->plan);
    // fftwf_complex is float[2]: the layout of std::complex<float>.
    return reinterpret_cast<const std::complex<float>*>(plan_->out);
}

} // namespace vorka::band
