#include "core/rx/lock_guard.h"

#include <cmath>
#include <numbers>

#include "core/files/settings.h"

namespace vorka {

namespace {
constexpr double kSymbolRate = 31.25;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The looks in a row must put the carrier within this of the first.
constexpr double kSteadyHz = 0.5;
// The spectra start afresh about the mixer once it has moved this far from
// where they began (an operator's retune; a pull-in moves it at most a
// quarter of the symbol rate).
constexpr double kReferHz = 8.0;
// The front end's internal rate.
constexpr double kChainBasebandRate = 500.0;
} // namespace

LockGuard::LockGuard(int power, double rateHz, LockGuardReach reach)
    : line_(power, rateHz, kSymbolRate + kFalseLockHz + 1.0 + kReferHz), rate_(rateHz),
      reach_(reach) {}

void LockGuard::Reset() {
    line_.Reset();
    started_ = false;
    candidate_.reset();
}

std::optional<double> LockGuard::Execute(std::complex<double> x, double mixerHz, double standsHz,
                                         double fromHz) {
    if (started_ && std::abs(mixerHz - refHz_) > kReferHz) Reset();
    if (!started_) {
        started_ = true;
        refHz_ = mixerHz;
        phase_ = 0.0;
    }
    phase_ = std::remainder(phase_ + kTwoPi * (mixerHz - refHz_) / rate_, kTwoPi);
    if (!line_.Execute(x * std::polar(1.0, phase_))) return std::nullopt;
    if (!line_.Found() || (reach_.strongestOnly && !line_.Strongest())) {
        candidate_.reset();
        return std::nullopt;
    }
    const double carrier = refHz_ + line_.OffsetHz();
    const double distance = std::abs(carrier - fromHz);
    const double k = std::round(distance / reach_.stepHz);
    const bool reachable =
        distance <= reach_.anyWithinHz || (k >= 1.0 && k * reach_.stepHz <= kSymbolRate &&
                                           std::abs(distance - k * reach_.stepHz) <= kFalseLockHz);
    // A signal of its own where the receiver stands: it is on that one.
    if (std::abs(carrier - standsHz) <= kOnCarrierHz || !reachable ||
        line_.LineAt(standsHz - refHz_)) {
        candidate_.reset();
        return std::nullopt;
    }
    if (candidate_ && std::abs(carrier - *candidate_) <= kSteadyHz) {
        ++steadyLooks_;
    } else {
        candidate_ = carrier;
        steadyLooks_ = 1;
    }
    if (steadyLooks_ < reach_.looks) return std::nullopt;
    Reset();
    return carrier;
}

void ChainLockGuard::Reset() {
    if (guard_) guard_->Reset();
    started_ = false;
}

std::optional<double> ChainLockGuard::Symbol(const FrontEnd& front, double rxFreq, int mode) {
    if (mode != ModeBpsk && mode != ModeQpsk) {
        guard_.reset();
        mode_ = mode;
        return std::nullopt;
    }
    if (mode != mode_ || !guard_) {
        guard_.emplace(mode == ModeBpsk ? 2 : 4, kChainBasebandRate,
                       LockGuardReach{kRangeHz, kSymbolRate});
        mode_ = mode;
        started_ = false;
    }
    if (!started_) {
        started_ = true;
        lastIndex_ = front.IqHistoryIndex;
        return std::nullopt;
    }
    // The internal samples since the last symbol (fewer than the history
    // holds), mixed at the chain's frequency as it is now. The chain's mixer
    // multiplies by the sine for Q, so a carrier above its frequency shows
    // below 0: the conjugate turns that round.
    std::optional<double> retune;
    const auto newest = front.IqHistoryIndex;
    for (uint16_t i = lastIndex_; i != newest; i = static_cast<uint16_t>((i + 1u) & 63u)) {
        const std::complex<double> x(front.IqHistoryI[i], -front.IqHistoryQ[i]);
        if (auto f = guard_->Execute(x, rxFreq, rxFreq, rxFreq)) retune = f;
    }
    lastIndex_ = newest;
    return retune;
}

} // namespace vorka
