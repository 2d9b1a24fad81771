// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace vorka {

// Writes 16-bit mono samples either through libsndfile on a descriptor opened here, or as raw
// bytes to standard output. Open picks the route and records it in file_ and fd_ or in raw_; Write
// follows it, and Close resets all three, so a writer can be opened again. Write needs an Open
// that returned true, since the file route hands file_ straight to libsndfile. Failures come back
// as text, with libsndfile's messages flattened to one line.
std::string OneLine(std::string text) {
    // libsndfile puts this before the system's own words (strerror).
    constexpr std::string_view kSystem = "System error : ";
    if (text.rfind(kSystem, 0) == 0) text.erase(0, kSystem.size());
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

SoundContainer ContainerFor(uint64_t maxSamples, uint64_t wavDataLimit) {
    // Halves the limit instead of doubling maxSamples, which could overflow; with a limit of 100
    // bytes, 50 samples give Wav and 51 give WavOrRf64.
    return maxSamples <= wavDataLimit / 2 ? SoundContainer::Wav : SoundContainer::WavOrRf64;
}

WavFileWriter::~WavFileWriter() {
    Close();
}

bool WavFileWriter::Open(const std::string& path, uint32_t rate, std::string& error,
                         SoundContainer container) {
    Close();
    bytes_ = 0;
    if (container == SoundContainer::RawStdout) {
        path_ = "standard output";
        raw_ = true;
        return true;
    }
    path_ = path;
    // Opened here rather than by libsndfile so that the reason for a failure
    // is the system's own (no such directory, permission denied, ...).
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    touched_ = true;
    limited_ = container == SoundContainer::Wav;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = (limited_ ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    // SF_FALSE keeps the descriptor ours: sf_close leaves it open, so the failure path below and
    // Close have to close it.
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error = "cannot write '" + path_ + "' as a WAV file: " + OneLine(sf_strerror(nullptr));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // RF64 only when the file ends too long for WAV; a WAV file otherwise.
    if (!limited_) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

std::size_t WavFileWriter::WriteRaw(const int16_t* samples, std::size_t count, std::string& error) {
    std::string bytes(2 * count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned, so that the bytes split the same way on any host: -2 becomes 0xFFFE and is
        // stored as FE, FF.
        const auto u = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(u & 0xFFu);
        bytes[2 * i + 1] = static_cast<char>(u >> 8);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot write to standard output: ") +
                    std::strerror(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Counts whole samples only: if 5 bytes went out before a failure, this returns 2.
    return done / 2;
}

std::size_t WavFileWriter::Write(const int16_t* samples, std::size_t count, std::string& error) {
    if (raw_) return WriteRaw(samples, count, error);
    // The block is refused whole, not cut to fit: with a limit of 100 and bytes_ at 96, a count of
    // 3 needs 102 and writes nothing.
    if (limited_ && bytes_ + 2 * static_cast<uint64_t>(count) > wavDataLimit_) {
        error = "cannot write '" + path_ + "': the recording would pass the " +
                std::to_string(wavDataLimit_) + " bytes of samples a WAV file can hold";
        return 0;
    }
    const auto wanted = static_cast<sf_count_t>(count);
    const sf_count_t done = sf_write_short(file_, samples, wanted);
    if (done != wanted) error = "cannot write '" + path_ + "': " + OneLine(sf_strerror(file_));
    if (done > 0) bytes_ += 2 * static_cast<uint64_t>(done);
    return done > 0 ? static_cast<std::size_t>(done) : 0;
}

std::string WavFileWriter::Close() {
    std::string error;
    raw_ = false;
    if (file_) {
        // Must come before fd_ is closed below, since it still writes through it; an error here is
        // kept over a later one from close.
        const int e = sf_close(file_);
        file_ = nullptr;
        if (e != SF_ERR_NO_ERROR)
            error = "cannot write '" + path_ + "': " + OneLine(sf_error_number(e));
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && error.empty())
            error = "cannot write '" + path_ + "': " + std::strerror(errno);
        fd_ = -1;
    }
    return error;
}

} // namespace vorka
