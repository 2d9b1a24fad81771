// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/decisions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace vorka::enhanced {

namespace {

// Averaging of the two phase errors, in symbols.
constexpr double kErrorSymbols = 64.0;
// On a steady channel in noise the differential error is twice the coherent
// one (two noisy symbols against one); the loop's decisions are taken while
// the coherent error stays below this share of the differential.
constexpr double kCoherentShare = 0.9;

// Squared angle from the nearest of the points (2 or 4).
double PhaseError(std::complex<double> v, bool qpsk) {
    if (std::norm(v) == 0.0) return 0.0;
    const double a = std::arg(v);
    const double step = qpsk ? std::numbers::pi / 2.0 : std::numbers::pi;
    const double e = a - step * std::round(a / step);
    return e * e;
}

} // namespace

Decisions::Decisions(bool qpsk, bool invertedQpsk, double slipPenalty)
    : qpsk_(qpsk), viterbi_(invertedQpsk, slipPenalty) {}

std::optional<Decisions::Bit> Decisions::Execute(std::complex<double> y,
                                                 std::complex<double> rotated, bool locked,
                                                 double signal, double noise) {
    const double amplitude = std::sqrt(signal);
    constexpr double kA = 1.0 / kErrorSymbols;
    coherentError_ += kA * (PhaseError(rotated, qpsk_) - coherentError_);
    differentialError_ += kA * (PhaseError(y * std::conj(previous_), qpsk_) - differentialError_);
    coherent_ = locked && coherentError_ < kCoherentShare * differentialError_;
    // The noise each symbol-to-symbol product shows across its point:
    // |z| sin^2 of its angle from it, about the noise power per symbol on any
    // channel (the quality estimate's noise, the power less the signal,
    // grows with a fast fade's turning, which it cannot tell from noise).
    const std::complex<double> z = y * std::conj(previous_);
    const double m = std::abs(z);
    if (m > 0.0) {
        const double s = std::sin(std::sqrt(PhaseError(z, qpsk_)));
        differentialNoise_ += kA * (m * s * s - differentialNoise_);
    }
    locked = coherent_;
    std::optional<Bit> out;
    if (!qpsk_) {
        double llr;
        if (locked) {
            // Coherent: each symbol's own log-likelihood ratio, then the data
            // bit (no phase change = 1) from the pair, max-log.
            const double scale = 4.0 * amplitude / noise;
            const double a = rotated.real() * scale;
            const double b = previousRotated_.real() * scale;
            llr = std::copysign(std::min(std::abs(a), std::abs(b)), a * b);
        } else {
            llr = 2.0 * z.real() / std::max(std::min(noise, differentialNoise_), 1e-20);
        }
        const auto slot = static_cast<std::size_t>(delayPos_);
        const Delayed leaving = delayLine_[slot];
        delayLine_[slot] = {{llr > 0.0 ? 1 : 0, std::abs(llr)}, true};
        delayPos_ = (delayPos_ + 1) % kBitDelay;
        if (leaving.valid) out = leaving.bit;
    } else {
        const int bit =
            viterbi_.Execute(rotated / amplitude, y * std::conj(previous_) / signal, locked);
        out = Bit{bit, std::numeric_limits<double>::infinity()};
    }
    previous_ = y;
    previousRotated_ = rotated;
    return out;
}

void Decisions::Reset() {
    viterbi_.Reset();
    previous_ = previousRotated_ = {};
    coherent_ = false;
    coherentError_ = differentialError_ = differentialNoise_ = 0.0;
    delayLine_ = {};
    delayPos_ = 0;
}

} // namespace vorka::enhanced
