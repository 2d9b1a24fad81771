// SPDX-License-Identifier: GPL-3.0-or-later
// Capture blocks: 64 blocks of 1024 bytes (512 samples) queued on the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorka {

class Station;

inline constexpr std::size_t kCaptureBlockBytes = 1024;
inline constexpr std::size_t kCaptureBlockSamples = kCaptureBlockBytes / 2;
inline constexpr std::size_t kCaptureBlockCount = 64;

// Hears every captured sample after the receive chain has had it (the band
// views run beside the operator's receiver on the same audio). Called on the
// thread that handles capture blocks, once per block, with the block's samples.
class CaptureObserver {
  public:
    virtual ~CaptureObserver() = default;
    virtual void CaptureSamples(const int16_t* samples, std::size_t count) = 0;
};

// Runs every whole sample of a returned capture block (signed 16-bit little
// endian) through the receive chain, then hands the block to the station's
// capture observer, if it has one; an odd trailing byte is ignored.
void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded);

} // namespace vorka
