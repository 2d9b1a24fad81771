// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/live_device.h"

#include <algorithm>

#include "core/station/station.h"
#include "core/tx/modulator.h"

namespace vorka {

// Carries audio between a device's own thread and the processing thread, and passes the results on
// to the station. Captured samples are packed into a current block, whose index goes out through
// the filled ring and comes back through the free ring. Queued playback blocks are copied out or
// read in place, and their tags return through a second ring.
void StationEvents::CaptureBlock(const uint8_t* data, uint32_t bytes) {
    CaptureBlockDone(station_, data, bytes);
}
void StationEvents::PlaybackBlockDone(uint32_t tag) {
    station_.PlaybackBlockDone(tag);
}
void StationEvents::CaptureFailed(const std::string& error) {
    station_.CaptureFailed(error);
}
void StationEvents::PlaybackFailed(const std::string& error) {
    station_.PlaybackFailed(error);
}

void LiveDevice::Pump(Station& station) {
    StationEvents events(station);
    Pump(events);
}

// ---- capture blocks ----

void CaptureBlocks::Reset() {
    // This touches both ends of both rings, hence the need for a stopped filling thread.
    free_.Clear();
    filled_.Clear();
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        free_.Push(static_cast<uint8_t>(i));
    current_ = -1;
}

// Input need not line up with blocks: with 300 samples already in the current block, 512 more put
// 212 there, hand it over, start another with 300 and return 1.
std::size_t CaptureBlocks::Append(const int16_t* samples, std::size_t count,
                                  std::atomic<uint64_t>& overruns) {
    std::size_t handed = 0;
    bool dropped = false;
    for (std::size_t i = 0; i < count;) {
        if (current_ < 0) {
            uint8_t index = 0;
            if (!free_.Pop(index)) {
                // The processing thread holds every block: this audio is lost.
                dropped = true;
                break;
            }
            current_ = index;
            blocks_[index].bytes = 0;
        }
        Block& b = blocks_[static_cast<std::size_t>(current_)];
        const std::size_t room = (kCaptureBlockBytes - b.bytes) / 2;
        const std::size_t take = std::min(room, count - i);
        uint8_t* out = b.data.data() + b.bytes;
        for (std::size_t k = 0; k < take; ++k) {
            // A null pointer counts as silence. Splitting by hand puts the low byte first on any
            // host.
            const auto u = static_cast<uint16_t>(samples ? samples[i + k] : 0);
            out[2 * k] = static_cast<uint8_t>(u & 0xFFu);
            out[2 * k + 1] = static_cast<uint8_t>(u >> 8);
        }
        b.bytes += static_cast<uint32_t>(2 * take);
        i += take;
        // Flush also clears current_, so the next pass takes a fresh block instead of looping on
        // one without room.
        if (b.bytes == kCaptureBlockBytes) handed += Flush();
    }
    if (dropped) overruns.fetch_add(1, std::memory_order_relaxed);
    return handed;
}

std::size_t CaptureBlocks::Flush() {
    if (current_ < 0) return 0;
    const bool empty = blocks_[static_cast<std::size_t>(current_)].bytes == 0;
    // The filled ring holds all 64 blocks, so this push cannot fail.
    if (!empty)
        filled_.Push(static_cast<uint8_t>(current_));
    else
        free_.Push(static_cast<uint8_t>(current_));
    current_ = -1;
    return empty ? 0 : 1;
}

// The index stays in the ring while the block is read, so the filling thread cannot get the block
// back before GiveBack.
const CaptureBlocks::Block* CaptureBlocks::NextFilled() {
    const uint8_t* index = filled_.Front();
    return index ? &blocks_[*index] : nullptr;
}

void CaptureBlocks::GiveBack() {
    uint8_t index = 0;
    if (filled_.Pop(index)) free_.Push(index);
}

// ---- playback blocks ----

bool PlaybackBlocks::Write(const int16_t* samples, std::size_t count, uint32_t tag) {
    Block* slot = queued_.Back();
    if (!slot) return false;
    count = std::min(count, slot->samples.size());
    std::copy_n(samples, count, slot->samples.begin());
    slot->count = static_cast<uint32_t>(count);
    slot->tag = tag;
    queued_.Publish();
    return true;
}

// Waiting for the first block is no underrun, and a gap counts once however often this is called
// during it.
const PlaybackBlocks::Block* PlaybackBlocks::FrontBlock(std::atomic<uint64_t>& underruns) {
    if (ended_) return nullptr;
    const Block* b = queued_.Front();
    if (b) {
        dry_ = false;
    } else if (midTransmission_ && !dry_) {
        dry_ = true;
        underruns.fetch_add(1, std::memory_order_relaxed);
    }
    return b;
}

bool PlaybackBlocks::FinishFront() {
    const Block* b = queued_.Front();
    if (!b) return false;
    uint32_t* done = done_.Back();
    if (!done) return false;
    *done = b->tag;
    midTransmission_ = b->tag != SymEnd;
    ended_ = b->tag == SymEnd;
    offset_ = 0;
    // The slot is freed before the tag is published, so whoever sees the tag can already use the
    // room. The tag is read earlier, as the slot may be refilled from here on.
    queued_.PopFront();
    done_.Publish();
    return true;
}

std::size_t PlaybackBlocks::Render(int16_t* out, std::size_t frames,
                                   std::atomic<uint64_t>& underruns) {
    std::size_t finished = 0;
    std::size_t n = 0;
    while (n < frames) {
        const Block* b = FrontBlock(underruns);
        if (!b) break;
        // With a block of 400 and 256 frames per call, the first call takes 256; the second takes
        // the other 144, finishes the block and goes on to the next.
        const std::size_t take = std::min<std::size_t>(b->count - offset_, frames - n);
        std::copy_n(b->samples.begin() + static_cast<std::ptrdiff_t>(offset_), take, out + n);
        offset_ += take;
        n += take;
        if (offset_ < b->count) break; // the buffer is full
        // Every sample of the block is out. Should the processing thread not
        // have taken earlier tags yet, the block waits (silence meanwhile).
        if (!FinishFront()) {
            // The next call then copies nothing from this block and just tries FinishFront again.
            offset_ = b->count;
            break;
        }
        ++finished;
    }
    std::fill(out + n, out + frames, int16_t{0});
    return finished;
}

} // namespace vorka
