// Operator settings held in memory; the settings file reader and writer fill them.
#pragma once

#include <string>

namespace vorka {

struct Settings {
    std::string PttPortName = "NONE";
    bool InvertQpsk = false;
    std::string Callsign = "NoCall";
    double CentreFrequency = 1000.0;
    bool NarrowFilter = false;
    bool SlashedZero = false;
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
