// SPDX-License-Identifier: GPL-3.0-or-later
// Transmit: the queue, the sequencer and the symbol FIFO that feeds the render.
#include "core/station/station.h"

#include "core/tx/tx_queue.h"

namespace vorka {

namespace {
inline bool IsPsk(uint8_t mode) {
    return mode == ModeBpsk || mode == ModeQpsk;
}
} // namespace

// The carrier that closes a BPSK or QPSK run. After QPSK it is sent as coded 1
// bits, so the encoder is flushed through its last four steps and the
// receiver's decoder can finish the final character; from the fifth symbol on
// the register is 0 and the steps are 0, a steady carrier as after BPSK.
uint8_t Station::PostambleCode(uint8_t from) const {
    if (from != ModeQpsk) return SymCarrier | SymData;
    return static_cast<uint8_t>(SymQpsk | SymCarrier | SymData |
                                (settings.InvertQpsk ? SymInvert : 0));
}

int Station::TxQueueFree() const {
    return txq.QueueFree();
}

void Station::QueueTx(uint8_t c) {
    txq.Queue(c, OperatingMode);
}

void Station::NextTxItem() {
    if (!txq.FifoEmpty()) return;
    if (FileSending()) {
        ReadSendFile();
        return;
    }
    uint8_t c;
    if (txq.Take(c)) DispatchTxItem(c);
}

void Station::DispatchTxItem(uint8_t c) {
    txAbandoned_ = false;
    auto send = [this](int n, uint8_t code) {
        for (int i = 0; i < n; ++i)
            SendSymbol(code);
    };
    if (c <= 4) {
        const uint8_t from = txq.TxMode;
        if (c == from) return;
        switch (c) {
        case TxEnd:
            if (IsPsk(from)) send(37, PostambleCode(from)); // 1.18 s of carrier
            send(9, 0x00);
            send(1, SymEnd);
            break;
        case TxTune:
            send(9, SymCarrier | SymData);
            break;
        case ModeBpsk:
        case ModeQpsk:
            if (!IsPsk(from)) send(37, SymEcho | SymCarrier); // preamble of reversals
            break;
        case ModeCw:
            if (IsPsk(from))
                send(37, PostambleCode(from));
            else if (from == 0)
                send(9, 0x00); // silence while the transmitter keys up
            break;
        }
        // A transmission that could not start leaves the sequencer idle.
        if (!txAbandoned_) txq.TxMode = c;
        return;
    }
    switch (txq.TxMode) {
    case ModeBpsk:
        SendCharBpsk(c);
        break;
    case ModeQpsk:
        SendCharQpsk(c);
        break;
    case ModeCw:
        SendCharMorse(c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c);
        break;
    default:
        break; // idle or Tune: dropped
    }
}

void Station::SendSymbol(uint8_t s) {
    if (txAbandoned_) return;
    txq.FifoPush(s);
    if (!sound.PlaybackHandle) {
        CloseCapture();
        OpenPlayback();
        if (!sound.PlaybackHandle) {
            // Refused (no rate, or the device would not open): never keyed.
            if (!txAbandoned_) AbandonTransmission("playback is not available");
            return;
        }
        PttOn();
        // Whatever ran meanwhile may have ended the transmission (a host whose
        // message box runs the device handlers): nothing more of it is sent.
        if (!sound.PlaybackHandle) return;
        if (controls.NetChecked) SetFrequency(RxFreq(), SideTransmit);
        playback->Pause();
        txq.PrimeCount = 9;
    }
    if (txq.PrimeCount > 0 && txq.FifoPop(txq.CurrentSymbol)) {
        RenderSymbol(txq.CurrentSymbol);
        if (--txq.PrimeCount == 0) playback->Restart();
    }
}

void Station::TxOff() {
    if (txq.TxOffPending)
        StopTxNow();
    else
        QueueTx(TxEnd);
    txq.TxOffPending = true;
    SetEnabled(Control::TxWindow, false);
    SetEnabled(Control::TuneBtn, false);
    NextTxItem();
}

void Station::StopTxNow() {
    txq.ClearQueue();
    if (FileSending()) EndFileSend();
    DispatchTxItem(TxEnd);
    SetEnabled(Control::CqBtn, true);
    SetEnabled(Control::CwIdBtn, true);
    SetEnabled(Control::TuneBtn, true);
}

} // namespace vorka
