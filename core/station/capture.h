// Capture blocks: 64 blocks of 1024 bytes (512 samples) queued on the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorka {

class Station;

inline constexpr std::size_t kCaptureBlockBytes = 1024;
inline constexpr std::size_t kCaptureBlockSamples = kCaptureBlockBytes / 2;
inline constexpr std::size_t kCaptureBlockCount = 64;

// Runs every whole sample of a returned capture block (signed 16-bit little
// endian) through the receive chain; an odd trailing byte is ignored.
void CaptureBlockDone(Station& station, const uint8_t* data, uint32_t bytesRecorded);

} // namespace vorka
