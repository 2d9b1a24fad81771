// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio devices on a machine where the named device does not exist: the
// station says so once, never keys the transmitter, and is back in receive.
// (The real sound path is tested through a sound server, pulse_loopback.sh.)
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/station/host.h"
#include "core/station/station.h"
#include "platform/portaudio_devices.h"
#include "platform/sound_library_lines.h"
#include "platform/waker.h"
#include "test_support.h"

namespace {

// Accepts each open and key request and counts only the key-down ones, so keys stays 0 exactly as
// long as nothing asked to transmit; an un-key request leaves no trace here.
class CountingPtt : public vorka::PttLine {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool k) override {
        if (k) ++keys;
        return true;
    }
    void Close() override {}
    int keys = 0;
};

class NoSuchDevice : public ::testing::Test {
  protected:
    NoSuchDevice() : station(host) {
        // A fatal ASSERT cannot be used in a constructor, so a failed setup step is reported but
        // the test body still runs.
        EXPECT_TRUE(station.varicode.LoadAlphabet(VORKA_ALPHABET_TXT));
        EXPECT_TRUE(station.ComputeRatePlan(11025));
        station.SetFrequency(1000, vorka::SideBoth);
    }
    // Declared before station, whose constructor takes it: members are built in declaration order
    // and destroyed in reverse, so the host outlives the station.
    vorka::HeadlessHost host;
    vorka::Station station;
    vorka::Waker waker;
};

TEST_F(NoSuchDevice, PlaybackRefusedOnceNeverKeyedBackToReceive) {
    vorka::PortAudioPlayback playback("no such device", waker);
    CountingPtt ptt;
    // No capture device is attached, so the CaptureHandle check at the end looks at the station's
    // receive state and not at real sound input.
    station.AttachDevices(nullptr, &playback, &ptt);
    station.settings.PttPortName = "COM1";
    station.OpenPttPort();
    station.OpenCapture();
    for (char c : std::string("hello"))
        station.QueueTx(static_cast<uint8_t>(c));
    station.NextTxItem();
    // The count covers the whole sequence: with five characters queued and the PTT and capture
    // opened as well, the refused playback is the single thing reported.
    EXPECT_EQ(host.messages, 1);
    EXPECT_EQ(host.lastMessage, "SOUNDCARD: no output device matches 'no such device'");
    EXPECT_EQ(ptt.keys, 0);
    EXPECT_FALSE(station.Transmitting());
    EXPECT_TRUE(station.sound.CaptureHandle) << "back in receive";
}

TEST_F(NoSuchDevice, CaptureRefusedOnceThenRetriedQuietly) {
    vorka::PortAudioCapture capture("no such device", waker);
    station.AttachDevices(&capture, nullptr, nullptr);
    station.OpenCapture();
    EXPECT_EQ(host.lastMessage, "SOUNDCARD: no input device matches 'no such device'");
    EXPECT_TRUE(station.WaitingForCapture());
    // The first refusal was reported by OpenCapture; two further failures must leave the count at
    // 1 while the capture stays closed.
    station.RetryCapture();
    station.RetryCapture();
    EXPECT_EQ(host.messages, 1);
    EXPECT_FALSE(station.sound.CaptureHandle);
}

TEST(ListSoundDevices, OneLinePerDeviceInTheDocumentedForm) {
    std::vector<vorka::SoundDeviceInfo> devices;
    std::string error;
    // A machine without sound devices passes too: the call must still succeed, and the loop then
    // has nothing to check.
    ASSERT_TRUE(vorka::ListSoundDevices(devices, error)) << error;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const vorka::SoundDeviceInfo& d = devices[i];
        EXPECT_EQ(d.index, static_cast<int>(i));
        EXPECT_FALSE(d.hostApi.empty()) << d.name;
        EXPECT_TRUE(vorka::test::IsDeviceLine(vorka::DeviceLine(d), static_cast<int>(i)))
            << vorka::DeviceLine(d);
    }
}

// PortAudio's internal failure lines are dropped from standard error, and
// everything else passes unchanged, in order.
TEST(SoundLibraryLines, DroppedFromStandardErrorEverythingElsePasses) {
    const char* pa = "Expression 'PaAlsaStream_WaitForFrames( stream, &framesAvail, &xrun )' "
                     "failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 4285\n";
    EXPECT_TRUE(vorka::IsSoundLibraryLine(pa));
    EXPECT_FALSE(vorka::IsSoundLibraryLine("vorka-encode: SOUNDCARD: it failed\n"));
    // Begins just like a library line, so the opening word and quote alone must not be enough to
    // drop it.
    EXPECT_FALSE(vorka::IsSoundLibraryLine("Expression 'x' is what the operator typed\n"));

    vorka::test::TempDir dir;
    const std::string path = (dir / "err.txt").string();
    // Flushed before the descriptor is switched, so earlier output does not land in the file.
    std::fflush(stderr);
    // Keeps the original standard error so that it can be put back before the result is checked.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    vorka::DropSoundLibraryLines();
    std::fprintf(stderr, "before\n");
    std::fputs(pa, stderr);
    std::fflush(stderr);
    // One print carries a line to drop and two to keep, so the filter has to decide line by line
    // and not by whole writes.
    std::fprintf(stderr, "%s%s", pa, "two lines\nin one print\n");
    // Text without a line end must come through as well, not stay held back waiting for one.
    std::fprintf(stderr, "no line end");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::ifstream in(path);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "before\ntwo lines\nin one print\nno line end");
}

// The line is built from the fields alone, whatever the name holds.
TEST(DeviceLine, TheListDevicesLineOfADevice) {
    // The last field, the index, leads the line, and the host API does not appear in it. The
    // second name imitates the line's own tail and must be copied as it is. A whole rate prints
    // without decimals (48000.0 as 48000), while 11025.5 keeps its fraction.
    const struct {
        vorka::SoundDeviceInfo device;
        const char* line;
    } cases[] = {
        {{"default", "ALSA", 32, 32, 44100.0, 0}, "0: default (in 32, out 32, default rate 44100)"},
        {{"USB: Mic (in 2, out 0)", "JACK", 2, 0, 48000.0, 12},
         "12: USB: Mic (in 2, out 0) (in 2, out 0, default rate 48000)"},
        {{"odd rate", "", 0, 1, 11025.5, 3}, "3: odd rate (in 0, out 1, default rate 11025.5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorka::DeviceLine(c.device), c.line);
}

} // namespace
