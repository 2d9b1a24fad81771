// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/quality.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::enhanced {

QualityEstimator::QualityEstimator(double smoothingSymbols) {
    if (!(smoothingSymbols >= 1.0)) throw std::invalid_argument("bad smoothing");
    alpha_ = 1.0 / smoothingSymbols;
    const auto size = std::min(kMaxWindow, static_cast<std::size_t>(std::lround(smoothingSymbols)));
    coherentWindow_.size = differentialWindow_.size = powerWindow_.size = spreadWindow_.size = size;
}

void QualityEstimator::Window::Add(double v) {
    if (count == size)
        sum -= values[next];
    else
        ++count;
    values[next] = v;
    sum += v;
    next = (next + 1) % size;
    // Summed afresh once a window, so no rounding piles up.
    if (next == 0) {
        sum = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            sum += values[i];
    }
}

void QualityEstimator::Window::Reset() {
    count = next = 0;
    sum = 0.0;
}

void QualityEstimator::Execute(std::complex<double> symbol) {
    const double p = std::norm(symbol);
    // Plain means while the first window fills, so the estimate starts unbiased.
    if (seen_ < 1000000) ++seen_;
    const double a = std::max(alpha_, 1.0 / seen_);
    m2_ += a * (p - m2_);
    m4_ += a * (p * p - m4_);
    const double s2 = 2.0 * m2_ * m2_ - m4_;
    moments_ = s2 > 0.0 ? std::sqrt(s2) : 0.0;
    Combine();
}

void QualityEstimator::Coherent(std::complex<double> symbol, std::complex<double> rotated,
                                bool locked, bool signalOn, bool counted, int points) {
    points_ = points;
    counted_ = counted;
    signalOn_ = signalOn;
    powerWindow_.Add(std::norm(symbol));
    // BPSK: Re(r^2) = Re(r)^2 - Im(r)^2. QPSK: the same of r turned back by
    // its nearest point, which at a good SNR is the point sent.
    std::complex<double> t = rotated;
    if (points == 4) {
        // The points stand at 1, j, -1 and -j.
        const double re = rotated.real();
        const double im = rotated.imag();
        t = std::abs(re) >= std::abs(im) ? (re >= 0.0 ? rotated : -rotated)
                                         : (im >= 0.0 ? rotated * std::complex<double>(0, -1)
                                                      : rotated * std::complex<double>(0, 1));
    }
    coherentWindow_.Add(locked ? (t * t).real() : 0.0);
    coherent_ = coherentWindow_.Mean();
    const std::complex<double> z = symbol * std::conj(last_);
    last_ = symbol;
    const double m = std::abs(z);
    double d = 0.0;
    double spread = 0.0;
    if (m > 0.0) {
        const double step = 2.0 * std::numbers::pi / points;
        const double a = std::arg(z);
        const double off = a - step * std::round(a / step); // from the nearest point
        d = m * std::cos(points * off);
        spread = m * std::sin(off) * std::sin(off);
    }
    differentialWindow_.Add(d);
    differential_ = differentialWindow_.Mean();
    spreadWindow_.Add(spread);
    Combine();
}

void QualityEstimator::Combine() {
    signal_ = moments_;
    noise_ = std::max(m2_ - signal_, 1e-12 * m2_);
    // The coherent and differential figures, each against the noise over
    // the same symbols, where they see more of the signal than the moments.
    const double power = powerWindow_.Mean();
    const double c = std::max(coherent_, 0.0);
    if (counted_ && c > 0.0 && power > 0.0) {
        const double s = std::min(c, power);
        const double n = std::max(power - s, 1e-12 * power);
        if (s * noise_ > signal_ * n) {
            signal_ = s;
            noise_ = n;
        }
    }
    // The differential figure against the spread of the products across
    // their points (|z| sin^2 of the angle): about the noise per symbol on
    // any channel, and on noise alone, whose angles fall anywhere, far above
    // the signal figure.
    const double spread = spreadWindow_.Mean();
    if (counted_ && signalOn_ && differential_ > 0.0 && spread > 0.0) {
        const double s = std::min(differential_, power);
        if (s * noise_ > signal_ * spread) {
            signal_ = s;
            noise_ = spread;
        }
    }
}

double QualityEstimator::SymbolSnrDb() const {
    if (signal_ <= 0.0 || noise_ <= 0.0) return -99.0;
    return 10.0 * std::log10(signal_ / noise_);
}

double QualityEstimator::DifferentialSnrDb() const {
    const double spread = spreadWindow_.Mean();
    const double s = std::min(differential_, powerWindow_.Mean());
    if (s <= 0.0 || spread <= 0.0) return -99.0;
    return 10.0 * std::log10(s / spread);
}

void QualityEstimator::Reset() {
    m2_ = m4_ = moments_ = coherent_ = differential_ = signal_ = noise_ = 0.0;
    last_ = {};
    signalOn_ = counted_ = false;
    coherentWindow_.Reset();
    differentialWindow_.Reset();
    powerWindow_.Reset();
    spreadWindow_.Reset();
    seen_ = 0;
}

} // namespace vorka::enhanced
