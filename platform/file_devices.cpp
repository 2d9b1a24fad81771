// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_devices.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace vorka {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration SamplesTime(uint64_t samples, uint32_t rate) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(samples) / rate));
}

// Tells a device's pacing thread to stop and waits until it has; nothing
// when none runs.
void StopPacing(std::thread& thread, std::mutex& mutex, std::condition_variable& wake, bool& stop) {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    thread.join();
}

} // namespace

// ---- capture ----

FileCapture::FileCapture(std::string path, const Waker& waker)
    : path_(std::move(path)), waker_(waker) {}

FileCapture::~FileCapture() {
    Close();
}

bool FileCapture::Open(uint32_t samplesPerSec, std::string& error) {
    Close();
    if (!broken_.empty()) {
        error = broken_;
        return false;
    }
    if (samplesPerSec == 0) {
        error = "no sample rate";
        return false;
    }
    if (!reader_ || readerRate_ != samplesPerSec) {
        reader_.reset();
        ended_.store(false, std::memory_order_relaxed);
        std::optional<RecordingReader> reader = RecordingReader::Open(path_, 0.0, error);
        if (!reader) return false;
        if (reader->fileRate() != samplesPerSec && !reader->ResampleTo(samplesPerSec, error))
            return false;
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) {
            error = "cannot open '" + path_ + "': " + std::strerror(errno);
            return false;
        }
        device_ = st.st_dev;
        inode_ = st.st_ino;
        size_ = st.st_size;
        reader_ = std::move(reader);
        readerRate_ = samplesPerSec;
    }
    blocks_.Reset();
    faulted_.store(false, std::memory_order_relaxed);
    faultReported_ = false;
    stop_ = false;
    open_ = true;
    if (!ended_.load(std::memory_order_relaxed))
        thread_ = std::thread(&FileCapture::Run, this, samplesPerSec);
    return true;
}

void FileCapture::Close() {
    StopPacing(thread_, mutex_, wake_, stop_);
    if (open_) ++generation_;
    open_ = false;
    blocks_.Reset(); // queued audio is dropped
}

bool FileCapture::FileIntact(std::string& why) const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        why = "cannot read '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    if (st.st_dev != device_ || st.st_ino != inode_) {
        why = "'" + path_ + "' was replaced while it was read";
        return false;
    }
    if (st.st_size < size_) {
        why = "'" + path_ + "' was cut short while it was read";
        return false;
    }
    return true;
}

void FileCapture::Fail(const std::string& why) {
    fault_ = why;
    faulted_.store(true, std::memory_order_release);
    waker_.Wake();
}

void FileCapture::Run(uint32_t rate) {
    const Clock::time_point start = Clock::now();
    uint64_t delivered = 0;
    std::array<int16_t, kCaptureBlockSamples> block{};
    for (;;) {
        std::string why;
        if (!FileIntact(why)) return Fail(why);
        const std::size_t n = reader_->Read(block.data(), block.size());
        if (n == 0) {
            if (!reader_->readError().empty()) return Fail(path_ + ": " + reader_->readError());
            ended_.store(true, std::memory_order_release);
            waker_.Wake();
            return;
        }
        // The block is "recorded" first and handed over when its time is up.
        delivered += n;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, start + SamplesTime(delivered, rate),
                                 [this] { return stop_; }))
                return; // closed: this block goes nowhere
        }
        std::size_t handed = blocks_.Append(block.data(), n, overruns_);
        if (n < block.size()) handed += blocks_.Flush(); // the last, short block
        if (handed > 0) waker_.Wake();
    }
}

void FileCapture::Pump(DeviceEvents& events) {
    if (!open_) return;
    // Looked at before draining: what the thread delivered before it failed goes first.
    const bool faulted = faulted_.load(std::memory_order_acquire);
    const uint64_t generation = generation_;
    while (const CaptureBlocks::Block* b = blocks_.NextFilled()) {
        events.CaptureBlock(b->data.data(), b->bytes);
        if (generation_ != generation) return; // closed meanwhile: the blocks are gone
        blocks_.GiveBack();
    }
    if (faulted && !faultReported_) {
        faultReported_ = true;
        broken_ = fault_;
        events.CaptureFailed(fault_);
    }
}

