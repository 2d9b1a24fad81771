// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver: one BPSK or QPSK signal at 31.25 baud, from capture
// samples to characters. A filter matched to the transmitted symbol, symbol
// timing from the whole symbol, coherent detection with a phase loop (and
// differential detection while the loop is not locked), frequency
// acquisition over +-15 Hz and more, soft decisions, and a squelch on the
// measured symbol SNR.
//
// Stages, each usable alone: Downmixer -> SymbolFilterTaps (ComplexFir) ->
// SymbolTiming -> PhaseLoop (tracking), steered by Acquisition -> Decisions
// (soft bits for BPSK, SoftViterbi for QPSK) -> SoftVaricode; QualityGate
// (estimates, squelch, gate) beside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/enhanced/acquisition.h"
#include "core/enhanced/carrier.h"
#include "core/enhanced/decisions.h"
#include "core/enhanced/downmix.h"
#include "core/enhanced/fir.h"
#include "core/enhanced/quality_gate.h"
#include "core/enhanced/soft_varicode.h"
#include "core/enhanced/symbol_timing.h"
#include "core/rx/lock_guard.h"

namespace vorka {
struct Varicode;
}

namespace vorka::enhanced {

enum class Modulation { Bpsk, Qpsk };

struct EnhancedConfig {
    double sampleRate = 11025.0; // capture rate, Hz, 1000..384000
    Modulation mode = Modulation::Bpsk;
    bool invertedQpsk = false;
    double frequencyHz = 1000.0; // start frequency, 0 < f < sampleRate / 2
    bool afc = true;
    // AFC keeps the frequency within this distance of the start (or of the
    // last SetFrequency), a range that follows an open signal's drift, Hz.
    // Beyond the +-15 Hz pull-in, short of a neighbour 50 Hz away.
    double pullRangeHz = 20.0;
    bool squelch = true; // false: every decided bit reaches the decoder
    // With AFC: a carrier a symbol rate from the tuning, beyond the pull
    // range, where the receiver hears a signal but no carrier of its own,
    // is taken (the operator's receiver; a band decoder, which places a
    // receiver on every signal it finds, leaves it off).
    bool lockGuard = false;
    // BPSK: a character is erased when one of its bits has a reliability
    // (|log-likelihood ratio|) below this; 0 never erases for it.
    double erasureThreshold = 0.3;
};

class EnhancedReceiver {
  public:
    using Sink = std::function<void(uint8_t)>;

    // The alphabet is read here (receive table and codes in use) and not kept.
    // Throws std::invalid_argument on a configuration out of range.
    EnhancedReceiver(const EnhancedConfig& config, const Varicode& alphabet, Sink sink);

    // Capture samples, any number at a time; characters reach the sink as
    // they are decided.
    void Execute(const int16_t* samples, std::size_t n);

    // Back to the configured start frequency with all state cleared.
    void Reset();
    // Retunes: new centre for the AFC's range, loops restarted.
    void SetFrequency(double frequencyHz);

    // The signal's frequency as tracked, Hz.
    double Frequency() const;
    bool SquelchOpen() const { return quality_.SquelchOpen(); }
    // Estimated SNR of the signal in 2500 Hz, dB (the usual figure for these modes).
    double SnrDb() const;
    // Estimated Es/N0 at the symbol instants, dB.
    double SymbolSnrDb() const { return quality_.Steady().SymbolSnrDb(); }
    bool PhaseLocked() const { return loop_.Locked(); }
    uint64_t Characters() const { return characters_; }
    uint64_t Erasures() const { return erasures_; }
    const EnhancedConfig& Config() const { return config_; }

  private:
    void Baseband(Complex x);
    void Symbol(Complex y);
    // trusted: the bit's symbols came after the pull-in (acquired) and, on a
    // fresh gate, carried the signal.
    void Deliver(int bit, double reliability, bool acquired, bool trusted);
    void Decode(int bit, double reliability);
    void Retune(double frequencyHz);

    EnhancedConfig config_;
    Sink sink_;
    Downmixer mixer_;
    double samplesPerSymbol_;
    ComplexFir symbolFilter_;
    SymbolTiming timing_;
    Acquisition acquisition_;
    // With AFC, moves the receiver onto a carrier a symbol rate from its
    // tuning, beyond the pull range, where it would rest beside it.
    LockGuard guard_;
    PhaseLoop loop_; // tracking
    QualityGate quality_;
    Decisions decisions_;
    SoftVaricode varicode_;
    FadeBridge bridge_;
    PreRoll preRoll_;
    bool delivering_ = false; // the last bit reached the decoder
    int passed_ = 0;          // bits passed since the gate last opened fresh, capped
    uint64_t characters_ = 0;
    uint64_t erasures_ = 0;
};

} // namespace vorka::enhanced
