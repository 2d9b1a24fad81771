#include "core/station/capture.h"

#include "core/station/station.h"

namespace vorka {

void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded) {
    station.ReceiveBlock(data, bytesRecorded);
}

void Station::ReceiveBlock(const uint8_t* data, uint32_t bytes) {
    // Nothing the receiver calls out to changes a control, so once per block does.
    SyncRxOptions();
    const uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const auto lo = static_cast<uint16_t>(data[2 * i]);
        const auto hi = static_cast<uint16_t>(data[2 * i + 1]);
        receiver.Execute(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
    }
}

} // namespace vorka
