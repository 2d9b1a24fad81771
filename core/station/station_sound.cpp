// SPDX-License-Identifier: GPL-3.0-or-later
// Sound session: opening and closing the devices, their failures, the PTT
// line, and the messages held while it is keyed.
#include "core/station/station.h"

#include "core/station/rig.h"
#include "core/station/sound_card.h"

namespace vorka {

void Station::OpenCapture() {
    if (sound.CaptureHandle || plan.SampleRate == 0.0) return;
    std::string error;
    if (capture->Open(plan.nSamplesPerSec, error)) {
        sound.CaptureHandle = true;
        captureWaiting_ = false;
    } else {
        // Said once; after that the event loop retries quietly.
        if (!quietCaptureOpen_ && !captureWaiting_) Tell(MessageKind::Error, "SOUNDCARD: " + error);
        captureWaiting_ = true;
    }
    // After a failed open too: the next good block starts from fresh averages.
    ResetRxAverages();
}

void Station::CloseCapture() {
    if (!sound.CaptureHandle) return;
    capture->Close();
    sound.CaptureHandle = false;
}

void Station::OpenPlayback() {
    if (sound.PlaybackHandle || plan.SampleRate == 0.0) return;
    SetEnabled(Control::SetupMenu, false);
    std::string error;
    if (!playback->Open(plan.nSamplesPerSec, error)) {
        AbandonTransmission(error);
        return;
    }
    sound.PlaybackHandle = true;
    sound.NextPlayBlock = 0;
}

void Station::ClosePlayback() {
    if (!sound.PlaybackHandle) return;
    playback->Close();
    sound.PlaybackHandle = false;
    EndTransmission();
    host.FocusTxWindow();
}

void Station::EndTransmission() {
    // Whatever was expanded or queued behind the end mark (a CQ or file begun
    // while the transmission was ending) goes with it: nothing is sent later
    // that the operator did not start again.
    txq.ClearFifo();
    txq.ClearQueue();
    // An expansion still under way (the transmission was ended by a handler
    // that ran inside it) sends no more: it would start a second one.
    txAbandoned_ = true;
    txq.TxMode = 0;
    txq.LastQueuedMode = 0;
    txq.PrimeCount = 0;
    if (FileSending()) EndFileSend();
    // The operator gets the transmit controls back.
    SetEnabled(Control::SetupMenu, true);
    txq.TxOffPending = false;
    SetEnabled(Control::TxWindow, true);
    SetEnabled(Control::CqBtn, true);
    SetEnabled(Control::CwIdBtn, true);
    SetEnabled(Control::TuneBtn, true);
}

void Station::AbandonTransmission(const std::string& error) {
    txAbandoned_ = true;
    PttOff();
    EndTransmission();
    // Without a rate the start-up warning has already said why.
    if (plan.SampleRate != 0.0) Tell(MessageKind::Error, "SOUNDCARD: " + error);
    OpenCapture();
}

void Station::CheckPlayback(double now) {
    if (!sound.PlaybackHandle) {
        watching_ = false;
        return;
    }
    if (!watching_ || playbackBlocksReturned_ != watchedBlocks_) {
        watching_ = true;
        watchedBlocks_ = playbackBlocksReturned_;
        watchedSince_ = now;
        return;
    }
    if (now - watchedSince_ >= kPlaybackStallSeconds) {
        watching_ = false;
        PlaybackFailed("playback stopped: no block came back for 2 s");
    }
}

void Station::PlaybackBlockDone(uint32_t tag) {
    ++playbackBlocksReturned_;
    if (tag == SymEnd) {
        ClosePlayback();
        PttOff();
        OpenCapture();
        return;
    }
    NextTxItem();
    txq.FifoPop(txq.CurrentSymbol); // empty: the previous code again
    RenderSymbol(txq.CurrentSymbol);
}

void Station::PlaybackFailed(const std::string& error) {
    if (!sound.PlaybackHandle) return;
    // Un-keyed and the queues emptied first; only then is the operator told.
    ClosePlayback();
    PttOff();
    Tell(MessageKind::Error, "SOUNDCARD: " + error);
    // The same card is likely gone for capture too: try once without a second
    // message, then keep waiting for it.
    quietCaptureOpen_ = true;
    OpenCapture();
    quietCaptureOpen_ = false;
}

void Station::CaptureFailed(const std::string& error) {
    if (!sound.CaptureHandle) return;
    CloseCapture();
    if (!captureWaiting_) Tell(MessageKind::Error, "SOUNDCARD: " + error);
    captureWaiting_ = true;
}

void Station::RetryCapture() {
    if (!captureWaiting_ || sound.CaptureHandle || sound.PlaybackHandle) return;
    quietCaptureOpen_ = true;
    OpenCapture();
    quietCaptureOpen_ = false;
}

void Station::OpenPttPort() {
    sound.PttPortOpen = false;
    pttFaultReported_ = false;
    pttKeyed_ = false;
    if (!pttRigName.empty()) {
        auto* rig = dynamic_cast<Rig*>(ptt);
        if (rig && rigStartsInBackground) {
            rig->Start(); // connects and un-keys on the rig's thread
        } else if (std::string error; !ptt->Open(0, error)) {
            Tell(MessageKind::Error, "Unable to open rig: " + error);
            return;
        }
        sound.PttPortOpen = true;
        return;
    }
    const std::string& name = settings.PttPortName;
    if (name.size() < 4 || name[3] < '1' || name[3] > '4') return;
    std::string error;
    if (!ptt->Open(name[3] - '0', error)) {
        Tell(MessageKind::Error, "Unable to open COM port:  " + name);
        return;
    }
    sound.PttPortOpen = true;
}

void Station::ClosePttPort() {
    if (!sound.PttPortOpen) return;
    // Released un-keyed whatever state it was left in. The window's rig
    // does that on its own thread, so the window never waits on it.
    ptt->SetKeyed(false);
    auto* rig = pttRigName.empty() ? nullptr : dynamic_cast<Rig*>(ptt);
    if (rig && rigStartsInBackground)
        rig->CloseWithoutWaiting();
    else
        ptt->Close();
    sound.PttPortOpen = false;
    pttKeyed_ = false;
    ReleaseHeldMessages();
}

void Station::SetPttLines(bool keyed) {
    if (!sound.PttPortOpen) return;
    const bool set = ptt->SetKeyed(keyed);
    // Lowering is all that can be done; a line that would not rise is not keyed.
    pttKeyed_ = keyed && set;
    if (!set && !pttFaultReported_) {
        // Said once until the port is opened again; transmitting goes on unkeyed.
        pttFaultReported_ = true;
        Tell(MessageKind::Error, pttRigName.empty()
                                     ? "Unable to key COM port:  " + settings.PttPortName
                                     : "Unable to key rig: " + pttRigName);
    }
    if (!pttKeyed_) ReleaseHeldMessages();
}

void Station::Tell(MessageKind kind, const std::string& text) {
    if (pttKeyed_) {
        heldMessages_.emplace_back(kind, text);
        return;
    }
    host.ShowMessage(kind, text);
}

void Station::ReleaseHeldMessages() {
    while (!pttKeyed_ && !heldMessages_.empty()) {
        const auto message = std::move(heldMessages_.front());
        heldMessages_.erase(heldMessages_.begin());
        host.ShowMessage(message.first, message.second);
    }
}

bool Station::PttLineFailed(const std::string& error) {
    if (!sound.PlaybackHandle && !pttKeyed_) return false;
    // The rig is gone: its own fault is the message, not a second one for
    // the un-keying that cannot reach it.
    pttFaultReported_ = true;
    ClosePlayback();
    PttOff();
    Tell(MessageKind::Error, "Rig fault, transmission ended: " + error);
    OpenCapture();
    return true;
}

void Station::PttOn() {
    SetPttLines(true);
}

void Station::PttOff() {
    SetPttLines(false);
}

} // namespace vorka
