// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-decode --all: every signal in the passband through the band decoder,
// one record per transmission on standard output.
#pragma once

#include <optional>
#include <string>

#include "core/band/mode.h"

namespace vorka::cli {

enum class RecordFormat { Text, Json };

struct BandRunOptions {
    band::SignalMode mode = band::SignalMode::Bpsk;
    RecordFormat format = RecordFormat::Text;
    std::optional<double> rate;    // the true rate, as for one signal
    std::optional<double> minFreq; // signals are looked for between these, Hz
    std::optional<double> maxFreq;
    std::string input;                    // a recording or "-", when there is no device
    std::optional<std::string> device;    // decode live from this capture device
    std::optional<double> seconds;        // live: stop after this long
    bool enhanced = false;                // the enhanced receiver on every signal
    std::optional<std::string> waterfall; // also draw the band's waterfall into this PNG
    std::optional<std::string> rig;       // read the dial from this rig (as --ptt names it)
    std::optional<double> startUtc;       // a recording's start, seconds since 1970 UTC
    std::optional<double> waterfallRate;  // the picture's rows a second
    std::optional<int> waterfallHeight;   // the picture's most rows
};

// Checks of the band options among themselves (and the --rig text); false,
// with error set.
bool CheckBandOptions(const BandRunOptions& options, std::string& error);

// Decodes the band and writes the records: as each transmission ends, and
// the rest at the end of the input. Live, JSON records also come partial as
// text arrives and carry the UTC of their start. Returns the exit status.
int RunBand(const BandRunOptions& options);

} // namespace vorka::cli
