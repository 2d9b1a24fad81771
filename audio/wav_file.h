// Writing a 16-bit mono PCM WAV file through libsndfile, with error lines
// that name the file, and libsndfile's messages put on one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

namespace vorka {

// Library messages as one line, without a trailing full stop.
std::string OneLine(std::string text);

class WavFileWriter {
  public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or truncates) path and starts a WAV file at rate, closing
    // any file open before. false, with one line saying why, when it cannot
    // be written.
    bool Open(const std::string& path, uint32_t rate, std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    // True once an Open has created or truncated a file.
    bool Touched() const { return touched_; }

    // Appends count samples; returns how many were written, and sets error
    // when that is fewer than count.
    std::size_t Write(const int16_t* samples, std::size_t count, std::string& error);
    // Closes the file, which writes its final header; returns why that
    // failed, or an empty string when it did not (or nothing was open).
    std::string Close();

  private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int fd_ = -1;
    bool touched_ = false;
};

} // namespace vorka
