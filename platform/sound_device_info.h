// SPDX-License-Identifier: GPL-3.0-or-later
// One sound device as the sound layer sees it, for lists shown to the
// operator: the setup dialog keeps these per entry, and the tools print
// them. The name is the one the device layer takes back as it is.
#pragma once

#include <string>

namespace vorka {

struct SoundDeviceInfo {
    std::string name;
    std::string hostApi;    // ALSA, JACK, ...
    int inputChannels = 0;  // at the most; 0: no capture
    int outputChannels = 0; // at the most; 0: no playback
    double defaultRate = 0.0;
    int index = -1; // in the sound layer's own list, as it is now
};

// "index: name (in N, out M, default rate R)", the line --list-devices prints.
std::string DeviceLine(const SoundDeviceInfo& device);

} // namespace vorka
