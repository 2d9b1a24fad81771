/*
 * Runs the processing rounds: look for a stop request, pump the devices, let the caller act, check
 * playback, retry the capture when due, then sleep until a wake or the next thing due. All of it
 * happens on the calling thread. Capture blocks can go to a callback instead, by passing the
 * devices an event receiver that overrides just that one handler.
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

// The station's events, with the capture blocks going elsewhere.
class DivertedCapture : public StationEvents {
  public:
    DivertedCapture(Station& station, const std::function<void(const uint8_t*, uint32_t)>& sink)
        : StationEvents(station), sink_(sink) {}
    void CaptureBlock(const uint8_t* data, uint32_t bytes) override { sink_(data, bytes); }

  private:
    // Held by reference: the function must outlive this object, as the caller's options do in
    // RunLoop.
    const std::function<void(const uint8_t*, uint32_t)>& sink_;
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
    DivertedCapture diverted(station, options.captureBlock);
    // The diverting receiver is used only when a callback is set, so it never calls an empty
    // function.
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
        // Checked after the pump, so even a limit of 0 seconds gives the devices one round, and
        // done wins when both hold.
        if (deadline && now >= *deadline) return LoopEnd::TimedOut;
        if (now >= nextRetry) {
            station.RetryCapture();
            // Counted from now, so a round that took several seconds is followed by one retry, not
            // a burst.
            nextRetry = now + kRetryEvery;
        }
        // With 30 ms to the next retry and 80 ms to the deadline, the wait is 30 ms, not 100.
        Clock::time_point until = std::min(now + kIdleWait, nextRetry);
        if (deadline) until = std::min(until, *deadline);
        // Rounded up: with 0.4 ms left, rounding down would ask for a wait of 0 ms.
        waker.Wait(std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }
}

} // namespace vorka
