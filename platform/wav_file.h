// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a 16-bit mono PCM WAV file through libsndfile (or raw samples to
// standard output), with error lines that name the file, and libsndfile's
// messages put on one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

namespace vorka {

// Library messages as one line, without a trailing full stop.
std::string OneLine(std::string text);

enum class SoundContainer {
    Wav,       // a plain WAV file
    WavOrRf64, // RF64 for a recording past what WAV holds, a WAV file otherwise
    RawStdout, // signed 16-bit little-endian samples on standard output, no header
};

// The bytes of samples a WAV file can hold: its sizes are 32-bit, and its
// header comes out of the same 4 GiB.
inline constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;

// The container for a recording of at most maxSamples 16-bit mono samples:
// WAV while they fit in wavDataLimit bytes, else one that can grow past it.
SoundContainer ContainerFor(uint64_t maxSamples, uint64_t wavDataLimit = kWavDataLimit);

class WavFileWriter {
  public:
    // A plain WAV takes at most wavDataLimit bytes of samples; a write past
    // them fails rather than wrapping the header's sizes.
    explicit WavFileWriter(uint64_t wavDataLimit = kWavDataLimit) : wavDataLimit_(wavDataLimit) {}
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or truncates) path and starts a WAV file at rate, closing
    // any file open before. false, with one line saying why, when it cannot
    // be written. RawStdout ignores path and writes to standard output.
    bool Open(const std::string& path, uint32_t rate, std::string& error,
              SoundContainer container = SoundContainer::Wav);
    bool IsOpen() const { return file_ != nullptr || raw_; }
    // True once an Open has created or truncated a file.
    bool Touched() const { return touched_; }

    // Appends count samples; returns how many were written, and sets error
    // when that is fewer than count.
    std::size_t Write(const int16_t* samples, std::size_t count, std::string& error);
    // Closes the file, which writes its final header; returns why that
    // failed, or an empty string when it did not (or nothing was open).
    std::string Close();

  private:
    std::size_t WriteRaw(const int16_t* samples, std::size_t count, std::string& error);

    uint64_t wavDataLimit_;
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int fd_ = -1;
    bool touched_ = false;
    bool raw_ = false;
    bool limited_ = false; // a plain WAV: held to wavDataLimit_
    uint64_t bytes_ = 0;   // bytes of samples written since Open
};

} // namespace vorka
