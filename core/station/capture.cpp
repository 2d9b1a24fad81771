#include "core/station/capture.h"

#include "core/station/station.h"

namespace vorka {

void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded) {
    station.ReceiveBlock(data, bytesRecorded);
}

} // namespace vorka
