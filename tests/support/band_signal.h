// SPDX-License-Identifier: GPL-3.0-or-later
// A synthetic band for tests: many 31.25-baud signals from the reference
// transmitter at random frequencies, levels, start times and small drifts,
// with white noise over them and, if asked, steady carriers. The true
// parameters of every signal come back with the samples.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "psk_signal.h"

namespace vorka::testsignal {

struct BandOptions {
    Mode mode = Mode::Bpsk;
    int sampleRate = 11025;
    double seconds = 60.0;
    int signals = 20;
    double minHz = 300.0; // carrier range at the start of each signal
    double maxHz = 2700.0;
    double minSpacingHz = 60.0;
    double minSnrDb = -3.0; // each signal's SNR in 2500 Hz, uniform in this range
    double maxSnrDb = 15.0;
    double maxStartSeconds = 20.0;     // each starts at a random time up to this
    double minTextSeconds = 15.0;      // and sends text for about this long..
    double maxTextSeconds = 35.0;      // ..to this (whole words; never past the end)
    double maxDriftHzPerSecond = 0.05; // each drifts at a random rate within +-this
    // Fixed carriers and start times instead of random ones (for the first
    // signals; with frequenciesHz given, there are that many signals and
    // their spacing is not checked).
    std::vector<double> frequenciesHz;
    std::vector<double> startsSeconds;
    // Every this many signals, one sends no "de CALL" (0: all send it).
    int withoutCallEvery = 4;
    // Steady unmodulated carriers: frequency (Hz) and SNR in 2500 Hz (dB).
    std::vector<std::pair<double, double>> carriers;
    // The mix, signals all on at once, has this RMS (full scale 1).
    double rms = 0.2;
    uint64_t seed = 1;
};

struct BandSignal {
    double frequencyHz = 0.0; // carrier at its start
    double driftHzPerSecond = 0.0;
    double snrDb = 0.0;
    double startSeconds = 0.0; // carrier on
    double endSeconds = 0.0;   // carrier off
    double textStartSeconds = 0.0;
    double textEndSeconds = 0.0;
    std::string text;
    std::string call; // the callsign it sends after "de", or empty
    double FrequencyAt(double seconds) const {
        return frequencyHz + driftHzPerSecond * (seconds - startSeconds);
    }
};

struct Band {
    std::vector<double> samples; // full scale is +-1
    std::vector<BandSignal> signals;
    double noiseSigma = 0.0;
};

// Throws std::invalid_argument when the frequencies cannot be spaced as asked.
Band GenerateBand(const Alphabet& alphabet, const BandOptions& options);

} // namespace vorka::testsignal
