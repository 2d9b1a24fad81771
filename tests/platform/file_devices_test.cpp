// SPDX-License-Identifier: GPL-3.0-or-later
// The file: devices: capture delivers a WAV file's samples in 512-sample
// blocks through the same rings and Pump as a card, so a station decodes it;
// playback writes exactly the blocks it is given and returns their tags in
// order; a capture file broken while it is read fails the capture once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/station/host.h"
#include "core/station/station.h"
#include "core/tx/modulator.h"
#include "platform/event_loop.h"
#include "platform/file_devices.h"
#include "psk_signal.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using vorka::FileCapture;
using vorka::FilePlayback;
using vorka::Waker;
using vorka::test::PumpUntil;
using vorka::test::RecordedEvents;
using vorka::test::TempDir;

std::vector<int16_t> Pattern(std::size_t n) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    return v;
}

TEST(FileCapture, DeliversTheFileIn512SampleBlocksInOrderThenFinishes) {
    TempDir dir;
    const std::vector<int16_t> samples = Pattern(5 * 512 + 100);
    vorka::test::WriteWav16(dir / "in.wav", samples, 8000);

    Waker waker;
    FileCapture capture((dir / "in.wav").string(), waker);
    std::string error;
    ASSERT_TRUE(capture.Open(8000, error)) << error;
    EXPECT_FALSE(capture.Finished());
    RecordedEvents events;
    ASSERT_TRUE(PumpUntil(capture, events, waker, [&] { return capture.Finished(); }));
    EXPECT_EQ(events.blockBytes, (std::vector<uint32_t>{1024, 1024, 1024, 1024, 1024, 200}));
    EXPECT_EQ(events.samples, samples);
    EXPECT_TRUE(events.failures.empty());
    EXPECT_EQ(capture.overruns(), 0u);

    // At the end it still opens (the station reopens capture after a
    // transmission) but has nothing more to give.
    capture.Close();
    ASSERT_TRUE(capture.Open(8000, error)) << error;
    capture.Pump(events);
    EXPECT_TRUE(capture.Finished());
    EXPECT_EQ(events.samples.size(), samples.size());
}

