// The processing thread's loop for the command-line tools: waits for a wake
// from the devices (or a short timeout), pumps every device into the station,
// retries a failed capture about once a second, and stops on request, when
// the caller is done, or after a set time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "platform/live_device.h"
#include "platform/waker.h"

namespace vorka {

class Station;

struct LoopOptions {
    // Set from anywhere (the shutdown signal handlers) to stop; the setter
    // then wakes the waker, or the loop notices within its idle wait.
    const std::atomic<bool>* stop = nullptr;
    // Stop after this many seconds; none: no limit.
    std::optional<double> seconds;
    // Called after every round of pumping, on the processing thread.
    std::function<void()> afterPump;
    // Stop once this returns true; looked at after every round.
    std::function<bool()> done;
    // When set, filled capture blocks (signed 16-bit little-endian samples) go
    // here instead of the station's receive chain; the station still opens,
    // watches and reopens the capture device.
    std::function<void(const uint8_t* data, uint32_t bytes)> captureBlock;
    // With captureBlock: the capture device has failed (called once the
    // station has been told), and, before the first block once it is back,
    // how long the capture was lost: from the end of the last block before to
    // the start of the first after, by the clock, in seconds.
    std::function<void()> captureLost;
    std::function<void(double seconds)> captureGap;
};

enum class LoopEnd { Stopped, Done, TimedOut };

LoopEnd RunLoop(Station& station, const Waker& waker, std::initializer_list<LiveDevice*> devices,
                const LoopOptions& options);

} // namespace vorka
