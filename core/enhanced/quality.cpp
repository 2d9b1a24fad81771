/*
 * Tracks smoothed second and fourth moments of the symbol magnitude and, after each symbol, splits
 * the mean power into a signal and a noise part for the getters.
 */
#include "core/enhanced/quality.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vorka::enhanced {

QualityEstimator::QualityEstimator(double smoothingSymbols) {
    if (!(smoothingSymbols >= 1.0)) throw std::invalid_argument("bad smoothing");
    alpha_ = 1.0 / smoothingSymbols;
}

void QualityEstimator::Execute(std::complex<double> symbol) {
    const double p = std::norm(symbol);
    // Plain means while the first window fills, so the estimate starts unbiased.
    if (seen_ < 1000000) ++seen_;
    const double a = std::max(alpha_, 1.0 / seen_);
    m2_ += a * (p - m2_);
    m4_ += a * (p * p - m4_);
    const double s2 = 2.0 * m2_ * m2_ - m4_;
    signal_ = s2 > 0.0 ? std::sqrt(s2) : 0.0;
    // A noise-free signal would leave zero here; the floor holds the ratio near 120 dB instead of
    // letting it fall into the -99 case.
    noise_ = std::max(m2_ - signal_, 1e-12 * m2_);
}

double QualityEstimator::SymbolSnrDb() const {
    if (signal_ <= 0.0 || noise_ <= 0.0) return -99.0;
    return 10.0 * std::log10(signal_ / noise_);
}

void QualityEstimator::Reset() {
    m2_ = m4_ = signal_ = noise_ = 0.0;
    seen_ = 0;
}

} // namespace vorka::enhanced
