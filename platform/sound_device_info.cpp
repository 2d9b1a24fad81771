// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound_device_info.h"

#include <cstdio>

namespace vorka {

std::string DeviceLine(const SoundDeviceInfo& d) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", d.defaultRate);
    return std::to_string(d.index) + ": " + d.name + " (in " + std::to_string(d.inputChannels) +
           ", out " + std::to_string(d.outputChannels) + ", default rate " + rate + ")";
}

} // namespace vorka
