#include "core/station/capture.h"

#include <algorithm>
#include <array>

#include "core/station/station.h"

namespace vorka {

namespace {

int16_t SampleAt(const uint8_t* data, uint32_t i) {
    const auto lo = static_cast<uint16_t>(data[2 * i]);
    const auto hi = static_cast<uint16_t>(data[2 * i + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

} // namespace

void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded) {
    const uint32_t n = bytesRecorded / 2;
    for (uint32_t i = 0; i < n; ++i)
        station.RxSample(SampleAt(data, i));
    CaptureObserver* observer = station.captureObserver;
    if (!observer) return;
    // Converted again in pieces rather than kept from above: the chain's loop
    // stays as it is, and a block longer than usual still needs no allocation.
    std::array<int16_t, kCaptureBlockSamples> piece{};
    for (uint32_t done = 0; done < n;) {
        const uint32_t take = std::min<uint32_t>(n - done, kCaptureBlockSamples);
        for (uint32_t k = 0; k < take; ++k)
            piece[k] = SampleAt(data, done + k);
        observer->CaptureSamples(piece.data(), take);
        done += take;
    }
}

} // namespace vorka
