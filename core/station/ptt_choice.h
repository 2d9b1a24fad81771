// SPDX-License-Identifier: GPL-3.0-or-later
// How the transmitter is keyed, as the tools' --ptt option and the settings
// name it: none (VOX), a serial port's RTS and DTR, CAT through hamlib, or a
// rigctld over TCP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorka {

enum class PttMethod { None, Serial, Cat, Rigctld };

inline constexpr const char* kRigctldDefaultHost = "127.0.0.1";
inline constexpr uint16_t kRigctldDefaultPort = 4532;

struct PttChoice {
    PttMethod method = PttMethod::None;
    // Serial: COM1..COM4, or a device path (which keys as COM1).
    std::string serialPort;
    // Cat: hamlib's rig model number (rigctl --list), the device (empty: the
    // model's default) and the serial speed (0: the model's default).
    int rigModel = 0;
    std::string rigDevice;
    int rigSpeed = 0;
    // Rigctld: where it listens.
    std::string host = kRigctldDefaultHost;
    uint16_t port = kRigctldDefaultPort;

    bool operator==(const PttChoice&) const = default;
};

// Reads one of
//   none
//   COM1..COM4 | /dev/PATH
//   rigctld[:HOST[:PORT]]        (HOST may be [IPv6]; defaults 127.0.0.1, 4532)
//   hamlib:MODEL[:DEVICE[:SPEED]]
// The last colon-separated part of a hamlib device is its speed when it is all
// digits. false with one line saying what is wrong.
bool ParsePttChoice(std::string_view text, PttChoice& choice, std::string& error);

// The text ParsePttChoice reads back into the same choice.
std::string FormatPttChoice(const PttChoice& choice);

// The serial speeds a CAT port takes.
bool IsSerialSpeed(int speed);

// "none", "serial", "cat", "rigctld" and back; false for any other name.
const char* PttMethodName(PttMethod method);
bool ParsePttMethod(std::string_view name, PttMethod& method);

} // namespace vorka
