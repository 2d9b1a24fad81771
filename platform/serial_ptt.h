// SPDX-License-Identifier: GPL-3.0-or-later
// PTT on a POSIX serial port: RTS and DTR raised together to transmit, both
// low the moment the port is opened. Nothing is ever sent or read on the port.
#pragma once

#include <array>
#include <string>

#include "core/station/devices.h"

namespace vorka {

class SerialPtt : public PttLine {
  public:
    // Device paths for COM1..COM4; an empty entry means /dev/ttyS0../dev/ttyS3.
    explicit SerialPtt(std::array<std::string, 4> paths = {});
    ~SerialPtt() override;
    SerialPtt(const SerialPtt&) = delete;
    SerialPtt& operator=(const SerialPtt&) = delete;

    bool Open(int port, std::string& error) override;
    bool SetKeyed(bool keyed) override;
    void Close() override;

    // The device a port number (1..4) stands for.
    std::string PathFor(int port) const;
    bool IsOpen() const { return fd_ >= 0; }

  private:
    std::array<std::string, 4> paths_;
    int fd_ = -1;
};

// Drops RTS and DTR of the open PTT port, if any. Safe to call from a signal
// handler: the last line of defence when the program is killed or crashes.
void EmergencyUnkey() noexcept;

} // namespace vorka
