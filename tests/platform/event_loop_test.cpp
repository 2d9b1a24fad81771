// The tools' event loop: it retries a failed capture until the device is
// back, and stops on its flag, when done, or when its time is up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
