// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/capture_pace.h"

#include <algorithm>
#include <cstdio>

namespace vorka {

// Adds one pump to the running totals and to the period's figures. The overrun count is taken even
// from an empty pump, being a total and not an increment.
void CapturePace::Pumped(std::size_t blocks, uint64_t samples, double rate, Clock::time_point now,
                         Clock::duration took, uint64_t overruns) {
    overruns_ = overruns;
    if (blocks == 0 || !(rate > 0.0)) return;
    const double audio = static_cast<double>(samples) / rate;
    audioSeconds_ += audio;
    if (!started_) {
        started_ = true;
        first_ = now;
        firstSeconds_ = audio;
        periodStart_ = now;
        minLag_ = maxLag_ = 0.0;
    }
    // The first pump's audio is deducted, so that pump has lag 0. If 1.0 s has passed since and
    // 0.9 s of audio followed, the lag is 0.1 s.
    lag_ = std::chrono::duration<double>(now - first_).count() - (audioSeconds_ - firstSeconds_);
    // The period's first pump sets both extremes afresh, dropping the lag carried over by Report.
    if (blocks_ == 0) minLag_ = maxLag_ = lag_;
    minLag_ = std::min(minLag_, lag_);
    maxLag_ = std::max(maxLag_, lag_);
    blocks_ += blocks;
    samples_ += samples;
    mostBlocks_ = std::max(mostBlocks_, blocks);
    longestPump_ = std::max(longestPump_, std::chrono::duration<double>(took).count());
}

// False until a pump has brought audio, as no period runs before that.
bool CapturePace::Due(Clock::time_point now) const {
    return started_ && std::chrono::duration<double>(now - periodStart_).count() >= period_;
}

std::string CapturePace::Report(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - periodStart_).count();
    char line[256];
    std::snprintf(line, sizeof line,
                  "capture: %zu blocks, %llu samples in %.1f s; lag %.0f ms (%.0f to %.0f ms this "
                  "period); at most %zu blocks waiting; longest pump %.1f ms; %llu overruns",
                  blocks_, static_cast<unsigned long long>(samples_), seconds, 1000.0 * lag_,
                  1000.0 * minLag_, 1000.0 * maxLag_, mostBlocks_, 1000.0 * longestPump_,
                  static_cast<unsigned long long>(overruns_));
    // Only the period's figures restart. The clock origin and the audio total stay, so a slow
    // drift keeps adding up across reports.
    periodStart_ = now;
    blocks_ = 0;
    samples_ = 0;
    mostBlocks_ = 0;
    longestPump_ = 0.0;
    minLag_ = maxLag_ = lag_;
    return line;
}

} // namespace vorka
