// SPDX-License-Identifier: GPL-3.0-or-later
// The devices' blocks on the GUI thread, and the idle hook that shows the
// received characters one at a time.
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <variant>

#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"

namespace vorka {

void TForm1::OnWake() {
    waker_.Wait(std::chrono::milliseconds(0)); // clears the wake
    if (stop_.load()) {
        StopRequested();
        return;
    }
    PumpDevices();
}

void TForm1::PumpDevices() {
    // A message box opened from inside a handler runs a nested loop; the
    // devices wait until the handler has returned.
    if (pumping_ || closing_) return;
    pumping_ = true;
    MeteredEvents events(station_, inputMeter_);
    const auto pumpStart = CapturePace::Clock::now();
    if (capture_) capture_->Pump(events);
    if (capturePace_ && capture_) {
        const auto now = CapturePace::Clock::now();
        capturePace_->Pumped(events.blocksHanded, events.bytesHanded / 2,
                             station_.plan.nSamplesPerSec, now, now - pumpStart,
                             capture_->overruns());
        if (capturePace_->Due(now)) std::fprintf(stderr, "%s\n", capturePace_->Report(now).c_str());
    }
    if (playback_) playback_->Pump(*playbackQueue_);
    auto& items = playbackQueue_->items;
    while (!items.empty() && !closing_) {
        const PlaybackQueue::Item item = items.front();
        items.pop_front();
        if (const auto* tag = std::get_if<uint32_t>(&item))
            station_.PlaybackBlockDone(*tag);
        else
            station_.PlaybackFailed(std::get<PlaybackQueue::Failure>(item).error);
    }
    pumping_ = false;
    ArmRxIdle();
}

// Between the rows of a repaint: one played block refilled, so that the
// transmission never starves. The end of a transmission (which closes and
// reopens devices and may tell the operator something) waits for the
// ordinary pump.
void TForm1::ServiceOnePlaybackBlock() {
    if (pumping_ || closing_ || !playback_ || !station_.Transmitting()) return;
    pumping_ = true;
    playback_->Pump(*playbackQueue_);
    auto& items = playbackQueue_->items;
    if (!items.empty()) {
        if (const auto* tag = std::get_if<uint32_t>(&items.front()); tag && *tag != SymEnd) {
            const uint32_t t = *tag;
            items.pop_front();
            station_.PlaybackBlockDone(t);
        }
    }
    pumping_ = false;
}

void TForm1::ArmRxIdle() {
    const Varicode& v = station_.varicode;
    if (started_ && !closing_ && v.RxCharHead != v.RxCharTail && !rxIdleTimer_->isActive())
        rxIdleTimer_->start();
}

// At most one character per idle turn.
void TForm1::RxIdle() {
    uint8_t c = 0;
    if (station_.varicode.RxCharPop(c)) ShowLiveChar(c);
    const Varicode& v = station_.varicode;
    if (v.RxCharHead == v.RxCharTail) rxIdleTimer_->stop();
}

} // namespace vorka
