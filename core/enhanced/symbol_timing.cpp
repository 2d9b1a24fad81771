// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/symbol_timing.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::enhanced {

SymbolTiming::SymbolTiming(double samplesPerSymbol, double smoothingSymbols)
    : sps_(samplesPerSymbol) {
    if (!(samplesPerSymbol > 2.0) || !(smoothingSymbols >= 1.0))
        throw std::invalid_argument("bad symbol timing parameters");
    step_ = 1.0 / sps_;
    alpha_ = 1.0 / (smoothingSymbols * sps_);
    rotStep_ = std::polar(1.0, -2.0 * std::numbers::pi * step_);
}

void SymbolTiming::Reset() {
    rot_ = {1.0, 0.0};
    line_ = previous_ = symbol_ = {};
    phase_ = tau_ = lastU_ = sinceStrobe_ = 0.0;
}

bool SymbolTiming::Execute(std::complex<double> x) {
    // |x|^2 peaks at the symbol instants wherever the phase moves, so its
    // symbol-rate component has the phase of the symbol clock.
    line_ += alpha_ * (std::norm(x) * rot_ - line_);
    if (std::norm(line_) > 0.0) {
        tau_ = -std::arg(line_) / (2.0 * std::numbers::pi);
        if (tau_ < 0.0) tau_ += 1.0;
    }
    double u = phase_ - tau_;
    rot_ *= rotStep_;
    phase_ += step_;
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
        rot_ = std::polar(1.0, -2.0 * std::numbers::pi * phase_);
    }
    u -= std::floor(u);
    bool strobe = false;
    sinceStrobe_ += 1.0;
    // u wrapped from near 1 to near 0: the instant lies between the samples.
    // A wrap less than half a symbol after the last one is timing jitter.
    if (u < lastU_ && lastU_ - u > 0.5 && sinceStrobe_ > 0.5 * sps_) {
        const double before = 1.0 - lastU_;
        const double mu = before / (before + u);
        symbol_ = previous_ + mu * (x - previous_);
        sinceStrobe_ = 1.0 - mu;
        strobe = true;
    } else if (sinceStrobe_ >= 1.5 * sps_) {
        // No symbol-rate line to go by (no signal, or one so far off
        // frequency that the filter passes a single sideband, which has a
        // steady envelope): run on at the nominal rate so that the symbol
        // stages, and the frequency acquisition among them, keep going.
        symbol_ = x;
        sinceStrobe_ = 0.5 * sps_;
        strobe = true;
    }
    lastU_ = u;
    previous_ = x;
    return strobe;
}

} // namespace vorka::enhanced