bool FileCapture::Finished() const {
    if (!broken_.empty()) return true;
    return ended_.load(std::memory_order_acquire) && !blocks_.HasFilled();
}

// ---- playback ----

FilePlayback::FilePlayback(std::string path, const Waker& waker)
    : path_(std::move(path)), waker_(waker) {}

FilePlayback::~FilePlayback() {
    Close();
}

bool FilePlayback::Open(uint32_t samplesPerSec, std::string& error) {
    Close();
    if (samplesPerSec == 0) {
        error = "no sample rate";
        return false;
    }
    writeError_.clear();
    written_.store(0, std::memory_order_relaxed);
    if (!file_.Open(path_, samplesPerSec, error)) return false;
    blocks_.Reset();
    paused_.store(false, std::memory_order_relaxed);
    faulted_.store(false, std::memory_order_relaxed);
    faultReported_ = false;
    stop_ = false;
    open_ = true;
    thread_ = std::thread(&FilePlayback::Run, this, samplesPerSec);
    return true;
}

void FilePlayback::Notify() {
    // Taking the lock orders the change before the thread's next look.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
}

void FilePlayback::Pause() {
    paused_.store(true, std::memory_order_release);
    Notify();
}

void FilePlayback::Restart() {
    paused_.store(false, std::memory_order_release);
    Notify();
}

void FilePlayback::Write(unsigned, const int16_t* samples, std::size_t count, uint32_t tag) {
    if (!open_) return;
    if (!blocks_.Write(samples, count, tag)) overruns_.fetch_add(1, std::memory_order_relaxed);
    Notify();
}

void FilePlayback::Close() {
    StopPacing(thread_, mutex_, wake_, stop_);
    if (open_) ++generation_;
    open_ = false;
    blocks_.Reset(); // what was not played is dropped
    // Closing writes the final header, so it can fail like any write.
    const std::string error = file_.Close();
    if (!error.empty() && writeError_.empty()) writeError_ = error;
}

void FilePlayback::Run(uint32_t rate) {
    Clock::time_point next = Clock::now();
    for (;;) {
        const PlaybackBlocks::Block* b = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                if (stop_) return true;
                if (paused_.load(std::memory_order_acquire)) return false;
                b = blocks_.FrontBlock(underruns_);
                return b != nullptr;
            });
            if (stop_) return;
        }
        // After a pause or a dry spell the clock starts again from now. The
        // block takes its time, and is written as it is done, so the file
        // holds exactly the blocks whose tags came back.
        next = std::max(next, Clock::now()) + SamplesTime(b->count, rate);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
        }
        std::string why;
        const std::size_t done = file_.Write(b->samples.data(), b->count, why);
        if (done > 0) written_.fetch_add(done, std::memory_order_relaxed);
        if (!why.empty()) {
            fault_ = why;
            faulted_.store(true, std::memory_order_release);
            waker_.Wake();
            return;
        }
        // Should the processing thread not have taken the earlier tags yet
        // (the ring of them is full), this one follows a little later.
        while (!blocks_.FinishFront()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; }))
                return;
        }
        waker_.Wake();
    }
}

void FilePlayback::Pump(DeviceEvents& events) {
    if (!open_) return;
    const bool faulted = faulted_.load(std::memory_order_acquire);
    const uint64_t generation = generation_;
    uint32_t tag = 0;
    while (blocks_.NextDone(tag)) {
        events.PlaybackBlockDone(tag);
        if (generation_ != generation) return; // the transmission ended with this block
    }
    if (faulted && !faultReported_) {
        faultReported_ = true;
        writeError_ = fault_;
        events.PlaybackFailed(fault_);
    }
}

} // namespace vorka
