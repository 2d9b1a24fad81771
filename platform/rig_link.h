// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to a rig, spoken to in plain blocking calls that each return
// by the deadline they are given. RigControl runs a link on its own thread;
// the backends (rigctld over TCP, hamlib CAT) implement it.
#pragma once

#include <chrono>
#include <string>

#include "core/station/rig.h"

namespace vorka {

using RigClock = std::chrono::steady_clock;

enum class LinkResult {
    Ok,
    Refused, // the rig answered no; the link is still good
    Lost,    // no answer in time, or the connection broke: reconnect before the next command
};

class RigLink {
  public:
    virtual ~RigLink() = default;
    // Connects; Ok or Lost with a reason.
    virtual LinkResult Connect(RigClock::time_point deadline, std::string& error) = 0;
    virtual LinkResult SetPtt(bool keyed, RigClock::time_point deadline, std::string& error) = 0;
    // The PTT state as the rig reports it.
    virtual LinkResult ReadPtt(bool& keyed, RigClock::time_point deadline, std::string& error) = 0;
    // The dial frequency in Hz, and the mode's name ("USB", "PKTLSB", "CW"...).
    virtual LinkResult ReadFrequency(double& hz, RigClock::time_point deadline,
                                     std::string& error) = 0;
    virtual LinkResult ReadMode(std::string& mode, RigClock::time_point deadline,
                                std::string& error) = 0;
    // Sets the dial frequency, in Hz.
    virtual LinkResult SetFrequency(double hz, RigClock::time_point deadline,
                                    std::string& error) = 0;
    // Closes the connection; nothing is sent. Safe when not connected.
    virtual void Disconnect() = 0;
};

// A hamlib status code (RPRT -N from rigctld, or a hamlib call's result) as
// "RPRT -5: communication timed out"; and whether it means the rig itself did
// not answer (time-out, I/O or bus error, powered off), which counts as a lost
// link rather than a refusal.
std::string RigErrorText(int code);
bool RigErrorIsNoAnswer(int code);

} // namespace vorka
