#include "audio/wav_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace vorka {

namespace {

// Library messages as one line, without a trailing full stop.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

WavSink::WavSink(std::string path) : path_(std::move(path)) {}

WavSink::~WavSink() {
    Close();
}

bool WavSink::Open(uint32_t samplesPerSec, std::string& error) {
    if (file_) Close();
    if (!BlockQueuePlayback::Open(samplesPerSec, error)) return false;
    written_ = 0;
    writeError_.clear();

    // Opened here rather than by libsndfile so that the reason for a failure
    // is the system's own (no such directory, permission denied, ...).
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        BlockQueuePlayback::Close();
        return false;
    }
    touched_ = true;
    SF_INFO info{};
    info.samplerate = static_cast<int>(samplesPerSec);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error = "cannot write '" + path_ + "' as a WAV file: " + OneLine(sf_strerror(nullptr));
        ::close(fd_);
        fd_ = -1;
        BlockQueuePlayback::Close();
        return false;
    }
    return true;
}

void WavSink::Played(const Block& block) {
    if (!file_ || !writeError_.empty() || block.samples.empty()) return;
    const auto count = static_cast<sf_count_t>(block.samples.size());
    const sf_count_t done = sf_write_short(file_, block.samples.data(), count);
    if (done > 0) written_ += static_cast<uint64_t>(done);
    if (done != count) writeError_ = "cannot write '" + path_ + "': " + OneLine(sf_strerror(file_));
}

void WavSink::Close() {
    BlockQueuePlayback::Close();
    if (file_) {
        // Closing writes the final header, so it can fail like any write.
        const int e = sf_close(file_);
        file_ = nullptr;
        if (e != SF_ERR_NO_ERROR && writeError_.empty())
            writeError_ = "cannot write '" + path_ + "': " + OneLine(sf_error_number(e));
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && writeError_.empty())
            writeError_ = "cannot write '" + path_ + "': " + std::strerror(errno);
        fd_ = -1;
    }
}

} // namespace vorka
