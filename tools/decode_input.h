// SPDX-License-Identifier: GPL-3.0-or-later
// What vorka-decode's two runs (one signal, and every signal of the band)
// share: the rate a recording goes through the receive chain at, the check of
// a live card's rate, and a host that prints the station's messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/station/host.h"
#include "platform/wav_reader.h"

namespace vorka::cli {

// The card's rate when live and none is given.
constexpr double kDefaultLiveRate = 11025.0;

// A recording opened for the receive chain: the rate the chain runs it at,
// and whether it is resampled to kResampledRate on the way.
struct ChainRecording {
    RecordingReader reader;
    double sampleRate = 0.0;
    bool resample = false;
};

// Opens input (a sound file, or "-": a sound file on standard input, else
// raw samples at *rate) and works out the
// chain's rate: the true rate (rate, else the file's) when the chain runs at
// it, else what resampling to kResampledRate makes of it. On a problem: one
// error line, nullopt, and exitStatus set.
std::optional<ChainRecording> OpenForChain(const std::string& input, std::optional<double> rate,
                                           int& exitStatus);

// Starts the resampling OpenForChain decided on, if any; false after an
// error line, with exitStatus set.
bool StartResampling(ChainRecording& recording, int& exitStatus);

// A live --rate the chain runs at; false after an error line.
bool LiveRateAccepted(double rate);

// An ISO 8601 / RFC 3339 time, "2027-01-02T13:45:00Z": date, T (or a blank),
// time to the second with an optional fraction, then Z, an offset +HH:MM or
// -HH:MM, or nothing (UTC, as the option's name says). unixSeconds: seconds
// since 1970-01-01 UTC. False when the text is not such a time.
bool ParseUtc(std::string_view text, double& unixSeconds);

// Writes all of bytes to standard output at once, unbuffered, so that a
// reader at the other end of a pipe has each record as soon as it is made,
// and a stop signal arriving meanwhile does not cut it short; false, with
// errno set, when standard output fails.
bool WriteOutput(std::string_view bytes);

// A file decode ended early by SIGINT, SIGTERM or SIGHUP: says so on one line
// and returns the exit status, 128 + the signal, as a shell reports it.
int StoppedBySignal();

// Messages from the station (a sound card that will not open or fails) go to
// standard error as they come.
class ErrorLineHost : public HeadlessHost {
  public:
    void ShowMessage(MessageKind kind, const std::string& text) override;
};

} // namespace vorka::cli
