// Receive: the operator's receiver, fed the window's controls, its
// characters into the ring and its symbols onto the displays.
#include "core/station/station.h"

#include <stdexcept>

namespace vorka {

const ReceiverOptions& Station::SyncRxOptions() {
    rxOptions_.mode = OperatingMode;
    rxOptions_.narrow = settings.NarrowFilter;
    rxOptions_.invertQpsk = settings.InvertQpsk;
    rxOptions_.squelchOff = controls.SquelchOff();
    // With the enhanced receiver decoding, it tracks the signal and the chain
    // follows it (FollowEnhanced): two AFCs on one signal would pull apart.
    rxOptions_.afc = controls.AfcActive() && !enhanced_;
    return rxOptions_;
}

void Station::ReceiveBlock(const uint8_t* data, uint32_t bytes) {
    // Nothing the receiver calls out to changes a control, so once per block does.
    SyncEnhanced();
    SyncRxOptions();
    const uint32_t n = bytes / 2;
    if (enhanced_) enhancedBlock_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const auto lo = static_cast<uint16_t>(data[2 * i]);
        const auto hi = static_cast<uint16_t>(data[2 * i + 1]);
        const auto x = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        receiver.Execute(x);
        if (enhanced_) enhancedBlock_[i] = x;
    }
    if (enhanced_) {
        enhanced_->Execute(enhancedBlock_.data(), n);
        FollowEnhanced();
    }
}

void Station::GuardSymbol(const FrontEnd& front) {
    if (!settings.LockGuardOn || !rxOptions_.afc) {
        guard_.Reset();
        return;
    }
    const std::optional<double> f = guard_.Symbol(front, receiver.Frequency(), rxOptions_.mode);
    // Retuned at once, so where the capture blocks are cut does not matter;
    // within the limits of a click on the waterfall and what the mixer reaches.
    if (f && *f > 31.0 && *f < 3001.0 && *f < plan.SampleRate / 2.0) SetFrequency(*f, SideReceive);
}

void Station::FollowEnhanced() {
    // While it holds a signal, the enhanced receiver's tracked frequency is
    // the one shown, and the chain is retuned to it, so scope and waterfall
    // stay on the signal the text comes from. On noise its acquisition
    // searches, and the box stays where it was. Once per block: a block's
    // lag is a fraction of a symbol's worth of AFC movement.
    if (!enhanced_->Config().afc || !enhanced_->SquelchOpen()) return;
    const double f = enhanced_->Frequency();
    if (!(f > 0.0 && f < plan.SampleRate / 2.0) || f == receiver.Frequency()) return;
    receiver.SetFrequency(f);
    ShowReceiveFrequency(f);
}

void Station::SyncEnhanced() {
    const bool wanted = settings.Receiver == ReceiverKind::Enhanced && plan.SampleRate > 0.0 &&
                        (OperatingMode == ModeBpsk || OperatingMode == ModeQpsk);
    if (!wanted) {
        enhanced_.reset();
        return;
    }
    enhanced::EnhancedConfig c;
    c.sampleRate = plan.SampleRate;
    c.mode = OperatingMode == ModeQpsk ? enhanced::Modulation::Qpsk : enhanced::Modulation::Bpsk;
    c.invertedQpsk = settings.InvertQpsk;
    c.afc = controls.AfcActive();
    c.squelch = !controls.SquelchOff();
    c.lockGuard = settings.LockGuardOn;
    if (enhanced_) {
        const enhanced::EnhancedConfig& now = enhanced_->Config();
        if (now.sampleRate == c.sampleRate && now.mode == c.mode &&
            now.invertedQpsk == c.invertedQpsk && now.afc == c.afc && now.squelch == c.squelch &&
            now.lockGuard == c.lockGuard)
            return;
    }
    // A new receiver starts where the chain is tuned.
    c.frequencyHz = receiver.Frequency();
    try {
        enhanced_ = std::make_unique<enhanced::EnhancedReceiver>(
            c, varicode, [this](uint8_t ch) { varicode.RxCharPush(ch); });
    } catch (const std::invalid_argument&) {
        enhanced_.reset(); // a frequency the receiver cannot take: the chain alone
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
    // With the enhanced receiver chosen, its characters take the ring.
    if (!st_.enhanced_) st_.varicode.RxCharPush(c);
}

void Station::ReceiverLink::SymbolFrontEnd(FrontEnd& front) {
    st_.GuardSymbol(front);
    if (auto row = st_.waterfall.DrawWaterfallLine(front)) st_.host.DrawWaterfallRow(*row);
}

void Station::ReceiverLink::SymbolDecoded(uint8_t phaseDelta, uint16_t amplitude, bool open) {
    const Colour colour = open || st_.controls.SquelchOff() ? kYellow : kRed;
    st_.host.DrawPhaseVector(phaseDelta, static_cast<uint16_t>(amplitude >> 8), colour);
}

void Station::ReceiverLink::AfcMoving(double hz) {
    // Exactly what the operator's own retune shows; the receiver moves itself.
    st_.ShowReceiveFrequency(hz);
}

void Station::ShowReceiveFrequency(double hz) {
    const std::string text = WholeNumberText(hz);
    if (host.FrequencyText(FrequencyBox::Receive) != text)
        host.SetFrequencyText(FrequencyBox::Receive, text);
}

} // namespace vorka
