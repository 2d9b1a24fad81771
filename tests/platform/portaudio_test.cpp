// PortAudio devices on a machine where the named device does not exist: the
// station says so once, never keys the transmitter, and is back in receive.
// (The real sound path is tested through a sound server, pulse_loopback.sh.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/station/host.h"
#include "core/station/station.h"
#include "platform/portaudio_devices.h"
#include "platform/waker.h"
#include "test_support.h"

namespace {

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
        EXPECT_TRUE(station.varicode.LoadAlphabet(VORKA_ALPHABET_TXT));
        EXPECT_TRUE(station.ComputeRatePlan(11025));
        station.SetFrequency(1000, vorka::SideBoth);
    }
    vorka::HeadlessHost host;
    vorka::Station station;
    vorka::Waker waker;
};

TEST_F(NoSuchDevice, PlaybackRefusedOnceNeverKeyedBackToReceive) {
    vorka::PortAudioPlayback playback("no such device", waker);
    CountingPtt ptt;
    station.AttachDevices(nullptr, &playback, &ptt);
    station.settings.PttPortName = "COM1";
    station.OpenPttPort();
    station.OpenCapture();
    for (char c : std::string("hello"))
        station.QueueTx(static_cast<uint8_t>(c));
    station.NextTxItem();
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
    station.RetryCapture();
    station.RetryCapture();
    EXPECT_EQ(host.messages, 1);
    EXPECT_FALSE(station.sound.CaptureHandle);
}

TEST(ListSoundDevices, OneLinePerDeviceInTheDocumentedForm) {
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(vorka::ListSoundDevices(lines, error)) << error;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(vorka::test::IsDeviceLine(lines[i], static_cast<int>(i))) << lines[i];
}

} // namespace
