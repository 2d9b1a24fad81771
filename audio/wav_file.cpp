/*
 * Writes 16-bit mono samples to a WAV file through a descriptor that is opened here and lent to
 * libsndfile. Open must succeed before Write is called. Close, which the destructor and a repeated
 * Open also run, ends the library's handle first and the descriptor second. Failures come back as
 * text naming the path.
 */
#include "audio/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace vorka {

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    // Newlines are spaces by now, so a final one goes too: "Bad format.\n" becomes "Bad format".
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

WavFileWriter::~WavFileWriter() {
    Close();
}

bool WavFileWriter::Open(const std::string& path, uint32_t rate, std::string& error) {
    Close();
    path_ = path;
    // Opened here rather than by libsndfile so that the reason for a failure
    // is the system's own (no such directory, permission denied, ...).
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    // Set before libsndfile is tried: the file is already truncated, even if the next step fails.
    touched_ = true;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE keeps the descriptor ours: sf_close leaves it open, so the failure path and Close()
    // must close it.
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error = "cannot write '" + path_ + "' as a WAV file: " + OneLine(sf_strerror(nullptr));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

std::size_t WavFileWriter::Write(const int16_t* samples, std::size_t count, std::string& error) {
    const auto wanted = static_cast<sf_count_t>(count);
    const sf_count_t done = sf_write_short(file_, samples, wanted);
    if (done != wanted) error = "cannot write '" + path_ + "': " + OneLine(sf_strerror(file_));
    return done > 0 ? static_cast<std::size_t>(done) : 0;
}

std::string WavFileWriter::Close() {
    std::string error;
    if (file_) {
        // Writes the header through fd_, so it must come before the descriptor's close.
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
