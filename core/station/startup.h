// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing a station up: where the settings live, reading them, the alphabet,
// the devices and the PTT port, the decoder and queues cleared, both
// frequencies set, and whether the operator must be told the rate is not set.
// The window and the command-line tools all start through here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files/data_paths.h"
#include "core/files/settings_file.h"
#include "core/station/host.h"

namespace vorka {

class Station;

enum class StartupStep { Alphabet, SampleRate };

// A message start-up itself raises, for the operator to see at that point.
struct StartupMessage {
    StartupStep step;
    MessageKind kind;
    std::string text;
};

inline constexpr const char* kAlphabetFileName = "alphabet.txt";
inline constexpr const char* kAlphabetNotLoaded = "Cannot load ALPHABET.TXT file";
inline constexpr const char* kSampleRateNotSet =
    "SAMPLERATE NOT SET; Read HELP then use SETUP Menu";

struct StartupOptions {
    // Settings taken as given instead of from the settings file (the tools
    // take theirs from the command line). The file is then not looked at.
    std::optional<StoredSettings> settings;
    // The settings file to use, its directory made if missing; the
    // operator's files then go to the data directory.
    std::optional<std::filesystem::path> settingsFile;
    // A directory for vorka.ini and the operator's files together (a
    // portable set-up). Neither given: as ChooseFilePlaces decides.
    std::optional<std::filesystem::path> settingsDirectory;
    char decimalSeparator = '.';
    // Send CW needs no alphabet.
    bool loadAlphabet = true;
    // The alphabet file to load; absent: alphabet.txt where data files are looked for.
    std::optional<std::filesystem::path> alphabet;
    // The last step: FFT tables, overload flag cleared, capture opened.
    bool openCapture = true;
};

struct StartupResult {
    // Empty when the settings were given.
    std::filesystem::path settingsDirectory;
    std::filesystem::path settingsPath;
    // Where the contact log and the receive log go by default.
    std::filesystem::path dataDirectory;
    // The settings file as read (empty when missing, unreadable or not used);
    // shut-down writes the program's keys back into it.
    IniFile ini;
    // False when the file is there but cannot be read; the defaults are used.
    bool settingsFileRead = false;
    StoredSettings stored;
    // The stored rate is one the chain cannot run at; it is kept as not set.
    bool rateRefused = false;
    bool alphabetLoaded = false;
    // The settings name a COM port and it would not open.
    bool pttPortFailed = false;
    bool sampleRateNotSet = false;
    // Ended early because the caller asked (the window is closing).
    bool stopped = false;
    // What start-up told the operator, in order.
    std::vector<StartupMessage> messages;
};

struct StartupHooks {
    // The settings are in the station: make and attach the devices they name.
    std::function<void(Station&, StartupResult&)> settingsRead;
    // Shows a message where it arises; start-up goes on when it returns. The
    // station's own messages (the PTT port) go through its host as always.
    std::function<void(const StartupMessage&)> tell;
    // Asked after each message and after the PTT port: true ends start-up there.
    std::function<bool()> stopped;
    // The station is in its running state; the rate warning follows.
    std::function<void(Station&)> running;
};

// The settings file and data directory as chosen by options, both
// directories created if missing.
FilePlaces StartupFilePlaces(const StartupOptions& options);

// The alphabet message: the fixed line, and the first bad line when there is one.
std::string AlphabetErrorText(int badLine, const std::string& reason);

StartupResult StartStation(Station& station, const StartupOptions& options,
                           const StartupHooks& hooks = {});

} // namespace vorka
