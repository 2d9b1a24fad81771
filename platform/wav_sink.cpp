// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wav_sink.h"

#include <utility>

namespace vorka {

WavSink::WavSink(std::string path, uint64_t wavDataLimit)
    : path_(std::move(path)), file_(wavDataLimit) {}

WavSink::~WavSink() {
    Close();
}

bool WavSink::Open(uint32_t samplesPerSec, std::string& error) {
    if (file_.IsOpen()) Close();
    if (!BlockQueuePlayback::Open(samplesPerSec, error)) return false;
    written_ = 0;
    // Cleared only after the Close above, so a failure in finishing the previous file does not
    // carry over into this one.
    writeError_.clear();
    if (!file_.Open(path_, samplesPerSec, error, container_)) {
        // The queue is already open here, so it is closed again; otherwise a failed Open would
        // leave playback open without a file.
        BlockQueuePlayback::Close();
        return false;
    }
    return true;
}

void WavSink::Played(const Block& block) {
    // After the first write failure later blocks are skipped, so written_ stops growing and the
    // first reason stays.
    if (!file_.IsOpen() || !writeError_.empty() || block.samples.empty()) return;
    written_ += file_.Write(block.samples.data(), block.samples.size(), writeError_);
}

void WavSink::Close() {
    BlockQueuePlayback::Close();
    // Closing writes the final header, so it can fail like any write.
    const std::string error = file_.Close();
    // A write failure noted earlier outranks one from closing.
    if (!error.empty() && writeError_.empty()) writeError_ = error;
}

} // namespace vorka
