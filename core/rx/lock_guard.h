// Beside a receive chain with AFC on: finds the carrier the chain rests
// beside and says where it is, so the owner can retune the chain there as an
// operator would. The chain's differential detection cannot tell a carrier
// one symbol rate away from one on its frequency, and its AFC comes to rest
// half the symbol rate (a quarter for QPSK) beside a carrier, where the bits
// come out inverted or rotated. The guard reads the chain's 500 Hz baseband
// (the front end's history, read only) and changes nothing in the chain.
#pragma once

#include <cstdint>
#include <optional>

#include "core/rx/carrier_line.h"
#include "core/rx/front_end.h"

namespace vorka {

class LockGuard {
  public:
    // Each symbol of the chain, after the front end made it: rxFreq, the
    // chain's frequency; mode, ModeBpsk or ModeQpsk (anything else: the guard
    // rests). The carrier's frequency when the chain should be retuned there.
    std::optional<double> Symbol(const FrontEnd& front, double rxFreq, int mode);

    // Forget what has been heard (the chain was retuned or restarted).
    void Reset();

    // Carrier offsets the guard moves the chain across: any within kRangeHz,
    // and the symbol rate within kFalseLockHz (where the chain decodes
    // cleanly, but one whole turn per symbol off).
    static constexpr double kRangeHz = 22.0;
    static constexpr double kFalseLockHz = 2.5;
    // Closer than this the chain's own AFC is left to finish.
    static constexpr double kOnCarrierHz = 1.5;

  private:
    std::optional<CarrierLine> line_;
    int mode_ = 0;
    bool started_ = false;
    uint16_t lastIndex_ = 0;
    // The spectra are of the baseband as if mixed at refHz_ (the chain's
    // frequency when they began), so the chain's own moves (a pull-in)
    // do not smear them; phase_ turns the chain's baseband there.
    double refHz_ = 0.0;
    double phase_ = 0.0;
    std::optional<double> candidate_; // where the last look put the carrier, Hz
};

} // namespace vorka
