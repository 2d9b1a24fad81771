// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/receiver.h"

namespace vorka {

// Carries each symbol from the front end through bit decision, carrier detect and Varicode, and
// feeds the phase error back into the oscillator frequency. BPSK decides bits directly and QPSK
// goes through the Viterbi decoder, but both meet in BitDecided. The carrier detect gates
// character output and AFC.
Receiver::Receiver(const RatePlan& plan, const DspTables& tables, const Varicode& alphabet,
                   const ReceiverOptions& options, RxCharSink& sink, double hz)
    : plan_(&plan), tables_(&tables), dec_(&alphabet.VaricodeDec), options_(&options),
      sink_(&sink) {
    Reset();
    SetFrequency(hz);
}

void Receiver::Reset() {
    front = FrontEnd{};
    sym = SymbolState{};
    sym.ResetAverages();
    viterbi = Viterbi{};
    viterbi.ViterbiInit();
    decoder = VaricodeDecoder{};
}

void Receiver::SetFrequency(double hz) {
    // Kept in Hz because AFC steps can be far smaller than one oscillator step (about 0.12 Hz at
    // 8000 Hz); they add up here until the rounded increment changes.
    RxFreq_ = hz;
    RxNcoInc_ = PhaseIncrement(hz, plan_->SampleRate);
}

void Receiver::RatePlanChanged() {
    RxNcoInc_ = PhaseIncrement(RxFreq_, plan_->SampleRate);
    front.ResetComb();
}

void Receiver::AfcMove(double hz) {
    if (observer_) observer_->AfcMoving(hz);
    SetFrequency(hz);
}

void Receiver::ProcessSymbol(uint16_t phase, uint16_t amplitude) {
    const int mode = options_->mode;
    sym.Advance(phase, mode == ModeQpsk);

    if (observer_) observer_->SymbolFrontEnd(front);

    if (mode == ModeQpsk) {
        ViterbiDecode(sym.PhaseDelta);
    } else if (mode == ModeBpsk) {
        const double q = sym.FoldedAvgSin * sym.FoldedAvgSin + sym.FoldedAvgCos * sym.FoldedAvgCos;
        // Between 0.05 and 0.25 the detect keeps its state, so it does not flutter around one
        // threshold.
        if (q > 0.25) SetDcd(true);
        if (q < 0.05) SetDcd(false);
        // Phase steps 192..255 and 0..63, nearer no change, give 1; 64..191, nearer a reversal,
        // give 0.
        BitDecided(((sym.PhaseDelta + 64u) & 255u) < 128u ? 1 : 0);
    }

    if (observer_) observer_->SymbolDecoded(sym.PhaseDelta, amplitude, sym.DcdOpen);

    if (sym.DcdOpen && options_->afc) AfcTrack(sym.PhaseDelta);
}

void Receiver::ViterbiDecode(uint8_t delta) {
    if (options_->invertQpsk) delta = static_cast<uint8_t>(256u - delta);
    const Viterbi::Step step = viterbi.Advance(delta);
    BitDecided(step.bit);
    // Lower is better here, so the detect opens below 12 and closes above 25.
    sym.QpskQuality = 0.96 * sym.QpskQuality + 0.04 * step.best;
    if (sym.QpskQuality < 12.0) SetDcd(true);
    if (sym.QpskQuality > 25.0) SetDcd(false);
}

void Receiver::BitDecided(int bit) {
    sym.BitHistory = ((sym.BitHistory << 1) | static_cast<uint32_t>(bit & 1)) & 0x3FFFFu;
    if (sym.BitHistory == 0x3FFFFu) {
        // Eighteen 1s: a carrier without reversals is no signal to decode.
        SetDcd(false);
        sym.FoldedAvgCos = 0.0;
        sym.FoldedAvgSin = 0.0;
        // Still 29.76 or more after this symbol's smoothing, so the detect does not reopen at
        // once.
        sym.QpskQuality = 31.0;
    } else if (sym.BitHistory == 0) {
        // Eighteen reversals: the idle signal.
        SetDcd(true);
        sym.FoldedAvgCos = 1.0;
        sym.FoldedAvgSin = 0.0;
        sym.QpskQuality = 0.0;
    }
    if (options_->squelchOff || sym.DcdOpen) VaricodeBit(bit);
}

void Receiver::SetDcd(bool open) {
    // Only a real change passes, so the decoder reset and pull-in happen once per opening.
    if (open == sym.DcdOpen) return;
    if (!open) {
        sym.DcdOpen = false;
        return;
    }
    decoder.ResetDecoder();
    if (options_->afc) {
        // Pull in by the averaged phase error before tracking starts.
        const double k = options_->mode == ModeQpsk ? 0.125 : 0.25;
        // Must read the averages before they are overwritten below.
        AfcMove(RxFreq_ + k * 31.25 * VectorAngle(sym.FoldedAvgCos, sym.FoldedAvgSin));
    }
    sym.FoldedAvgCos = 1.0;
    sym.FoldedAvgSin = 0.0;
    sym.DcdOpen = true;
}

void Receiver::AfcTrack(uint8_t delta) {
    int e;
    if (options_->mode == ModeBpsk) {
        // Folded by half a turn so both bit values steer alike: delta 1 gives -63 and moves up
        // 0.0189 Hz, 127 gives 63 and moves down as much, while exactly 0 or 128 moves nothing.
        e = (delta & 127) - 64;
        if (e == -64) e = 0;
    } else if (options_->mode == ModeQpsk) {
        e = (delta & 63) - 32;
        if (e == -32) e = 0;
    } else {
        return;
    }
    AfcMove(RxFreq_ - e * 0.0003);
}

} // namespace vorka
