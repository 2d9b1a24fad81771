// SPDX-License-Identifier: GPL-3.0-or-later
// How well the processing thread keeps up with a capture device, for
// benchmarks: how far the audio handed over lags behind the clock since the
// first block, how many blocks waited at once, how long a pump took, and the
// blocks the device dropped. A queue that grows shows as a lag that grows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorka {

class CapturePace {
  public:
    using Clock = std::chrono::steady_clock;

    // A report every periodSeconds (see Due).
    explicit CapturePace(double periodSeconds) : period_(periodSeconds) {}

    // One pump: samples handed over in blocks (at rate samples a second),
    // ending at now after took; overruns is the device's count so far.
    void Pumped(std::size_t blocks, uint64_t samples, double rate, Clock::time_point now,
                Clock::duration took, uint64_t overruns);

    // A period has passed since the last report (or the first block).
    bool Due(Clock::time_point now) const;
    // One line about the period, then a new period begins.
    std::string Report(Clock::time_point now);

    // Seconds the audio handed over lags behind the clock, counted from the
    // first block (which lags by 0); about constant while the processing
    // keeps up.
    double lagSeconds() const { return lag_; }

  private:
    double period_;
    bool started_ = false;
    Clock::time_point first_{}; // when the first block came
    double firstSeconds_ = 0.0; // audio in the first pump
    double audioSeconds_ = 0.0; // audio handed over in all
    double lag_ = 0.0;
    Clock::time_point periodStart_{};
    std::size_t blocks_ = 0; // in this period
    uint64_t samples_ = 0;
    std::size_t mostBlocks_ = 0; // in one pump
    double longestPump_ = 0.0;   // seconds
    double minLag_ = 0.0, maxLag_ = 0.0;
    uint64_t overruns_ = 0;
};

} // namespace vorka
