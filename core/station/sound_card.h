// SPDX-License-Identifier: GPL-3.0-or-later
// The station's side of the sound card: which direction is open and the nine
// playback blocks with their tags.
#pragma once

#include <array>
#include <cstdint>

namespace vorka {

inline constexpr std::size_t kPlaybackBlocks = 9;
inline constexpr std::size_t kPlaybackBlockSamples = 512; // 1024 bytes

struct SoundCard {
    bool CaptureHandle = false;  // capture open
    bool PlaybackHandle = false; // playback open: the station is transmitting
    uint8_t NextPlayBlock = 0;
    std::array<uint32_t, kPlaybackBlocks> dwUser{};
    std::array<uint32_t, kPlaybackBlocks> dwBufferLength{};
    std::array<std::array<int16_t, kPlaybackBlockSamples>, kPlaybackBlocks> blocks{};
    bool PttPortOpen = false;
};

} // namespace vorka
