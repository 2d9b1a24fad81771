// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/rig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vorka {

// Works out radio frequencies from a rig's dial reading and an audio tone, and words them for
// display. SidebandOfMode matches whole mode names in any case; the other functions go by the
// sideband stored in RigDial and not by its mode text, so code that fills a RigDial must set both.
Sideband SidebandOfMode(std::string_view mode) {
    std::string m(mode);
    std::transform(m.begin(), m.end(), m.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (m == "USB" || m == "PKTUSB" || m == "ECSSUSB") return Sideband::Usb;
    if (m == "LSB" || m == "PKTLSB" || m == "ECSSLSB") return Sideband::Lsb;
    return Sideband::Unknown;
}

std::optional<double> RfFrequency(const RigDial& dial, double audioHz) {
    switch (dial.sideband) {
    case Sideband::Usb:
        return dial.frequencyHz + audioHz;
    case Sideband::Lsb:
        return dial.frequencyHz - audioHz;
    case Sideband::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<RigDial> WithKnownSideband(const std::optional<RigDial>& dial) {
    if (dial && dial->sideband == Sideband::Unknown) return std::nullopt;
    return dial;
}

namespace {

std::string Mhz(double hz) {
    // Rounding to whole hertz first makes six decimals exact: 14070000.4 shows as 14.070000 MHz.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f MHz", std::round(hz) / 1e6);
    return buf;
}

} // namespace

std::string DialText(const RigDial& dial, double audioHz) {
    std::string text = "Dial " + Mhz(dial.frequencyHz);
    if (!dial.mode.empty()) text += " " + dial.mode;
    if (const auto rf = RfFrequency(dial, audioHz)) text += "  RF " + Mhz(*rf);
    return text;
}

} // namespace vorka
