// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/fir.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::enhanced {

// Designs two sets of filter taps and sets up the state of the filter that runs them. Each design
// returns a plain vector divided by its own sum, so a constant input settles at its own value, and
// a ComplexFir takes such a vector over when it is built. The history starts as zeros, so the
// output ramps up from silence until one sample per tap has gone in.
ComplexFir::ComplexFir(std::vector<double> taps) : taps_(std::move(taps)) {
    if (taps_.empty()) throw std::invalid_argument("filter without taps");
    history_.assign(2 * taps_.size(), {});
}

void ComplexFir::Reset() {
    std::fill(history_.begin(), history_.end(), std::complex<double>{});
    pos_ = 0;
}

namespace {

// Zero-forcing taps c[-2..2] for the symbol-spaced response 1/6, 1, 1/6 of the
// matched pulse: sum_m c[m] R[n - m] = delta[n] for n = -2..2.
std::array<double, 5> EqualiserTaps() {
    // Solves a 5 by 6 system whose last column is the right-hand side. The result is symmetric:
    // 1/33, -6/33, 35/33, -6/33, 1/33.
    constexpr double r1 = 1.0 / 6.0;
    std::array<std::array<double, 6>, 5> a{};
    for (int n = 0; n < 5; ++n) {
        for (int m = 0; m < 5; ++m) {
            const int lag = n - m;
            a[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)] =
                lag == 0 ? 1.0 : (lag == 1 || lag == -1 ? r1 : 0.0);
        }
        a[static_cast<std::size_t>(n)][5] = n == 2 ? 1.0 : 0.0;
    }
    // Gaussian elimination; the matrix is diagonally dominant, no pivoting needed.
    for (std::size_t p = 0; p < 5; ++p) {
        for (std::size_t r = p + 1; r < 5; ++r) {
            const double f = a[r][p] / a[p][p];
            for (std::size_t c = p; c < 6; ++c)
                a[r][c] -= f * a[p][c];
        }
    }
    std::array<double, 5> c{};
    // Back substitution runs from the last row up, since each unknown needs those after it.
    for (std::size_t p = 5; p-- > 0;) {
        double s = a[p][5];
        for (std::size_t q = p + 1; q < 5; ++q)
            s -= a[p][q] * c[q];
        c[p] = s / a[p][p];
    }
    return c;
}

} // namespace

std::vector<double> SymbolFilterTaps(double samplesPerSymbol) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(samplesPerSymbol > 2.0)) throw std::invalid_argument("too few samples per symbol");
    const std::array<double, 5> c = EqualiserTaps();
    const double sps = samplesPerSymbol;
    // Five pulses, each two symbols long and starting a symbol apart, span six symbols: 16 samples
    // per symbol give 97 taps, centred on tap 48.
    const auto n = static_cast<std::size_t>(std::ceil(6.0 * sps)) + 1;
    std::vector<double> taps(n);
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double t = static_cast<double>(j) / sps; // in symbols
        double g = 0.0;
        for (std::size_t m = 0; m < 5; ++m) {
            const double u = t - static_cast<double>(m); // pulse m spans [m, m + 2)
            if (u > 0.0 && u < 2.0) {
                const double s = std::sin(std::numbers::pi * u / 2.0);
                g += c[m] * s * s;
            }
        }
        taps[j] = g;
        sum += g;
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

std::vector<double> LowPassTaps(double cutoffHz, double rateHz, std::size_t n) {
    // Must come before n - 1 below, which would wrap round for an unsigned zero.
    if (n == 0) throw std::invalid_argument("filter without taps");
    std::vector<double> taps(n);
    const double mid = static_cast<double>(n - 1) / 2.0;
    const double fc = cutoffHz / rateHz;
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double x = static_cast<double>(j) - mid;
        // The limit of the sinc at its centre, which a tap hits only when n is odd.
        const double sinc =
            x == 0.0 ? 2.0 * fc
                     : std::sin(2.0 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        // Offsetting by one keeps the end taps above zero: three taps weigh 0.5, 1, 0.5.
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(j) + 1.0) /
                                 (static_cast<double>(n) + 1.0));
        taps[j] = sinc * w;
        sum += taps[j];
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

} // namespace vorka::enhanced
