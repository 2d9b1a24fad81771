#include "core/rx/lock_guard.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "core/files/settings.h"

namespace vorka {

namespace {
// The front end's internal rate.
constexpr double kBasebandRate = 500.0;
constexpr double kSymbolRate = 31.25;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Two looks in a row (a quarter of a second apart) must put the carrier
// within this of each other.
constexpr double kSteadyHz = 0.5;
// The spectra start afresh about the chain's frequency once it has moved
// this far from where they began (an operator's retune; a pull-in moves it
// at most a quarter of the symbol rate).
constexpr double kReferHz = 8.0;
} // namespace

void LockGuard::Reset() {
    if (line_) line_->Reset();
    started_ = false;
    candidate_.reset();
}

std::optional<double> LockGuard::Symbol(const FrontEnd& front, double rxFreq, int mode) {
    if (mode != ModeBpsk && mode != ModeQpsk) {
        line_.reset();
        mode_ = mode;
        started_ = false;
        return std::nullopt;
    }
    if (mode != mode_ || !line_) {
        line_.emplace(mode == ModeBpsk ? 2 : 4, kBasebandRate,
                      kSymbolRate + kFalseLockHz + 1.0 + kReferHz);
        mode_ = mode;
        started_ = false;
    }
    if (started_ && std::abs(rxFreq - refHz_) > kReferHz) Reset();
    if (!started_) {
        started_ = true;
        candidate_.reset();
        lastIndex_ = front.IqHistoryIndex;
        refHz_ = rxFreq;
        phase_ = 0.0;
        return std::nullopt;
    }
    // The internal samples since the last symbol (fewer than the history
    // holds), mixed at the chain's frequency as it is now.
    std::optional<double> retune;
    const double step = kTwoPi * (rxFreq - refHz_) / kBasebandRate;
    const auto newest = front.IqHistoryIndex;
    for (uint16_t i = lastIndex_; i != newest; i = static_cast<uint16_t>((i + 1u) & 63u)) {
        phase_ = std::remainder(phase_ + step, kTwoPi);
        const std::complex<double> x(front.IqHistoryI[i], front.IqHistoryQ[i]);
        if (!line_->Execute(x * std::polar(1.0, -phase_))) continue;
        if (!line_->Found()) {
            candidate_.reset();
            continue;
        }
        // The mixer multiplies by the sine for Q: a carrier above the mixer's
        // frequency shows below 0 in its baseband.
        const double carrier = refHz_ - line_->OffsetHz();
        const double distance = std::abs(carrier - rxFreq);
        const bool reachable =
            distance <= kRangeHz || std::abs(distance - kSymbolRate) <= kFalseLockHz;
        // A signal of its own where the chain stands: it is on that one.
        if (distance <= kOnCarrierHz || line_->LineAt(refHz_ - rxFreq) || !reachable) {
            candidate_.reset();
            continue;
        }
        if (candidate_ && std::abs(carrier - *candidate_) <= kSteadyHz) retune = carrier;
        candidate_ = carrier;
    }
    lastIndex_ = newest;
    if (retune) Reset();
    return retune;
}

} // namespace vorka
