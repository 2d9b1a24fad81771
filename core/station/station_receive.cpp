// Receive: the operator's receiver, fed the window's controls, its
// characters into the ring and its symbols onto the displays.
#include "core/station/station.h"

namespace vorka {

const ReceiverOptions& Station::SyncRxOptions() {
    rxOptions_.mode = OperatingMode;
    rxOptions_.narrow = settings.NarrowFilter;
    rxOptions_.invertQpsk = settings.InvertQpsk;
    rxOptions_.squelchOff = controls.SquelchOff();
    rxOptions_.afc = controls.AfcActive();
    return rxOptions_;
}

void Station::ReceiveBlock(const uint8_t* data, uint32_t bytes) {
    // Nothing the receiver calls out to changes a control, so once per block does.
    SyncRxOptions();
    const uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const auto lo = static_cast<uint16_t>(data[2 * i]);
        const auto hi = static_cast<uint16_t>(data[2 * i + 1]);
        receiver.Execute(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
    }
}

void Station::ProcessSymbol(uint16_t phase, uint16_t amplitude) {
    SyncRxOptions();
    receiver.ProcessSymbol(phase, amplitude);
}

void Station::BitDecided(int bit) {
    SyncRxOptions();
    receiver.BitDecided(bit);
}

void Station::SetDcd(bool open) {
    SyncRxOptions();
    receiver.SetDcd(open);
}

void Station::AfcTrack(uint8_t delta) {
    SyncRxOptions();
    receiver.AfcTrack(delta);
}

void Station::ViterbiDecode(uint8_t delta) {
    SyncRxOptions();
    receiver.ViterbiDecode(delta);
}

void Station::ReceiverLink::RxChar(uint8_t c) {
    st_.varicode.RxCharPush(c);
}

void Station::ReceiverLink::SymbolFrontEnd(FrontEnd& front) {
    if (auto row = st_.waterfall.DrawWaterfallLine(front)) st_.host.DrawWaterfallRow(*row);
}

void Station::ReceiverLink::SymbolDecoded(uint8_t phaseDelta, uint16_t amplitude, bool open) {
    const Colour colour = open || st_.controls.SquelchOff() ? kYellow : kRed;
    st_.host.DrawPhaseVector(phaseDelta, static_cast<uint16_t>(amplitude >> 8), colour);
}

void Station::ReceiverLink::AfcMoving(double hz) {
    // Exactly what the operator's own retune shows; the receiver moves itself.
    const std::string text = WholeNumberText(hz);
    if (st_.host.FrequencyText(FrequencyBox::Receive) != text)
        st_.host.SetFrequencyText(FrequencyBox::Receive, text);
}

} // namespace vorka
