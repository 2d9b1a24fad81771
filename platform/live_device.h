// SPDX-License-Identifier: GPL-3.0-or-later
// Sound devices that run on threads of their own (a PortAudio callback, a
// file pacing thread) and hand their results to the processing thread. Nothing
// here touches the station from those threads: they fill and return blocks
// through lock-free rings and wake the processing thread, which calls Pump.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/station/capture.h"
#include "core/station/devices.h"
#include "core/station/sound_card.h"
#include "platform/spsc_ring.h"

namespace vorka {

class Station;

// Where Pump delivers, on the processing thread. StationEvents forwards to a
// station; tests record instead.
class DeviceEvents {
  public:
    virtual ~DeviceEvents() = default;
    // A filled capture block: signed 16-bit little-endian samples.
    virtual void CaptureBlock(const uint8_t* data, uint32_t bytes) = 0;
    // A playback block has been played; its tag, in the order written.
    virtual void PlaybackBlockDone(uint32_t tag) = 0;
    // The device stopped working while open. Reported once per failure.
    virtual void CaptureFailed(const std::string& error) = 0;
    virtual void PlaybackFailed(const std::string& error) = 0;
};

class StationEvents : public DeviceEvents {
  public:
    explicit StationEvents(Station& station) : station_(station) {}
    void CaptureBlock(const uint8_t* data, uint32_t bytes) override;
    void PlaybackBlockDone(uint32_t tag) override;
    void CaptureFailed(const std::string& error) override;
    void PlaybackFailed(const std::string& error) override;

  private:
    Station& station_;
};

class LiveDevice {
  public:
    virtual ~LiveDevice() = default;
    // Processing thread: delivers what the device's thread has finished, in
    // order, and reports a failure once. Safe to call while closed.
    virtual void Pump(DeviceEvents& events) = 0;
    void Pump(Station& station);

    // Capture blocks dropped because the processing thread fell behind.
    uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // Times playback ran dry in the middle of a transmission (silence was played).
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // True when the device has nothing more to deliver, ever (a capture file
    // played to its end or broken); live sound cards never finish.
    virtual bool Finished() const { return false; }

  protected:
    std::atomic<uint64_t> overruns_{0};
    std::atomic<uint64_t> underruns_{0};
};

class LiveCapture : public CaptureDevice, public LiveDevice {};
class LivePlayback : public PlaybackDevice, public LiveDevice {};

// The 64 capture blocks of 1024 bytes, passed between the thread that fills
// them and the processing thread: free blocks go one way, filled ones the
// other, each through its own single-producer ring.
class CaptureBlocks {
  public:
    struct Block {
        std::array<uint8_t, kCaptureBlockBytes> data;
        uint32_t bytes;
    };

    CaptureBlocks() { Reset(); }

    // Every block free, nothing half filled. Only while the filling thread is stopped.
    void Reset();

    // Filling thread: appends samples, handing over each block as it fills.
    // With no free block the samples are dropped and one overrun is counted
    // for the call. Returns the number of blocks handed over.
    std::size_t Append(const int16_t* samples, std::size_t count, std::atomic<uint64_t>& overruns);
    // Filling thread: hands over the partly filled block, if any (end of a file).
    std::size_t Flush();

    // Processing thread: the oldest filled block, or null; then GiveBack.
    const Block* NextFilled();
    void GiveBack();
    bool HasFilled() const { return !filled_.Empty(); }

  private:
    std::array<Block, kCaptureBlockCount> blocks_{};
    SpscRing<uint8_t, kCaptureBlockCount> free_;
    SpscRing<uint8_t, kCaptureBlockCount> filled_;
    int current_ = -1; // block being filled (filling thread only)
};

// Playback blocks passed from the processing thread (Write) to the playing
// thread, and their tags back once played.
class PlaybackBlocks {
  public:
    struct Block {
        std::array<int16_t, kPlaybackBlockSamples> samples;
        uint32_t count;
        uint32_t tag;
    };
    // Room for the station's nine blocks in flight with some to spare.
    static constexpr std::size_t kSlots = 16;

    // Only while the playing thread is stopped.
    void Reset() {
        queued_.Clear();
        done_.Clear();
        offset_ = 0;
        midTransmission_ = false;
        dry_ = false;
        ended_ = false;
    }

    // Processing thread: false when all slots are taken.
    bool Write(const int16_t* samples, std::size_t count, uint32_t tag);
    // Processing thread: the next played tag, in order.
    bool NextDone(uint32_t& tag) { return done_.Pop(tag); }

    // Playing thread, for a sound card: fills out with the queued samples,
    // silence where there are none. A block whose last sample is handed out
    // has its tag returned. Counts an underrun each time it runs dry inside a
    // transmission (after a block has played and before the end-marked one).
    // Nothing after the end-marked block is played: the station closes
    // playback when it comes back. Returns the number of blocks finished.
    std::size_t Render(int16_t* out, std::size_t frames, std::atomic<uint64_t>& underruns);
    // Playing thread, for a file: the oldest queued block, or null (counting
    // an underrun inside a transmission, and always after the end-marked
    // block); then FinishFront once it is played.
    const Block* FrontBlock(std::atomic<uint64_t>& underruns);
    // Playing thread: returns the front block's tag and removes it; false
    // (nothing done) while the processing thread has not taken earlier tags.
    bool FinishFront();

  private:
    SpscRing<Block, kSlots> queued_;
    SpscRing<uint32_t, kSlots> done_;
    // Playing thread only.
    std::size_t offset_ = 0;       // samples of the front block already handed out
    bool midTransmission_ = false; // a block has played, and it was not the end-marked one
    bool dry_ = false;             // ran dry, underrun counted; cleared by the next block
    bool ended_ = false;           // the end-marked block has played
};

} // namespace vorka
