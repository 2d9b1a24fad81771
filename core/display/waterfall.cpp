// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/display/waterfall.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vorka {

namespace {

// Makes a waterfall row from the receiver's I/Q history. DrawWaterfallLine counts symbols and,
// when a row is due, passes the history through Levels, a windowed 64-point transform with log
// scaling, and then WaterfallPixels. This table reverses six-bit indices, 6 (000110) becoming 24
// (011000); the transform uses it both to pick twiddles and to find its outputs.
constexpr std::array<uint8_t, 64> BitReverse64 = [] {
    std::array<uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 6; ++b)
            if (i & (1u << b)) r |= 1u << (5 - b);
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}();

} // namespace

void Waterfall::InitFftTables() {
    for (std::size_t i = 0; i < 64; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / 64.0;
        FftNegSin[i] = -std::sin(a);
        FftCos[i] = std::cos(a);
    }
    WaterfallCount = 0;
}

std::array<int, 64> Waterfall::Levels(const FrontEnd& rx) const {
    std::array<double, 64> re{}, im{};
    for (std::size_t m = 0; m < 64; ++m) {
        const std::size_t j = (rx.IqHistoryIndex + m) & 63u;
        const double w = 1.0 - FftCos[m]; // periodic Hann, peak 2
        re[m] = w * rx.IqHistoryI[j];
        im[m] = w * rx.IqHistoryQ[j];
    }
    // In place, six radix-2 stages with e^(+j 2 pi q / 64) twiddles; the
    // output lands in bit-reversed order.
    for (std::size_t s = 32; s >= 1; s /= 2) {
        for (std::size_t b = 0; b < 64; b += 2 * s) {
            for (std::size_t k = b; k < b + s; ++k) {
                // k / s is the same throughout a block, so each block has one twiddle: at s = 16
                // the second block has k / s = 2, q = 16, a factor of j.
                const std::size_t q = BitReverse64[k / s];
                const double wr = FftCos[q], wi = -FftNegSin[q];
                const double tr = wr * re[k + s] - wi * im[k + s];
                const double ti = wr * im[k + s] + wi * re[k + s];
                re[k + s] = re[k] - tr;
                im[k + s] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
            }
        }
    }
    std::array<int, 64> levels{};
    for (std::size_t n = 0; n < 64; ++n) {
        // Flipping the lowest reversed bit adds 32 to n, so element 32 reads X[0]. With the
        // positive exponent, element 33 reads X[1], one step below zero frequency.
        const std::size_t p = BitReverse64[n] ^ 1u; // X[(n + 32) mod 64]
        const double power = re[p] * re[p] + im[p] * im[p];
        // ln(22000) is just under 10, so levels start at 0 without going negative, and log never
        // sees zero. A power of 1000000 gives 53.
        levels[n] =
            power > 22000.0 ? static_cast<int>(std::lround((std::log(power) - 10.0) * 13.8)) : 0;
    }
    return levels;
}

std::array<uint8_t, 96> WaterfallPixels(const std::array<int, 64>& levels) {
    auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    auto level = [&](std::size_t e) { return levels[e & 63u]; };
    std::array<uint8_t, 96> px{};
    for (std::size_t i = 0; i < 32; ++i) {
        px[3 * i] = clamp(level(2 * i));
        // Blending comes before limiting: levels 100, 200, 0 give pixels 100, 175, 150.
        px[3 * i + 1] = clamp((3 * level(2 * i + 1) + level(2 * i)) / 4);
        px[3 * i + 2] = clamp((3 * level(2 * i + 1) + level(2 * i + 2)) / 4);
    }
    return px;
}

std::optional<WaterfallRow> Waterfall::DrawWaterfallLine(FrontEnd& rx) {
    ++WaterfallCount;
    if ((WaterfallCount & 7u) != 7u) return std::nullopt;
    WaterfallRow row;
    // The flag is looked at just when a row is due, so an overload between rows waits for the next
    // one and takes the place of its spectrum.
    if (rx.OverloadFlag) {
        rx.OverloadFlag = false;
        row.overload = true;
        return row;
    }
    row.grey = WaterfallPixels(Levels(rx));
    return row;
}

} // namespace vorka
