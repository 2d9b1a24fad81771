/*
 * Runs the station on the calling thread, in rounds: pump each device, run the caller's hooks, let
 * the station check playback and retry capture, then sleep until a wake or the nearest due time.
 * Device events reach the station directly, or through an adapter that hands capture blocks to the
 * caller and measures the gap after a failure. The stop flag is read before pumping and the
 * deadline after it, so even a limit of 0 seconds gets one round unless a stop or the caller's own
 * condition ends it first.
 */
#include "platform/event_loop.h"

#include <algorithm>
#include <chrono>

#include "core/station/station.h"

namespace vorka {

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop sleeps at most without a wake: the devices' watchdogs
// look at their streams this often.
constexpr std::chrono::milliseconds kIdleWait{100};
constexpr std::chrono::milliseconds kRetryEvery{1000};

// The station's events, with the capture blocks going elsewhere, and the
// gaps a failed capture leaves told before the blocks after them.
class DivertedCapture : public StationEvents {
  public:
    // The loop's start stands in for the last block, so a capture that fails before delivering
    // anything still gets a measured gap.
    DivertedCapture(Station& station, const LoopOptions& options, Clock::time_point start)
        : StationEvents(station), station_(station), options_(options), lastBlock_(start) {}
    void CaptureBlock(const uint8_t* data, uint32_t bytes) override {
        const Clock::time_point now = Clock::now();
        if (lost_) {
            lost_ = false;
            // The block's samples were taken over the block's length before now.
            const double rate = station_.plan.SampleRate > 0.0 ? station_.plan.SampleRate : 1.0;
            // Two bytes a sample: 4800 bytes at 48000 Hz last 0.05 s. Arriving 2 s after the
            // previous block, they leave a gap of 1.95 s.
            const double length = static_cast<double>(bytes / 2) / rate;
            const double gap = std::chrono::duration<double>(now - lastBlock_).count() - length;
            // A block handed over sooner than its own length would give a negative gap, hence the
            // floor at 0.
            if (options_.captureGap) options_.captureGap(std::max(0.0, gap));
        }
        lastBlock_ = now;
        options_.captureBlock(data, bytes);
    }
    void CaptureFailed(const std::string& error) override {
        StationEvents::CaptureFailed(error);
        // Further failures before the next block belong to the same loss and are not told again.
        if (lost_) return;
        lost_ = true;
        if (options_.captureLost) options_.captureLost();
    }

  private:
    Station& station_;
    const LoopOptions& options_;
    Clock::time_point lastBlock_; // when the latest block came
    bool lost_ = false;
};

} // namespace

LoopEnd RunLoop(Station& station, const Waker& waker, std::initializer_list<LiveDevice*> devices,
                const LoopOptions& options) {
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (options.seconds)
        deadline = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(*options.seconds));
    Clock::time_point nextRetry = start + kRetryEvery;
    StationEvents stationEvents(station);
    DivertedCapture diverted(station, options, start);
    DeviceEvents& events = options.captureBlock ? static_cast<DeviceEvents&>(diverted)
                                                : static_cast<DeviceEvents&>(stationEvents);
    for (;;) {
        if (options.stop && options.stop->load(std::memory_order_acquire)) return LoopEnd::Stopped;
        for (LiveDevice* d : devices)
            if (d) d->Pump(events);
        if (options.afterPump) options.afterPump();
        if (options.done && options.done()) return LoopEnd::Done;

        const Clock::time_point now = Clock::now();
        station.CheckPlayback(std::chrono::duration<double>(now - start).count());
        if (deadline && now >= *deadline) return LoopEnd::TimedOut;
        if (now >= nextRetry) {
            station.RetryCapture();
            // Counted from now, so a long round does not cause a burst of overdue retries.
            nextRetry = now + kRetryEvery;
        }
        Clock::time_point until = std::min(now + kIdleWait, nextRetry);
        if (deadline) until = std::min(until, *deadline);
        // Rounded up: with 0.4 ms left, rounding down would wait 0 ms and spin until the time
        // came.
        waker.Wait(std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }
}

} // namespace vorka
