// SPDX-License-Identifier: GPL-3.0-or-later
// One signal's whole receive chain: front end, symbol processing, Viterbi
// decoder, Varicode decoder, carrier detect and AFC, at its own frequency.
// What it shares (the rate plan, the DSP tables, the alphabet, its options)
// it is given and never owns, so a receiver is small and cheap to create,
// reset and retune, and any number of them can run side by side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/files/settings.h"
#include "core/rx/dsp_tables.h"
#include "core/rx/front_end.h"
#include "core/rx/rate_plan.h"
#include "core/rx/symbol_processing.h"
#include "core/rx/varicode.h"
#include "core/rx/viterbi.h"

namespace vorka {

// How a receiver decodes. Read live on every sample, so the owner may change
// them between calls.
struct ReceiverOptions {
    int mode = ModeBpsk;     // ModeBpsk or ModeQpsk; any other mode decodes nothing
    bool narrow = false;     // the 64-tap filter instead of the 32-tap one
    bool invertQpsk = false; // QPSK with the phase steps mirrored
    bool squelchOff = false; // decode whatever the carrier detect says
    bool afc = true;         // the carrier detect and AFC may move the frequency
};

// Where the decoded characters go.
class RxCharSink {
  public:
    virtual ~RxCharSink() = default;
    virtual void RxChar(uint8_t c) = 0;
};

// What a window shows of a receiver. Every call is optional.
class ReceiverObserver {
  public:
    virtual ~ReceiverObserver() = default;
    // Each symbol, after its phase step and averages and before it is decoded.
    // The waterfall reads the front end here (and clears its overload flag).
    virtual void SymbolFrontEnd(FrontEnd&) {}
    // Each symbol once decoded: phase step (256 per turn), log amplitude, and
    // whether the carrier detect is open.
    virtual void SymbolDecoded(uint8_t /*phaseDelta*/, uint16_t /*amplitude*/, bool /*open*/) {}
    // The receiver moves itself to a new frequency (AFC, carrier-detect
    // pull-in); called just before the move.
    virtual void AfcMoving(double /*hz*/) {}
};

class Receiver {
  public:
    // plan, tables, alphabet and options must outlive the receiver; the
    // receiver reads them as they are at each call. hz: the receive frequency.
    Receiver(const RatePlan& plan, const DspTables& tables, const Varicode& alphabet,
             const ReceiverOptions& options, RxCharSink& sink, double hz = 0.0);

    // null: nobody watches.
    void SetObserver(ReceiverObserver* observer) { observer_ = observer; }
    // A copy keeps the sink and observer of the original; give it its own.
    void SetSink(RxCharSink& sink) { sink_ = &sink; }

    // Back to the start state of every stage, at the same frequency: carrier
    // detect closed, the bit history all ones, averages reset, decoders cleared.
    void Reset();

    // Retunes to hz; nothing else changes (no observer call).
    void SetFrequency(double hz);
    double Frequency() const { return RxFreq_; }
    uint16_t NcoInc() const { return RxNcoInc_; }

    // After the rate plan changed: the oscillator step follows, the comb restarts.
    void RatePlanChanged();

    // One capture sample through the whole chain.
    void Execute(int16_t x) {
        RxSymbol s;
        if (front.Execute(x, *plan_, *tables_, RxNcoInc_, options_->narrow, s))
            ProcessSymbol(s.phase, s.amplitude);
    }
    void Execute(const int16_t* x, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            Execute(x[i]);
    }

    // The steps after the front end, each usable on its own.
    void ProcessSymbol(uint16_t phase, uint16_t amplitude);
    void ViterbiDecode(uint8_t delta);
    void BitDecided(int bit);
    void SetDcd(bool open);
    void AfcTrack(uint8_t delta);
    // A bit for the Varicode decoder alone (the transmitter's echo comes in here).
    void VaricodeBit(int bit) {
        if (const auto c = decoder.VaricodeBit(bit, *dec_)) sink_->RxChar(*c);
    }
    // What opening capture does to the averages.
    void ResetAverages() { sym.ResetAverages(); }

    FrontEnd front;
    SymbolState sym;
    Viterbi viterbi;
    VaricodeDecoder decoder;

  private:
    void AfcMove(double hz);

    const RatePlan* plan_;
    const DspTables* tables_;
    const VaricodeDecTable* dec_;
    const ReceiverOptions* options_;
    RxCharSink* sink_;
    ReceiverObserver* observer_ = nullptr;
    double RxFreq_ = 0.0;
    uint16_t RxNcoInc_ = 0;
};

} // namespace vorka
