// SPDX-License-Identifier: GPL-3.0-or-later
// The rig's keys in vorka.ini, in their own section [rig], beside the keys of
// [vorka] (which stay as they are: PTTport still names the serial port).
//
//   [rig]
//   pttmethod=none|serial|cat|rigctld   absent: serial, i.e. PTTport decides
//   model=3073                           hamlib rig model
//   port=/dev/ttyUSB0                    the rig's CAT device
//   speed=19200                          0 or absent: the model's default
//   rigctldhost=127.0.0.1
//   rigctldport=4532
//   clickretunes=0|1                     1: a click on a signal retunes the rig
#pragma once

#include <string>
#include <vector>

#include "core/files/settings_file.h"
#include "core/station/ptt_choice.h"

namespace vorka {

inline constexpr const char* kRigSection = "rig";

struct RigSettings {
    PttMethod method = PttMethod::Serial;
    int model = 0;
    std::string port;
    int speed = 0;
    std::string rigctldHost = kRigctldDefaultHost;
    uint16_t rigctldPort = kRigctldDefaultPort;
    // A click on a signal in the band views keeps the audio frequency and
    // retunes the rig instead, while a rig reports its dial.
    bool clickRetunes = false;

    bool operator==(const RigSettings&) const = default;
};

// Reads the keys that are present; a value that does not parse leaves the
// field at its default and adds a line naming the key to the result.
std::vector<std::string> ReadRigSettings(const IniFile& ini, RigSettings& settings);

// The operator's one message for those lines, naming every one; empty when
// there are none.
std::string RigSettingsProblemsText(const std::vector<std::string>& problems);

// Writes the keys that differ from the defaults or are already in the file,
// so a file that never had a rig keeps no [rig] section.
void WriteRigSettings(IniFile& ini, const RigSettings& settings);

// The keying the settings ask for; pttPortName is [vorka] PTTport (NONE,
// COM1..COM4), which the serial method keys.
PttChoice PttChoiceOf(const RigSettings& settings, const std::string& pttPortName);

} // namespace vorka
