// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files standing in for the sound card ("file:PATH" devices), paced in
// real time by a thread of their own and handing their blocks over through
// the same rings and wake-ups as a card, so that everything above them runs
// as it does on the air.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

#include "platform/live_device.h"
#include "platform/waker.h"
#include "platform/wav_file.h"
#include "platform/wav_reader.h"

namespace vorka {

// Capture from a sound file: one 512-sample block every 512 / rate seconds,
// resampled when the file's rate is not the one asked for. Closing and
// reopening at the same rate goes on where it stopped; at the end of the file
// it delivers nothing more and Finished turns true. A file that is deleted,
// replaced or cut short while it is read fails the capture; after that the
// device stays failed.
class FileCapture : public LiveCapture {
  public:
    FileCapture(std::string path, const Waker& waker);
    ~FileCapture() override;
    FileCapture(const FileCapture&) = delete;
    FileCapture& operator=(const FileCapture&) = delete;

    bool Open(uint32_t samplesPerSec, std::string& error) override;
    void Close() override;
    void Pump(DeviceEvents& events) override;
    bool Finished() const override;

  private:
    void Run(uint32_t rate);
    // The file is still the one opened, at least as long as it was.
    bool FileIntact(std::string& why) const;
    void Fail(const std::string& why);

    const std::string path_;
    const Waker& waker_;
    std::optional<RecordingReader> reader_;
    uint32_t readerRate_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;

    CaptureBlocks blocks_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // guarded by mutex_

    std::atomic<bool> ended_{false};
    std::atomic<bool> faulted_{false};
    std::string fault_; // written by the thread before faulted_ is set
    bool faultReported_ = false;
    std::string broken_; // once failed, the reason every later Open gives
    bool open_ = false;
    uint64_t generation_ = 0;
};

// Playback into a 16-bit mono WAV file, consuming blocks at the real rate:
// each block is written, then its tag comes back once its duration has
// passed. Only the blocks played are written (no silence for pauses or
// underruns). Every Open starts the file afresh.
class FilePlayback : public LivePlayback {
  public:
    FilePlayback(std::string path, const Waker& waker);
    ~FilePlayback() override;
    FilePlayback(const FilePlayback&) = delete;
    FilePlayback& operator=(const FilePlayback&) = delete;

    bool Open(uint32_t samplesPerSec, std::string& error) override;
    void Pause() override;
    void Restart() override;
    void Write(unsigned index, const int16_t* samples, std::size_t count, uint32_t tag) override;
    void Close() override;
    void Pump(DeviceEvents& events) override;

    // The first write or close failure since the last Open; empty when all went well.
    const std::string& writeError() const { return writeError_; }
    // Samples written since the last Open (complete once closed).
    uint64_t samplesWritten() const { return written_.load(std::memory_order_relaxed); }
    // True once an Open has created or truncated the file.
    bool Touched() const { return file_.Touched(); }

  private:
    void Run(uint32_t rate);
    void Notify();

    const std::string path_;
    const Waker& waker_;
    WavFileWriter file_;

    PlaybackBlocks blocks_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false; // guarded by mutex_
    std::atomic<bool> paused_{false};
    std::atomic<uint64_t> written_{0};

    std::atomic<bool> faulted_{false};
    std::string fault_; // written by the thread before faulted_ is set
    bool faultReported_ = false;
    std::string writeError_;
    bool open_ = false;
    uint64_t generation_ = 0;
};

} // namespace vorka
