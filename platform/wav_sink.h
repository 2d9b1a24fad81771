// SPDX-License-Identifier: GPL-3.0-or-later
// A playback device that plays into a sound file: every block taken off the
// queue is appended to a 16-bit mono PCM WAV at the rate playback was opened at.
#pragma once

#include <cstdint>
#include <string>

#include "core/station/block_queue.h"
#include "platform/wav_file.h"

namespace vorka {

class WavSink : public BlockQueuePlayback {
  public:
    explicit WavSink(std::string path, uint64_t wavDataLimit = kWavDataLimit);
    ~WavSink() override;
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    // Creates (or truncates) the file at samplesPerSec; every Open starts it
    // afresh. false, with one line saying why, when it cannot be written.
    bool Open(uint32_t samplesPerSec, std::string& error) override;
    // Drops the blocks still queued (they are never written) and closes the file.
    void Close() override;

    // What the next Open writes (a WAV file unless set).
    void SetContainer(SoundContainer container) { container_ = container; }

    const std::string& path() const { return path_; }
    // Samples written since the last Open.
    uint64_t SamplesWritten() const { return written_; }
    // The first write or close failure since the last Open; empty when all went well.
    const std::string& writeError() const { return writeError_; }
    // True once an Open has created or truncated the file.
    bool Touched() const { return file_.Touched(); }

  protected:
    void Played(const Block& block) override;

  private:
    std::string path_;
    SoundContainer container_ = SoundContainer::Wav;
    WavFileWriter file_;
    uint64_t written_ = 0;
    std::string writeError_;
};

} // namespace vorka
