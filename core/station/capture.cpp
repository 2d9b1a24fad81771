// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/capture.h"

#include <algorithm>
#include <array>

#include "core/station/station.h"

namespace vorka {

void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded) {
    station.ReceiveBlock(data, bytesRecorded);
    CaptureObserver* observer = station.captureObserver;
    if (!observer) return;
    // The observer takes whole samples in pieces of at most a block, so a
    // longer block than usual still needs no allocation.
    const uint32_t n = bytesRecorded / 2;
    std::array<int16_t, kCaptureBlockSamples> piece{};
    for (uint32_t done = 0; done < n;) {
        const uint32_t take = std::min<uint32_t>(n - done, kCaptureBlockSamples);
        for (uint32_t k = 0; k < take; ++k) {
            const auto lo = static_cast<uint16_t>(data[2 * (done + k)]);
            const auto hi = static_cast<uint16_t>(data[2 * (done + k) + 1]);
            piece[k] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        }
        observer->CaptureSamples(piece.data(), take);
        done += take;
    }
}

} // namespace vorka
