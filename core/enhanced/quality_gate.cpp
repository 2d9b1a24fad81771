// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/quality_gate.h"

#include <algorithm>
#include <stdexcept>

namespace vorka::enhanced {

namespace {

// A signal is seen while the quick Es/N0 estimate, its window filled, stands
// above this (on noise it mostly reads far below 0 dB).
constexpr double kSeenSnrDb = 3.0;
// Squelch on the Es/N0 estimate. Noise alone mostly reads below 0 dB but
// swings a few dB over the averaging time, so a modest figure opens only with
// the phase held.
constexpr double kSquelchOpenDb = 3.0;
constexpr double kSquelchStrongDb = 6.0; // opens without phase lock
constexpr double kSquelchCloseDb = 1.5;
constexpr int kSquelchSustain = 32;           // symbols above kSquelchOpenDb: opens unlocked
constexpr int kSquelchHold = 8;               // symbols open before bits pass
constexpr double kQuickQualitySymbols = 16.0; // averaging of the quick estimate
constexpr int kFadeSymbols = 32;
// The steady symbol-to-symbol figure opens alone above this for this long:
// a signal fading faster than the loop holds. A neighbour's leak beats
// against the tuned frequency and turns its products away from their
// points, so it reads this only at a narrow set of distances.
constexpr double kSymbolToSymbolOpenDb = 6.0;
// QPSK products spread over four points, so the same signal reads lower.
constexpr double kSymbolToSymbolOpenQpskDb = 3.0;
constexpr int kSymbolToSymbolSustain = 32;

} // namespace

QualityGate::QualityGate(int bitDelay, int points)
    : bitDelay_(bitDelay), points_(points), quick_(kQuickQualitySymbols),
      squelch_(kSquelchOpenDb, kSquelchStrongDb, kSquelchCloseDb, kSquelchSustain) {
    if (bitDelay < 1 || bitDelay + 2 > static_cast<int>(energy_.size()))
        throw std::invalid_argument("bad bit delay");
}

void QualityGate::Measure(std::complex<double> symbol) {
    steady_.Execute(symbol);
    quick_.Execute(symbol);
}

bool QualityGate::SignalSeen() const {
    return WarmedUp() && quick_.SymbolSnrDb() > kSeenSnrDb;
}

void QualityGate::Judge(std::complex<double> symbol, std::complex<double> rotated,
                        bool phaseLocked) {
    // A signal is on while the squelch is open.
    const bool on = squelch_.IsOpen();
    // The steady estimate takes them only while the quick one has seen the
    // signal within the last kFadeSymbols: through a fade, but not for long
    // after a signal has ended.
    quick_.Coherent(symbol, rotated, phaseLocked, on, true, points_);
    unseen_ = quick_.SymbolSnrDb() > kSquelchCloseDb ? 0 : std::min(unseen_ + 1, kFadeSymbols);
    steady_.Coherent(symbol, rotated, phaseLocked, on, squelch_.IsOpen() && unseen_ < kFadeSymbols,
                     points_);
    // The first estimates rest on a handful of symbols and swing by tens of
    // dB on noise; the squelch waits until the quick one has filled its window.
    const bool symbolToSymbol = steady_.DifferentialSnrDb() >
                                (points_ == 4 ? kSymbolToSymbolOpenQpskDb : kSymbolToSymbolOpenDb);
    differentialAbove_ =
        symbolToSymbol ? std::min(differentialAbove_ + 1, kSymbolToSymbolSustain) : 0;
    if (WarmedUp())
        squelch_.Execute(steady_.SymbolSnrDb(), quick_.SymbolSnrDb(), phaseLocked,
                         differentialAbove_ >= kSymbolToSymbolSustain);
    openSymbols_ = squelch_.IsOpen() ? std::min(openSymbols_ + 1, kSquelchHold) : 0;
    // Of the symbols before the gate opened, only those that carried the
    // signal's energy count. The signal's level is known only once the
    // squelch opens, so each symbol's energy waits beside its bit; a bit
    // compares two symbols and needs both.
    energy_[symbols_ % energy_.size()] = std::norm(symbol);
    ++symbols_;
    {
        const auto delay = static_cast<uint64_t>(bitDelay_);
        leavingEnergy_ = symbols_ >= delay + 2u
                             ? std::min(energy_[(symbols_ - delay - 1u) % energy_.size()],
                                        energy_[(symbols_ - delay - 2u) % energy_.size()])
                             : 0.0;
    }
    const bool judged = gateOpen_ && sinceOpen_ >= bitDelay_;
    carried_ = true;
    if (!judged) {
        const double floor = 0.1 * steady_.SignalPower();
        const auto delay = static_cast<uint64_t>(bitDelay_);
        for (const uint64_t back : {delay + 1u, delay + 2u})
            carried_ = carried_ && symbols_ >= back &&
                       energy_[(symbols_ - back) % energy_.size()] >= floor;
    }
    gateWasOpen_ = gateOpen_;
    gateOpen_ = openSymbols_ >= kSquelchHold;
    sinceOpen_ = gateOpen_ ? std::min(sinceOpen_ + 1, bitDelay_) : 0;
}

void QualityGate::Reset() {
    steady_.Reset();
    quick_.Reset();
    squelch_.Reset();
    openSymbols_ = 0;
    gateOpen_ = gateWasOpen_ = false;
    sinceOpen_ = 0;
    energy_ = {};
    symbols_ = 0;
    carried_ = false;
    leavingEnergy_ = 0.0;
    unseen_ = kFadeSymbols;
    differentialAbove_ = 0;
}

void PreRoll::Add(int bit, double reliability, double energy) {
    held_[next_] = {bit, reliability, energy};
    next_ = (next_ + 1) % kSize;
    count_ = std::min(count_ + 1, kSize);
}

void FadeBridge::Start() {
    holding_ = true;
    count_ = 0;
}

bool FadeBridge::Hold(int bit, double reliability) {
    if (!holding_) return false;
    if (count_ == held_.size()) {
        Drop();
        return false;
    }
    held_[count_++] = {bit, reliability};
    return true;
}

void FadeBridge::Drop() {
    holding_ = false;
    count_ = 0;
}

} // namespace vorka::enhanced
