// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings for the decoder: a sound file, or raw signed 16-bit little-endian
// mono on standard input, delivered as 16-bit mono samples (the first channel
// of a multichannel file), optionally resampled on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorka {

// The rate a recording is resampled to when the receive chain cannot take its own.
inline constexpr double kResampledRate = 11025.0;
// The rates a recording is resampled from: a 3 kHz passband needs 6000 Hz, and
// beyond the fastest sound cards a header's rate is taken for a broken one.
// (A 1 Hz header would otherwise make billions of samples of a small file.)
inline constexpr double kMinResampledFromRate = 6000.0;
inline constexpr double kMaxResampledFromRate = 768000.0;

class RecordingReader {
  public:
    // path "-" reads standard input: a sound file when it starts with the
    // header of one libsndfile reads (WAV, RF64, W64, AIFF, AU, FLAC, Ogg,
    // CAF, ...), else raw samples at rawRate. For a file rawRate is unused.
    // On failure: nullopt, and error holds one line saying why; needsRate,
    // when given, is set when standard input held raw samples and rawRate
    // was not a rate.
    static std::optional<RecordingReader> Open(const std::string& path, double rawRate,
                                               std::string& error, bool* needsRate = nullptr);

    RecordingReader(RecordingReader&&) noexcept;
    RecordingReader& operator=(RecordingReader&&) noexcept;
    ~RecordingReader();

    // The rate the recording says it has (rawRate for raw standard input).
    double fileRate() const;
    // Raw samples on standard input, whose rate is the caller's.
    bool raw() const;

    // From now on Read delivers the recording resampled from fileRate() to
    // outputRate. Call before the first Read; false, with a reason, if the
    // resampler refuses the rates or fileRate() is outside
    // kMinResampledFromRate..kMaxResampledFromRate.
    bool ResampleTo(double outputRate, std::string& error);

    // Up to maxSamples samples; fewer only at the end, 0 once the recording is done.
    std::size_t Read(int16_t* out, std::size_t maxSamples);

    // Why Read stopped before the end of the recording; empty when it reached the end.
    const std::string& readError() const;

  private:
    struct Impl;
    explicit RecordingReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vorka