const vorka::testsignal::Alphabet& StandardAlphabet() {
    static const auto alphabet = vorka::testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

struct DecodeCase {
    const char* name;
    int fileRate; // the station asks for 11025; other rates are resampled
};

class FileCaptureDecode : public ::testing::TestWithParam<DecodeCase> {};

// A generated recording, captured in real time through the event loop,
// decodes to its text.
TEST_P(FileCaptureDecode, StationDecodesTheRecording) {
    TempDir dir;
    vorka::testsignal::SignalOptions signal;
    signal.sampleRate = GetParam().fileRate;
    signal.preambleSymbols = 32;
    signal.postambleSymbols = 32;
    const std::string text = "CQ de VK";
    const auto generated = vorka::testsignal::Generate(StandardAlphabet(), text, signal);
    vorka::testsignal::WriteWav((dir / "rec.wav").string(), generated.samples, signal.sampleRate);

    vorka::HeadlessHost host;
    vorka::Station station(host);
    ASSERT_TRUE(station.varicode.LoadAlphabet(VORKA_ALPHABET_TXT));
    ASSERT_TRUE(station.ComputeRatePlan(11025));
    station.SetFrequency(1000, vorka::SideBoth);
    Waker waker;
    FileCapture capture((dir / "rec.wav").string(), waker);
    station.AttachDevices(&capture, nullptr, nullptr);
    station.OpenCapture();
    ASSERT_TRUE(station.sound.CaptureHandle) << host.lastMessage;

    std::string decoded;
    vorka::LoopOptions loop;
    loop.seconds = 60; // a guard only
    loop.afterPump = [&] {
        uint8_t c = 0;
        while (station.varicode.RxCharPop(c))
            decoded += static_cast<char>(c);
    };
    loop.done = [&] { return capture.Finished(); };
    EXPECT_EQ(vorka::RunLoop(station, waker, {&capture}, loop), vorka::LoopEnd::Done);
    station.CloseCapture();
    EXPECT_EQ(decoded, text);
    EXPECT_EQ(host.messages, 0) << host.lastMessage;
}

const DecodeCase kDecodeCases[] = {{"AtTheCardRate", 11025}, {"Resampled48k", 48000}};
INSTANTIATE_TEST_SUITE_P(Rates, FileCaptureDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct BreakCase {
    const char* name;
    void (*breakIt)(const fs::path&);
    const char* says;
};

class FileCaptureBroken : public ::testing::TestWithParam<BreakCase> {};

// The file going away under the capture is the file device's unplugged
// card: the station hears of it once, keeps retrying quietly, and the device
// stays failed.
TEST_P(FileCaptureBroken, ReportsCaptureFailedOnce) {
    TempDir dir;
    const fs::path path = dir / "in.wav";
    vorka::test::WriteWav16(path, Pattern(8000 * 20), 8000);

    vorka::HeadlessHost host;
    vorka::Station station(host);
    ASSERT_TRUE(station.ComputeRatePlan(8000));
    Waker waker;
    FileCapture capture(path.string(), waker);
    station.AttachDevices(&capture, nullptr, nullptr);
    station.OpenCapture();
    ASSERT_TRUE(station.sound.CaptureHandle) << host.lastMessage;

    // Counts the blocks on their way to the station and breaks the file
    // once the first has arrived.
    struct Events : vorka::StationEvents {
        using StationEvents::StationEvents;
        void CaptureBlock(const uint8_t* data, uint32_t bytes) override {
            ++blocks;
            StationEvents::CaptureBlock(data, bytes);
        }
        int blocks = 0;
    } events(station);
    bool broken = false;
    ASSERT_TRUE(PumpUntil(capture, events, waker, [&] {
        if (events.blocks > 0 && !broken) {
            GetParam().breakIt(path);
            broken = true;
        }
        station.RetryCapture(); // as the event loop does; must stay quiet
        return capture.Finished();
    }));
    EXPECT_EQ(host.messages, 1) << host.lastMessage;
    EXPECT_EQ(host.lastMessage.rfind("SOUNDCARD: ", 0), 0u) << host.lastMessage;
    EXPECT_NE(host.lastMessage.find(GetParam().says), std::string::npos) << host.lastMessage;
    EXPECT_FALSE(station.sound.CaptureHandle);
    EXPECT_TRUE(station.WaitingForCapture());
    EXPECT_LT(events.blocks, 8000 * 20 / 512) << "stopped delivering at the break";
    for (int i = 0; i < 3; ++i)
        station.RetryCapture();
    EXPECT_EQ(host.messages, 1);
    EXPECT_FALSE(station.sound.CaptureHandle);
}

const BreakCase kBreakCases[] = {
    {"Truncated", [](const fs::path& p) { fs::resize_file(p, 44 + 1000); }, "cut short"},
    {"Deleted", [](const fs::path& p) { fs::remove(p); }, "No such file"},
    {"Replaced",
     [](const fs::path& p) {
         vorka::test::WriteWav16(p.string() + ".new", Pattern(8000 * 20), 8000);
         fs::rename(p.string() + ".new", p);
     },
     "replaced"},
};
INSTANTIATE_TEST_SUITE_P(Ways, FileCaptureBroken, ::testing::ValuesIn(kBreakCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FileCapture, OpenFailsWithTheReason) {
    TempDir dir;
    Waker waker;
    FileCapture capture((dir / "missing.wav").string(), waker);
    std::string error;
    EXPECT_FALSE(capture.Open(11025, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

std::vector<int16_t> Block(std::size_t n, int seed) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(seed * 1000 + static_cast<int>(i));
    return v;
}

// Nine blocks written while paused are held; after Restart each returned tag
// is answered with a new block, as the station does. The file holds every
// block, in order, and nothing else.
TEST(FilePlayback, WritesExactlyTheBlocksGivenAndReturnsTheirTagsInOrder) {
    TempDir dir;
    Waker waker;
    FilePlayback playback((dir / "out.wav").string(), waker);
    std::string error;
    ASSERT_TRUE(playback.Open(16000, error)) << error;
    playback.Pause();

    constexpr int kBlocks = 24;
    std::vector<int16_t> expected;
    int written = 0;
    auto write = [&] {
        // Symbol blocks are not all the same length.
        const std::vector<int16_t> b =
            Block(300 + static_cast<std::size_t>(written % 3) * 100, written);
        playback.Write(static_cast<unsigned>(written % 9), b.data(), b.size(),
                       static_cast<uint32_t>(100 + written));
        expected.insert(expected.end(), b.begin(), b.end());
        ++written;
    };
    for (int i = 0; i < 9; ++i)
        write();

    RecordedEvents events;
    // Paused: however long one waits, nothing is consumed.
    for (int i = 0; i < 4; ++i) {
        waker.Wait(std::chrono::milliseconds(50));
        playback.Pump(events);
    }
    EXPECT_TRUE(events.tags.empty());
    EXPECT_EQ(playback.samplesWritten(), 0u);

    events.onTag = [&](uint32_t) {
        if (written < kBlocks) write();
    };
    playback.Restart();
    ASSERT_TRUE(PumpUntil(playback, events, waker,
                          [&] { return events.tags.size() == static_cast<std::size_t>(kBlocks); }));
    playback.Close();
    EXPECT_EQ(playback.writeError(), "");

    std::vector<uint32_t> tags(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
        tags[static_cast<std::size_t>(i)] = static_cast<uint32_t>(100 + i);
    EXPECT_EQ(events.tags, tags);
    const vorka::test::WavContents wav = vorka::test::ReadWav16(dir / "out.wav");
    EXPECT_EQ(wav.rate, 16000);
    EXPECT_EQ(wav.samples, expected);
    EXPECT_TRUE(events.failures.empty());
}

// The end-marked block is the last one played: what follows it is neither
// written nor returned, and after Close nothing more comes back.
TEST(FilePlayback, NothingAfterTheEndMarkOrAfterClose) {
    TempDir dir;
    Waker waker;
    FilePlayback playback((dir / "out.wav").string(), waker);
    std::string error;
    ASSERT_TRUE(playback.Open(8000, error)) << error;
    const std::vector<int16_t> a = Block(200, 1);
    const std::vector<int16_t> end = Block(200, 2);
    playback.Write(0, a.data(), a.size(), 5);
    playback.Write(1, end.data(), end.size(), vorka::SymEnd);
    playback.Write(2, a.data(), a.size(), 6);
    RecordedEvents events;
    ASSERT_TRUE(PumpUntil(playback, events, waker, [&] { return events.tags.size() == 2; }));
    for (int i = 0; i < 4; ++i) { // a few block times more: the third stays
        waker.Wait(std::chrono::milliseconds(50));
        playback.Pump(events);
    }
    playback.Close();
    playback.Pump(events);
    EXPECT_EQ(events.tags, (std::vector<uint32_t>{5, vorka::SymEnd}));
    std::vector<int16_t> expected = a;
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(vorka::test::ReadWav16(dir / "out.wav").samples, expected);
}

TEST(FilePlayback, OpenFailsWithTheReason) {
    TempDir dir;
    Waker waker;
    FilePlayback playback((dir / "no" / "such" / "dir.wav").string(), waker);
    std::string error;
    EXPECT_FALSE(playback.Open(11025, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

} // namespace
