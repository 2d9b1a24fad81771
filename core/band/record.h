// One record per transmission found on the band, and its two line formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/band/mode.h"

namespace vorka::band {

struct BandRecord {
    double frequencyHz = 0.0;
    double startSeconds = 0.0; // from the start of the input
    double endSeconds = 0.0;
    double snrDb = 0.0; // in 2500 Hz
    SignalMode mode = SignalMode::Bpsk;
    std::optional<std::string> call; // sending station, when the text shows it
    std::string text;                // the decoded bytes, as decoded
    std::optional<std::string> utc;  // live: the start, ISO 8601 UTC
    bool partial = false;            // more text to come (written with utc only)
    // With a rig: the radio frequency of the signal, nothing while the rig's
    // mode has no sideband or no dial is known (written as null / "-").
    bool withRf = false;
    std::optional<double> rfFrequencyHz;
};

// One JSON object on one line (no line end): freq, rf_freq (with a rig), start, end, snr, mode,
// call (or null), text, and utc and partial when the record has a utc. Text
// bytes above 127 become the Windows-1252 characters they stand for, in
// UTF-8; control characters other than CR and LF are escaped, so the line is
// plain printable UTF-8.
std::string RecordJson(const BandRecord& record);

// One line (no line end): frequency, the radio frequency in Hz or "-" (with a
// rig), start time, call or "-", then the text with CR and LF shown as
// spaces, control codes (below 0x20, 0x7F, 0x80..0x9F) as \xNN and a
// backslash doubled.
std::string RecordText(const BandRecord& record);

// Windows-1252 bytes to UTF-8; the five codes it leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 control characters of the same number.
std::string Windows1252ToUtf8(std::string_view bytes);

// Seconds since 1970-01-01 UTC as ISO 8601 to the millisecond, e.g.
// "2026-12-22T09:55:51.250Z".
std::string UtcText(double unixSeconds);

} // namespace vorka::band
