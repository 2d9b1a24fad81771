// Operator settings held in memory; the settings file reader and writer fill them.
#pragma once

#include <array>
#include <string>

namespace vorka {

// The operator's receiver: the standard chain, or the enhanced receiver
// (matched filter, phase loop, soft decisions) in core/enhanced.
enum class ReceiverKind { Standard, Enhanced };

// The receiver key's value for a kind: "seed" or "enhanced".
inline const char* ReceiverKindName(ReceiverKind kind) {
    return kind == ReceiverKind::Enhanced ? "enhanced" : "seed";
}

struct Settings {
    std::string PttPortName = "NONE";
    bool InvertQpsk = false;
    std::string Callsign = "NoCall";
    double CentreFrequency = 1000.0;
    bool NarrowFilter = false;
    bool SlashedZero = false;

    // Beside the keys above: the sound devices (a PortAudio device name, or
    // file:PATH; empty = the default device) and a device path for each COM
    // port (empty = /dev/ttyS0../dev/ttyS3).
    std::string CaptureDevice;
    std::string PlaybackDevice;
    std::array<std::string, 4> ComPaths;
    // Which receiver decodes the operator's signal: key receiver=seed|enhanced.
    ReceiverKind Receiver = ReceiverKind::Standard;
    // With AFC on, the standard chain found resting beside a carrier is
    // retuned onto it: key lockguard=1|0.
    bool LockGuardOn = true;
};

// Controls the core reads; the window keeps them current.
struct Controls {
    bool AfcChecked = true;
    bool AfcEnabled = true;
    int SqGpBoxIndex = 0; // 0 "Auto", 1 "Off"; anything else acts as "Auto"
    bool NetChecked = true;

    bool SquelchOff() const { return SqGpBoxIndex == 1; }
    bool AfcActive() const { return AfcChecked && AfcEnabled; }
};

enum OperatingModes : int { ModeBpsk = 2, ModeQpsk = 3, ModeCw = 4 };

} // namespace vorka
