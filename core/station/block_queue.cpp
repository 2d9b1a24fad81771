// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/block_queue.h"

namespace vorka {

// Holds copies of written blocks and releases them oldest first, on request instead of by a clock.
// A requested failure is used up by one Open, which still counts in opens but leaves the queue and
// flags alone.
bool BlockQueuePlayback::Open(uint32_t samplesPerSec, std::string& error) {
    ++opens;
    if (!failNextOpen.empty()) {
        error = failNextOpen;
        failNextOpen.clear();
        return false;
    }
    open_ = true;
    paused_ = false;
    rate_ = samplesPerSec;
    return true;
}

void BlockQueuePlayback::Write(unsigned index, const int16_t* samples, std::size_t count,
                               uint32_t tag) {
    // Dropped silently when closed; a paused device still queues.
    if (!open_) return;
    queue_.push_back({index, tag, std::vector<int16_t>(samples, samples + count)});
}

void BlockQueuePlayback::Close() {
    queue_.clear();
    open_ = false;
    paused_ = false;
}

bool BlockQueuePlayback::PlayOldest(Block& out) {
    if (!open_ || paused_ || queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    Played(out);
    return true;
}

} // namespace vorka
