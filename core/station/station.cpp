// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/station.h"

namespace vorka {

namespace {

// Until a real device is attached there is nothing to play on: a transmission
// is refused instead of keying the transmitter with nothing on the air.
class NoPlayback : public PlaybackDevice {
  public:
    bool Open(uint32_t, std::string& error) override {
        error = "no playback device";
        return false;
    }
    void Pause() override {}
    void Restart() override {}
    void Write(unsigned, const int16_t*, std::size_t, uint32_t) override {}
    void Close() override {}
};

} // namespace

Station::Station(Host& h)
    : host(h), receiver(plan, tables, varicode, rxOptions_, rxLink_), capture(&nullCapture_),
      playback(nullptr), ptt(&nullPtt_), nullPlayback_(std::make_unique<NoPlayback>()) {
    playback = nullPlayback_.get();
    enabled_.fill(true);
    enabled_[static_cast<std::size_t>(Control::FileSendGpBox)] = false;
    // The start state: tables built; the receiver starts with its decoder
    // reset, carrier detect closed with the bit history all ones, every phase
    // at 0; the carrier off.
    tables.BuildDspTables();
    SyncRxOptions();
    receiver.SetObserver(&rxLink_);
}

void Station::AttachDevices(CaptureDevice* c, PlaybackDevice* p, PttLine* l) {
    capture = c ? c : &nullCapture_;
    playback = p ? p : nullPlayback_.get();
    ptt = l ? l : &nullPtt_;
}

void Station::SetEnabled(Control c, bool on) {
    bool& state = enabled_[static_cast<std::size_t>(c)];
    if (state == on) return;
    state = on;
    host.ControlEnabledChanged(c, on);
}

} // namespace vorka
