// SPDX-License-Identifier: GPL-3.0-or-later
// A playback device that keeps written blocks in a queue and plays them when
// asked: the WAV sink, the tools and the tests drive transmission with it.
#pragma once

#include <deque>
#include <vector>

#include "core/station/devices.h"

namespace vorka {

class BlockQueuePlayback : public PlaybackDevice {
  public:
    struct Block {
        unsigned index;
        uint32_t tag;
        std::vector<int16_t> samples;
    };

    bool Open(uint32_t samplesPerSec, std::string& error) override;
    void Pause() override { paused_ = true; }
    void Restart() override { paused_ = false; }
    void Write(unsigned index, const int16_t* samples, std::size_t count, uint32_t tag) override;
    void Close() override;

    bool IsOpen() const { return open_; }
    bool IsPaused() const { return paused_; }
    std::size_t Queued() const { return queue_.size(); }
    uint32_t SamplesPerSec() const { return rate_; }

    // Takes the oldest block off the device as if it had been played; false
    // when the device is closed, paused or empty.
    bool PlayOldest(Block& out);

    // Makes the next Open fail with this text (empty: opens normally).
    std::string failNextOpen;
    int opens = 0;

  protected:
    // Called for every block as it is played.
    virtual void Played(const Block&) {}

  private:
    std::deque<Block> queue_;
    bool open_ = false;
    bool paused_ = false;
    uint32_t rate_ = 0;
};

} // namespace vorka
