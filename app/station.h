// The station: one of each subsystem's state, and the operations that cross
// between them. A fresh station is in the state start-up leaves it in.
#pragma once

#include <cstdint>
#include <string>

#include "app/host.h"
#include "app/settings.h"
#include "rx/dsp_tables.h"
#include "rx/front_end.h"
#include "rx/rate_plan.h"
#include "rx/symbol_processing.h"
#include "rx/varicode.h"
#include "rx/viterbi.h"
#include "ui/frequency.h"

namespace vorka {

class Station {
public:
    explicit Station(Host& host);

    Host& host;
    Settings settings;
    Controls controls;
    int OperatingMode = ModeBpsk;

    RatePlan plan;
    DspTables tables;
    Frequencies freq;
    FrontEnd rx;
    SymbolState sym;
    Viterbi viterbi;
    Varicode varicode;

    // Sample-rate plan. 0 is stored as "not set" and changes nothing else. A
    // rate the chain cannot run at (outside 750..16000 Hz, or not finite) is
    // refused: it is stored as 0, so nothing opens, and false is returned.
    bool ComputeRatePlan(double sampleRate);

    // which: SideReceive, SideTransmit or SideBoth.
    void SetFrequency(double value, int which);

    void RxSample(int16_t x);
    void ProcessSymbol(uint16_t phase, uint16_t amplitude);
    void BitDecided(int bit);
    void SetDcd(bool open);
    void AfcTrack(uint8_t delta);
    void ViterbiDecode(uint8_t delta);

    // What opening capture does to the receive averages.
    void ResetRxAverages() {
        sym.FoldedAvgCos = 0.0;
        sym.FoldedAvgSin = 0.0;
        sym.QpskQuality = 32.0;
    }

private:
    void InternalSample();
};

} // namespace vorka
