// SPDX-License-Identifier: GPL-3.0-or-later
// Sound cards through PortAudio: 16-bit mono capture and playback at the rate
// the station asks for. The PortAudio callback only copies samples between
// the card and the block rings and wakes the processing thread; Pump, on the
// processing thread, delivers the blocks and watches for a card that stops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/live_device.h"
#include "platform/sound_device_info.h"
#include "platform/waker.h"

namespace vorka {

struct PortAudioCallbacks;

// Every PortAudio device, in PortAudio's order (appended to devices). false,
// with PortAudio's text, when PortAudio cannot start.
bool ListSoundDevices(std::vector<SoundDeviceInfo>& devices, std::string& error);

// What a stream's callbacks share with its device (defined with them).
struct PortAudioStreamState;

// What the two directions share: choosing the device, opening and closing
// the stream, and telling a card that has stopped from one that runs.
class PortAudioDevice {
  public:
    // A card stalled for this long while open is taken for gone...
    static constexpr std::chrono::milliseconds kStallLimit{1000};
    // ...once it has had this long to get going: a sound server may take a
    // second or two to start a stream, and may stop calling back meanwhile.
    static constexpr std::chrono::milliseconds kStartGrace{5000};

  protected:
    // name: empty (or "default", unless a device has that name) for
    // PortAudio's default device; otherwise an exact device name, an index
    // ("3"), or a case-insensitive part of a name, the first device in the
    // direction that matches. Looked up again at every open.
    PortAudioDevice(std::string name, const Waker& waker, bool input);
    ~PortAudioDevice();
    PortAudioDevice(const PortAudioDevice&) = delete;
    PortAudioDevice& operator=(const PortAudioDevice&) = delete;

    // Starts PortAudio, finds the device, opens and starts a 16-bit stream of
    // one channel (two when the device takes no fewer). false with the reason.
    bool OpenStream(uint32_t samplesPerSec, unsigned long framesPerBuffer, std::string& error);
    // drain: let what PortAudio holds play out first (playback that ended
    // normally). Once this returns, no callback touches the device again.
    void CloseStream(bool drain);
    bool StreamOpen() const { return stream_ != nullptr; }

    // Processing thread: true, once, with a reason, when the open stream has
    // stopped running (an error, the stream finished, or no callback for
    // longer than kStallLimit after the start grace).
    bool CheckFailed(std::string& why);

    const Waker& waker_;
    uint64_t generation_ = 0; // counts closes, so a Pump can tell it was closed under it

  private:
    friend struct PortAudioCallbacks;

    std::string name_;
    bool input_;
    void* stream_ = nullptr;
    bool initialized_ = false;
    bool failed_ = false; // reported: the stream is closed on a helper thread, not drained
    std::shared_ptr<PortAudioStreamState> state_;
    uint64_t seenProgress_ = 0;
    std::chrono::steady_clock::time_point opened_{};
    std::chrono::steady_clock::time_point lastProgress_{};
};

class PortAudioCapture : public LiveCapture, private PortAudioDevice {
  public:
    PortAudioCapture(std::string name, const Waker& waker);
    ~PortAudioCapture() override;

    bool Open(uint32_t samplesPerSec, std::string& error) override;
    void Close() override;
    void Pump(DeviceEvents& events) override;

  private:
    friend struct PortAudioCallbacks;
    CaptureBlocks blocks_;
};

class PortAudioPlayback : public LivePlayback, private PortAudioDevice {
  public:
    PortAudioPlayback(std::string name, const Waker& waker);
    ~PortAudioPlayback() override;

    bool Open(uint32_t samplesPerSec, std::string& error) override;
    void Pause() override { paused_.store(true, std::memory_order_release); }
    void Restart() override { paused_.store(false, std::memory_order_release); }
    void Write(unsigned index, const int16_t* samples, std::size_t count, uint32_t tag) override;
    void Close() override;
    void Pump(DeviceEvents& events) override;

  private:
    friend struct PortAudioCallbacks;
    PlaybackBlocks blocks_;
    std::atomic<bool> paused_{false};
};

} // namespace vorka
