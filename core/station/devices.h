// SPDX-License-Identifier: GPL-3.0-or-later
// The sound card and the PTT line as the station sees them. Backends (PortAudio,
// WAV files, serial ports) implement these; tests use scripted fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorka {

// Capture runs 64 blocks of 1024 bytes; each finished block is handed to
// CaptureBlockDone on the processing thread, in order.
class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    // Opens and starts capture at the card rate. false with the driver's text on failure.
    virtual bool Open(uint32_t samplesPerSec, std::string& error) = 0;
    // Stops, drops the queued blocks and closes.
    virtual void Close() = 0;
};

// Playback keeps nine one-symbol blocks in flight. Every written block comes
// back through the station's PlaybackBlockDone with its tag, in the order written.
class PlaybackDevice {
  public:
    virtual ~PlaybackDevice() = default;
    virtual bool Open(uint32_t samplesPerSec, std::string& error) = 0;
    // Blocks written while paused are held until Restart.
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    // Queues block `index` (0..8) of `count` samples behind the earlier ones.
    virtual void Write(unsigned index, const int16_t* samples, std::size_t count, uint32_t tag) = 0;
    // Drops what is still queued (nothing more comes back) and closes.
    virtual void Close() = 0;
};

// Keys the transmitter through RTS and DTR of a serial port.
class PttLine {
  public:
    virtual ~PttLine() = default;
    // Opens COM1..COM4 (port 1..4) with both lines low. false with a reason on failure.
    virtual bool Open(int port, std::string& error) = 0;
    // false when the lines could not be set (the adapter was unplugged, say).
    virtual bool SetKeyed(bool keyed) = 0;
    virtual void Close() = 0;
};

// Devices that are always there and do nothing: capture that never delivers,
// playback that never returns a block, a PTT line with nothing on it.
class NullCapture : public CaptureDevice {
  public:
    bool Open(uint32_t, std::string&) override { return true; }
    void Close() override {}
};

class NullPtt : public PttLine {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool) override { return true; }
    void Close() override {}
};

} // namespace vorka
