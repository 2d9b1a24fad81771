#include "core/station/capture.h"

#include "core/station/station.h"

namespace vorka {

void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded) {
    const uint32_t n = bytesRecorded / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const auto lo = static_cast<uint16_t>(data[2 * i]);
        const auto hi = static_cast<uint16_t>(data[2 * i + 1]);
        station.RxSample(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
    }
}

} // namespace vorka
