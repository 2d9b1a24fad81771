// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the device tests: temporary directories, WAV files, and a record
// of what a device reported through Pump.
#pragma once

#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/live_device.h"
#include "platform/waker.h"

namespace vorka::test {

// Gives device tests a scratch directory that is deleted with its object, 16-bit one-channel WAV
// writing and reading, a check for device listing lines, and a listener that stores events. A test
// hands a RecordedEvents to PumpUntil and lets done() look at the stored vectors, so the loop ends
// once the expected events are in. Failures to create the directory or open a file are thrown as
// std::runtime_error.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and only after the call does it hold the real name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vorka-audio-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failed deletion through ec; a filesystem
        // exception leaving the destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Two objects with the same path would each delete the directory, the first while the other
    // still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A --list-devices line: "index: name (in N, out M, default rate R)".
inline bool IsDeviceLine(const std::string& line, int index) {
    const std::string start = std::to_string(index) + ": ";
    // The last " (in " is taken, so a name may itself contain that text. In "3: Card (in 2, out 0,
    // default rate 48000)" start is 3 characters and tail is 7; a tail of 3 or less means an empty
    // name.
    const std::size_t tail = line.rfind(" (in ");
    if (line.rfind(start, 0) != 0 || tail == std::string::npos || tail <= start.size())
        return false;
    int in = -1;
    int out = -1;
    double rate = 0.0;
    // %n stores the characters consumed and is not counted in the result, hence 3. It stays 0 if
    // the closing bracket does not match, and a value below the length reveals trailing text.
    int used = 0;
    const std::string rest = line.substr(tail);
    return std::sscanf(rest.c_str(), " (in %d, out %d, default rate %lf)%n", &in, &out, &rate,
                       &used) == 3 &&
           static_cast<std::size_t>(used) == rest.size() && in >= 0 && out >= 0 && rate > 0.0;
}

inline void WriteWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                       int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

struct WavContents {
    int rate = 0;
    std::vector<int16_t> samples;
};

inline WavContents ReadWav16(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    WavContents w;
    w.rate = info.samplerate;
    // Frames equal samples only with one channel, which is what WriteWav16 produces.
    w.samples.resize(static_cast<std::size_t>(info.frames));
    sf_read_short(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

// Remembers everything a device delivers.
class RecordedEvents : public DeviceEvents {
  public:
    void CaptureBlock(const uint8_t* data, uint32_t bytes) override {
        blockBytes.push_back(bytes);
        // Joins little-endian pairs whatever the host's byte order: 0x34, 0x12 gives 0x1234, and
        // 0xFF, 0xFF gives -1. The i + 1 bound leaves out an odd last byte.
        for (uint32_t i = 0; i + 1 < bytes; i += 2)
            samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
    }
    void PlaybackBlockDone(uint32_t tag) override {
        tags.push_back(tag);
        // Called after the tag is stored, so the callback already finds it in tags; an empty
        // function would throw if called.
        if (onTag) onTag(tag);
    }
    void CaptureFailed(const std::string& error) override { failures.push_back(error); }
    void PlaybackFailed(const std::string& error) override { failures.push_back(error); }

    std::vector<uint32_t> blockBytes;
    std::vector<int16_t> samples;
    std::vector<uint32_t> tags;
    std::vector<std::string> failures;
    std::function<void(uint32_t)> onTag;
};

// Pumps the device on this thread until done() or the guard time runs out
// (which only keeps a broken device from hanging the test); false then.
inline bool PumpUntil(LiveDevice& device, DeviceEvents& events, const Waker& waker,
                      const std::function<bool()>& done,
                      std::chrono::seconds guard = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + guard;
    for (;;) {
        // Pumping comes before both checks: done() sees the newest events, and success in the last
        // round still counts when the guard time is over.
        device.Pump(events);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        waker.Wait(std::chrono::milliseconds(50));
    }
}

} // namespace vorka::test
