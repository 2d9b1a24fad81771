// The enhanced receiver: one BPSK or QPSK signal at 31.25 baud, from capture
// samples to characters. A filter matched to the transmitted symbol, symbol
// timing from the whole symbol, coherent detection with a phase loop (and
// differential detection while the loop is not locked), frequency
// acquisition over +-15 Hz and more, soft decisions, and a squelch on the
// measured symbol SNR.
//
// Stages, each usable alone: Downmixer -> SymbolFilterTaps (ComplexFir) ->
// SymbolTiming -> PhaseLoop / FrequencyDiscriminator -> SoftViterbi (QPSK) or
// soft bits (BPSK) -> SoftVaricode; QualityEstimator and Squelch beside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/enhanced/carrier.h"
#include "core/enhanced/downmix.h"
#include "core/enhanced/fir.h"
#include "core/enhanced/quality.h"
#include "core/enhanced/soft_varicode.h"
#include "core/enhanced/soft_viterbi.h"
#include "core/enhanced/symbol_timing.h"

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
    bool SquelchOpen() const { return squelch_.IsOpen(); }
    // Estimated SNR of the signal in 2500 Hz, dB (the usual figure for these modes).
    double SnrDb() const;
    // Estimated Es/N0 at the symbol instants, dB.
    double SymbolSnrDb() const { return quality_.SymbolSnrDb(); }
    bool PhaseLocked() const { return loop_.Locked(); }
    uint64_t Characters() const { return characters_; }
    uint64_t Erasures() const { return erasures_; }
    const EnhancedConfig& Config() const { return config_; }

  private:
    void Baseband(Complex x);
    void Symbol(Complex y);
    void Deliver(int bit, double reliability, bool trusted);
    void Retune(double frequencyHz);
    // The bit leaving now came from symbols not taken while pulling in.
    bool Trusted() const;
    // Locked, and the carrier stands a false lock's distance from the loop
    // (steadyOffsetHz: carrier less the mixer, read over a long time), where
    // it stood as the loop locked (atLockHz).
    bool FalseLockSeen(double steadyOffsetHz, double atLockHz) const;

    EnhancedConfig config_;
    Sink sink_;
    Downmixer mixer_;
    double samplesPerSymbol_;
    ComplexFir symbolFilter_;
    ComplexFir acquisitionFilter_;
    SymbolTiming timing_;
    FrequencyDiscriminator discriminator_;
    std::optional<CarrierSearch> search_; // BPSK only
    PhaseLoop loop_;
    QualityEstimator quality_;      // for the figure shown and the soft decisions
    QualityEstimator quickQuality_; // opens the squelch fast on a locked signal
    Squelch squelch_;
    SoftViterbi viterbi_;
    SoftVaricode varicode_;
    double centre_;
    double searchCentre_;      // the line search's reference
    bool lineGuide_ = false;   // the line, not the discriminator, says where the carrier is
    double lockReading_ = 0.0; // the discriminator's reading as the loop last locked
    bool wasLocked_ = false;   // at the symbol before
    double falseLockGuardHz_;
    int unlockedSymbols_ = 1 << 20; // symbols since the phase loop held, capped
    int restingSymbols_ = 0;        // unlocked beside a near carrier, in a row
    int unheardSymbols_ = 0;        // since a signal was last seen, capped
    bool acquired_ = false;         // the loop has locked since the tuning or the quiet
    Complex previous_{};            // last symbol as received
    Complex previousRotated_{};     // and with the loop's phase removed
    int openSymbols_ = 0;           // since the squelch opened, up to the hold
    bool gateOpen_ = false;         // bits pass to the character decoder
    bool gateWasOpen_ = false;
    uint64_t trusted_ = 0; // per symbol, newest in bit 0: not pulling in
    bool lastTrusted_ = false;
    int sinceOpen_ = 0;               // symbols since the gate opened, up to kBitDelay
    std::array<double, 64> energy_{}; // |symbol|^2 of the latest symbols
    uint64_t symbolCount_ = 0;
    bool carried_ = false;
    // BPSK bits wait as long as QPSK bits do in the Viterbi decoder.
    static constexpr int kBitDelay = SoftViterbi::kDelay - 1;
    static constexpr int kTrustWindow = 9; // symbols judged around a bit's own
    struct DelayedBit {
        int bit = 0;
        double reliability = 0.0;
        bool valid = false;
    };
    std::array<DelayedBit, kBitDelay> delayLine_{};
    int delayPos_ = 0;
    uint64_t characters_ = 0;
    uint64_t erasures_ = 0;
};

} // namespace vorka::enhanced
