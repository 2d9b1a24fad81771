// SPDX-License-Identifier: GPL-3.0-or-later
// A rig reached through rigctld over TCP, in rigctld's plain text protocol:
// "T 1" / "T 0" to key and un-key (answered "RPRT 0"), "f" for the dial
// frequency, "m" for the mode and passband, "F HZ" to set the dial.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/station/rig.h"
#include "platform/rig_link.h"

namespace vorka {

std::unique_ptr<RigLink> MakeRigctldLink(const std::string& host, uint16_t port);
std::unique_ptr<Rig> MakeRigctldRig(const std::string& host, uint16_t port, RigTiming timing = {});

// Sends "T 0" on the connection of a rigctld link that has keyed, without
// waiting for the answer. Safe to call from a signal handler: for the ways
// out that skip the orderly un-key (a second stop signal, a crash).
void EmergencyUnkeyRigctld() noexcept;

} // namespace vorka
