// Beside a receiver with AFC on: finds the carrier it rests beside and says
// where it is, so the owner can retune it there as an operator would.
// Differential detection cannot tell a carrier one symbol rate away from one
// on its frequency, and an AFC comes to rest half the symbol rate (a quarter
// for QPSK) beside a carrier, where the bits come out inverted or rotated.
// The guard looks at the receiver's baseband and changes nothing in it.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>

#include "core/rx/carrier_line.h"
#include "core/rx/front_end.h"

namespace vorka {

// Carrier offsets, from where the receiver stands or was tuned, that the
// guard moves it across: any within anyWithinHz, and multiples of stepHz up to the symbol
// rate within LockGuard::kFalseLockHz of one.
struct LockGuardReach {
    double anyWithinHz = 0.0;
    double stepHz = 31.25;
    // Looks in a row (an eighth of a second apart) that must put the carrier
    // at the same place before the guard acts.
    int looks = 2;
    // Only a carrier whose line is the strongest of the whole spectrum.
    bool strongestOnly = false;
};

class LockGuard {
  public:
    // power: 2 (BPSK) or 4 (QPSK). rateHz: the baseband rate, about 500.
    LockGuard(int power, double rateHz, LockGuardReach reach);

    // One baseband sample, mixed at mixerHz (a carrier above the mixer at a
    // positive frequency); standsHz: where the receiver holds the carrier to
    // be; fromHz: what the reach is measured from (where it stands, or where
    // it was tuned). The carrier's frequency when the receiver should be
    // retuned there; the guard then starts afresh.
    std::optional<double> Execute(std::complex<double> x, double mixerHz, double standsHz,
                                  double fromHz);

    // Forget what has been heard (the receiver was retuned or restarted).
    void Reset();

    static constexpr double kFalseLockHz = 2.5;
    // Closer than this the receiver's own AFC is left to finish.
    static constexpr double kOnCarrierHz = 1.5;

  private:
    CarrierLine line_;
    double rate_;
    LockGuardReach reach_;
    bool started_ = false;
    // The spectra are of the baseband as if mixed at refHz_ (the mixer's
    // frequency when they began), so the receiver's own moves (a pull-in)
    // do not smear them; phase_ turns the baseband there.
    double refHz_ = 0.0;
    double phase_ = 0.0;
    std::optional<double> candidate_; // where the first of the looks put the carrier, Hz
    int steadyLooks_ = 0;
};

// The guard beside the standard chain: it reads the chain's 500 Hz baseband
// (the front end's history, read only).
class ChainLockGuard {
  public:
    // Each symbol of the chain, after the front end made it: rxFreq, the
    // chain's frequency; mode, ModeBpsk or ModeQpsk (anything else: the guard
    // rests). The carrier's frequency when the chain should be retuned there.
    std::optional<double> Symbol(const FrontEnd& front, double rxFreq, int mode);
    void Reset();

    // Any carrier within this, and one a symbol rate away.
    static constexpr double kRangeHz = 22.0;

  private:
    std::optional<LockGuard> guard_;
    int mode_ = 0;
    bool started_ = false;
    uint16_t lastIndex_ = 0;
};

} // namespace vorka
