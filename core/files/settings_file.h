// vorka.ini: an INI file with the section [vorka]. Read once at start-up; at
// shut-down the file is read again and only the program's own keys change,
// written whole through a temporary file and a rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/settings.h"

namespace vorka {

inline constexpr const char* kSettingsSection = "vorka";
inline constexpr const char* kSettingsFileName = "vorka.ini";

// The lines of an INI file. Section and key names match without regard to case;
// lines it does not change are kept as they were.
class IniFile {
  public:
    // False when the file cannot be read (a missing file reads as empty).
    bool Load(const std::string& path);
    void Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the key's value in place, or adds it at the end of the section,
    // adding the section when there is none.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

  private:
    std::vector<std::string> lines_;
};

// A number as the settings file holds it: optional blanks, sign, digits with
// at most one decimal separator, an optional exponent, optional blanks.
bool ParseReal(std::string_view text, char decimalSeparator, double& value);
// Up to 8 significant digits, no exponent for ordinary values, no trailing zeros.
std::string FormatReal(double value, char decimalSeparator);

// What start-up takes from the file. Values too long for their buffers are cut
// first (PTTport 4, samplerate 7, booleans 5, callsign 11, frequency 4).
struct StoredSettings {
    std::string PttPortName = "NONE";
    double SampleRate = 0.0; // 0: not set or not a number
    bool InvertQpsk = false;
    std::string Callsign = "NoCall";
    double Frequency = 1000.0; // already rounded
    bool NarrowFilter = false;
    bool SlashedZero = false;
};

StoredSettings ReadSettings(const IniFile& ini, char decimalSeparator);

// The device keys (capturedevice, playbackdevice, com1path..com4path), the
// receiver key (receiver=seed|enhanced) and the lock guard's (lockguard=1|0),
// read whole. Absent keys leave the fields as they are.
void ReadDeviceSettings(const IniFile& ini, Settings& settings);
// Writes the device keys that are set or already present; absent empty ones
// (and an absent receiver key for the standard chain, an absent lockguard
// key for the guard on) are not added.
void WriteDeviceSettings(IniFile& ini, const Settings& settings);

// Writes every key in the shut-down order; slasho only when it is set.
void WriteSettings(IniFile& ini, const Settings& settings, double sampleRate,
                   char decimalSeparator);

} // namespace vorka
