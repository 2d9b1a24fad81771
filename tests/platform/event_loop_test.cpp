// The tools' event loop: it retries a failed capture until the device is
// back, and stops on its flag, when done, or when its time is up.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/station/host.h"
#include "core/station/station.h"
#include "platform/event_loop.h"
#include "platform/waker.h"

namespace {

using vorka::LoopEnd;
using vorka::LoopOptions;
using vorka::Waker;

// Checks how a Waker keeps wakes made before the wait, and how RunLoop uses one to drive a station
// until it is done, stopped or out of time. A fake capture device stands in for the card, and its
// counters show how often the loop opened and pumped it. The long time limits only keep a broken
// loop from hanging the test.
TEST(Waker, WaitReturnsAtOnceForAWakeMadeBeforeAndClearsIt) {
    Waker waker;
    EXPECT_FALSE(waker.Wait(std::chrono::milliseconds(0)));
    waker.Wake();
    waker.Wake();
    EXPECT_TRUE(waker.Wait(std::chrono::milliseconds(10000)));
    EXPECT_FALSE(waker.Wait(std::chrono::milliseconds(0))) << "both wakes taken at once";
}

// A card that is missing for its first opens.
class ComingBackCapture : public vorka::LiveCapture {
  public:
    bool Open(uint32_t, std::string& error) override {
        // Failed opens count too: with missingFor at 2, opens 1 and 2 fail and the third succeeds.
        if (++opens <= missingFor) {
            error = "unplugged";
            return false;
        }
        return true;
    }
    void Close() override {}
    void Pump(vorka::DeviceEvents&) override { ++pumps; }
    int missingFor = 2;
    int opens = 0;
    int pumps = 0;
};

TEST(RunLoop, RetriesCaptureQuietlyUntilTheCardIsBack) {
    vorka::HeadlessHost host;
    vorka::Station station(host);
    ASSERT_TRUE(station.ComputeRatePlan(11025));
    Waker waker;
    ComingBackCapture capture;
    station.AttachDevices(&capture, nullptr, nullptr);
    // This is the first failed open and the one that gives the message; the loop makes the second
    // and third.
    station.OpenCapture();
    ASSERT_TRUE(station.WaitingForCapture());
    EXPECT_EQ(host.lastMessage, "SOUNDCARD: unplugged");

    LoopOptions loop;
    loop.seconds = 30; // a guard only
    loop.done = [&] { return station.sound.CaptureHandle; };
    EXPECT_EQ(vorka::RunLoop(station, waker, {&capture}, loop), LoopEnd::Done);
    EXPECT_EQ(capture.opens, 3);
    EXPECT_EQ(host.messages, 1) << "the retries say nothing";
    // The loop has to pump the device at least once after the reopening, before it ends as done.
    EXPECT_GT(capture.pumps, 0);
}

// A card that delivers a block at each pump, fails after some, is missing
// for the next opens, and then delivers again.
class FailingCapture : public vorka::LiveCapture {
  public:
    bool Open(uint32_t, std::string& error) override {
        if (missing > 0) {
            --missing;
            error = "sound server gone";
            return false;
        }
        open_ = true;
        return true;
    }
    void Close() override { open_ = false; }
    void Pump(vorka::DeviceEvents& events) override {
        if (!open_) return;
        if (++delivered == failAfter) {
            missing = missingFor;
            events.CaptureFailed("sound server gone");
            return;
        }
        const std::array<uint8_t, 1024> block{};
        events.CaptureBlock(block.data(), static_cast<uint32_t>(block.size()));
    }
    int failAfter = 5;
    int missingFor = 2;
    int missing = 0;
    int delivered = 0;

  private:
    bool open_ = false;
};

// The capture lost and back: the loss is told once, and before the first
// block after it, the gap the clock measured.
TEST(RunLoop, ACaptureGapIsToldBeforeTheBlocksAfterIt) {
    vorka::HeadlessHost host;
    vorka::Station station(host);
    ASSERT_TRUE(station.ComputeRatePlan(11025));
    Waker waker;
    FailingCapture capture;
    station.AttachDevices(&capture, nullptr, nullptr);
    station.OpenCapture();
    ASSERT_TRUE(station.sound.CaptureHandle);

    std::string log;
    std::vector<double> gaps;
    LoopOptions loop;
    loop.seconds = 30; // a guard only
    loop.captureBlock = [&](const uint8_t*, uint32_t bytes) {
        EXPECT_EQ(bytes, 1024u);
        log += 'B';
    };
    loop.captureLost = [&] { log += 'L'; };
    loop.captureGap = [&](double seconds) {
        log += 'G';
        gaps.push_back(seconds);
    };
    loop.done = [&] { return log.size() >= 11; };
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(vorka::RunLoop(station, waker, {&capture}, loop), LoopEnd::Done);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();

    EXPECT_EQ(log, "BBBBLGBBBBB");
    ASSERT_EQ(gaps.size(), 1u);
    // Two retries a second apart failed, the third opened: 2 to 3 s after
    // the failure (retries keep their own pace), less one block (46 ms);
    // never more than the whole run.
    EXPECT_GT(gaps[0], 1.8);
    EXPECT_LT(gaps[0], took);
    EXPECT_EQ(host.messages, 1) << "the station said it once";
}

TEST(RunLoop, StopsOnTheFlagFromAnotherThreadAndWhenItsTimeIsUp) {
    vorka::HeadlessHost host;
    vorka::Station station(host);
    Waker waker;
    std::atomic<bool> stop{false};
    LoopOptions loop;
    // The loop gets a pointer, so the flag must outlive every run with these options.
    loop.stop = &stop;
    loop.seconds = 60; // would end it later
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(true);
        // The flag is set before the wake; the other way round, the loop could wake, find it clear
        // and go back to waiting.
        waker.Wake();
    });
    EXPECT_EQ(vorka::RunLoop(station, waker, {}, loop), LoopEnd::Stopped);
    stopper.join();

    // The options still point at the flag, and left set it would end the second run as Stopped
    // instead of TimedOut.
    stop.store(false);
    // Nothing wakes this run, so the loop has to notice by itself that its time is up.
    loop.seconds = 0.05;
    EXPECT_EQ(vorka::RunLoop(station, waker, {}, loop), LoopEnd::TimedOut);
}

} // namespace
