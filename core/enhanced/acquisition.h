// The enhanced receiver's acquisition: where the carrier stands from the
// mixer, and the steering that brings the mixer and the phase loop onto it.
// A wide frequency discriminator (quick and slow readings), for BPSK the line
// search, the AFC's range about the tuning, the false-lock check of a locked
// loop, and the record of which symbols were taken while pulling in from
// beyond a false lock's distance (their bits are garbage).
#pragma once

#include <complex>
#include <cstdint>
#include <optional>

#include "core/enhanced/carrier.h"
#include "core/enhanced/fir.h"

namespace vorka::enhanced {

class QualityGate;

struct AcquisitionConfig {
    int points = 2;                 // 2 BPSK, 4 QPSK
    double rateHz = 1000.0;         // baseband rate
    double samplesPerSymbol = 32.0; // at that rate
    bool afc = true;
    double pullRangeHz = 20.0;
    double centreHz = 1000.0; // tuned frequency
    int bitDelay = 31;        // symbols from a bit's own symbol to its leaving the decisions
};

class Acquisition {
  public:
    explicit Acquisition(const AcquisitionConfig& config);

    // One baseband sample, as mixed and after the symbol filter, with the
    // mixer at mixerHz.
    void Baseband(std::complex<double> x, std::complex<double> filtered, double mixerHz);
    // The unlocked phase loop may take its frequency aid at this symbol.
    bool Aid(const QualityGate& quality) const;
    // After the loop's step at each symbol: reads where the carrier stands
    // and whether this symbol was taken while pulling in.
    void Read(bool locked, double mixerHz);
    // Then, with AFC: the steering of the loop, and the mixer's new frequency.
    double Steer(PhaseLoop& loop, double mixerHz, bool locked, bool signalSeen, bool squelchOpen);
    // The bit leaving now came from symbols not taken while pulling in.
    bool Trusted() const;
    // The loop has locked since the tuning or the quiet.
    bool Acquired() const { return acquired_; }
    // The centre of the AFC's range.
    double CentreHz() const { return centre_; }
    // New centre for the range; what was read about the old one is forgotten.
    void Retune(double centreHz);
    void Reset();

  private:
    // Locked, and the carrier stands a false lock's distance from the loop
    // (steadyOffsetHz: carrier less the mixer, read over a long time), where
    // it stood as the loop locked (atLockHz).
    bool FalseLockSeen(double steadyOffsetHz, double atLockHz) const;

    AcquisitionConfig config_;
    ComplexFir filter_;
    FrequencyDiscriminator discriminator_;
    std::optional<CarrierSearch> search_; // BPSK only
    double falseLockGuardHz_;
    double centre_;
    double searchCentre_;      // the line search's reference
    bool lineGuide_ = false;   // the line, not the discriminator, says where the carrier is
    double lockReading_ = 0.0; // the discriminator's reading as the loop last locked
    bool wasLocked_ = false;   // at the symbol before
    bool acquired_ = false;
    // This symbol's readings, carrier less mixer, Hz.
    bool line_ = false;
    double lineOffset_ = 0.0;
    double quick_ = 0.0;
    double slow_ = 0.0;
    int unlockedSymbols_ = 1 << 20; // symbols since the phase loop held, capped
    int restingSymbols_ = 0;        // unlocked beside a near carrier, in a row
    int unheardSymbols_ = 0;        // since a signal was last seen, capped
    uint64_t trusted_ = 0;          // per symbol, newest in bit 0: not pulling in
};

} // namespace vorka::enhanced
