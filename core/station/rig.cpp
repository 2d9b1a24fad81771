#include "core/station/rig.h"

#include <algorithm>
#include <cctype>

namespace vorka {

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

} // namespace vorka
