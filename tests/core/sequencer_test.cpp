// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tx_rig.h"

namespace vorka {
namespace {

const std::vector<uint8_t> kLetterA = {0x19, 0x18, 0x19, 0x19, 0x18, 0x18}; // 1011 00

TEST(Sequencer, TypingFromReceiveStartsTheTransmission) {
    TxRig r;
    r.st.QueueTx('a');
    EXPECT_EQ(r.st.txq.head, 2);
    EXPECT_EQ(r.st.txq.TxQueue[0], ModeBpsk);
    EXPECT_EQ(r.st.txq.TxQueue[1], 'a');
    r.st.SetFrequency(1234.5, SideReceive);
    r.st.NextTxItem();
    EXPECT_EQ(r.log, (std::vector<std::string>{"capture close", "playback open", "key", "pause",
                                               "restart"}));
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_FALSE(r.st.Enabled(Control::SetupMenu));
    EXPECT_EQ(r.st.freq.TxFreq, 1234.5); // NET
    EXPECT_EQ(r.playback.Queued(), 9u);
    EXPECT_EQ(r.st.txq.FifoCount(), 28u);
    EXPECT_EQ(r.st.txq.TxMode, ModeBpsk);
    EXPECT_EQ(r.st.txq.tail, 1); // the character waits for the FIFO to run empty
}

TEST(Sequencer, WholeExchangeInPlayOrder) {
    TxRig r;
    r.Type("a");
    r.st.TxOff();
    EXPECT_FALSE(r.st.Enabled(Control::TxWindow));
    EXPECT_FALSE(r.st.Enabled(Control::TuneBtn));
    r.log.clear();
    r.PumpToEnd();
    EXPECT_EQ(r.played,
              Cat({Repeat(37, 0x18), kLetterA, Repeat(37, 0x09), Repeat(9, 0x00), {0x80}}));
    EXPECT_EQ(r.echo, "a");
    EXPECT_EQ(r.log, (std::vector<std::string>{"playback close", "unkey", "capture open"}));
    EXPECT_FALSE(r.ptt.keyed);
    EXPECT_TRUE(r.st.Enabled(Control::TxWindow));
    EXPECT_TRUE(r.st.Enabled(Control::SetupMenu));
    EXPECT_FALSE(r.st.txq.TxOffPending);
    EXPECT_EQ(r.st.txq.TxMode, 0);
}

TEST(Sequencer, IdleRepeatsTheLastSymbol) {
    TxRig r;
    r.Type("e");
    for (int i = 0; i < 37 + 4 + 20; ++i)
        r.Pump();
    EXPECT_EQ(std::vector<uint8_t>(r.played.begin() + 41, r.played.end()), Repeat(20, 0x18));
    EXPECT_TRUE(r.st.Transmitting());
}

struct Transition {
    uint8_t from;
    uint8_t code;
    std::vector<uint8_t> sent;
};

class DispatchTable : public ::testing::TestWithParam<Transition> {};

TEST_P(DispatchTable, SendsTheTransitionSequence) {
    const Transition& t = GetParam();
    TxRig r;
    r.st.CloseCapture();
    r.st.OpenPlayback(); // already transmitting: nothing is primed
    r.st.txq.TxMode = t.from;
    r.st.DispatchTxItem(t.code);
    EXPECT_EQ(r.Pending(), t.sent);
    EXPECT_EQ(r.st.txq.TxMode, t.code);
}

const std::vector<uint8_t> kPostamble = Cat({Repeat(37, 0x09), Repeat(9, 0x00), {0x80}});
const std::vector<uint8_t> kTail = Cat({Repeat(9, 0x00), {0x80}});
// After QPSK the carrier is coded 1 bits, flushing the encoder.
const std::vector<uint8_t> kQpskPostamble = Cat({Repeat(37, 0x0D), Repeat(9, 0x00), {0x80}});

INSTANTIATE_TEST_SUITE_P(
    Table, DispatchTable,
    ::testing::Values(Transition{2, 0, kPostamble}, Transition{3, 0, kQpskPostamble},
                      Transition{1, 0, kTail}, Transition{4, 0, kTail}, Transition{0, 0, {}},
                      Transition{0, 1, Repeat(9, 0x09)}, Transition{3, 1, Repeat(9, 0x09)},
                      Transition{4, 1, Repeat(9, 0x09)}, Transition{1, 1, {}},
                      Transition{0, 2, Repeat(37, 0x18)}, Transition{1, 3, Repeat(37, 0x18)},
                      Transition{4, 2, Repeat(37, 0x18)}, Transition{3, 2, {}},
                      Transition{2, 3, {}}, Transition{2, 2, {}},
                      Transition{2, 4, Repeat(37, 0x09)}, Transition{3, 4, Repeat(37, 0x0D)},
                      Transition{0, 4, Repeat(9, 0x00)}, Transition{1, 4, {}},
                      Transition{4, 4, {}}));

TEST(Sequencer, CharactersAreDroppedWhileIdleOrTuning) {
    for (uint8_t mode : {0, 1}) {
        TxRig r;
        r.st.CloseCapture();
        r.st.OpenPlayback();
        r.st.txq.TxMode = mode;
        r.st.DispatchTxItem('a');
        EXPECT_TRUE(r.Pending().empty());
    }
}

TEST(Sequencer, ModeChangesMidTransmission) {
    TxRig r;
    r.Type("e");
    r.PumpToEnd(37 + 4);           // text sent; idling on reversals
    r.st.OperatingMode = ModeQpsk; // allowed: the queue is empty
    r.Type("e");
    EXPECT_EQ(r.st.txq.TxQueue[2], ModeQpsk);
    r.st.OperatingMode = ModeCw;
    r.Type("e");
    r.st.TxOff();
    r.PumpToEnd();
    const std::vector<uint8_t> tail(r.played.begin() + 41, r.played.end());
    // Nine idle reversals were already in flight when the mode changed.
    EXPECT_EQ(tail, Cat({Repeat(9, 0x18),
                         {0x1D, 0x1D, 0x1C, 0x1C},
                         Repeat(37, 0x0D),
                         Repeat(2, 0x09),
                         Repeat(6, 0x00),
                         kTail}));
}

TEST(Sequencer, SendCwAfterBpskAndBpskAfterSendCw) {
    TxRig r;
    r.st.OperatingMode = ModeCw;
    r.Type("E");
    r.st.OperatingMode = ModeBpsk;
    r.Type("e");
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.played, Cat({Repeat(9, 0x00),
                             Repeat(2, 0x09),
                             Repeat(6, 0x00),
                             Repeat(37, 0x18),
                             {0x19, 0x19, 0x18, 0x18},
                             kPostamble}));
}

TEST(QueueTx, FreeSlotRules) {
    TxRig r;
    r.st.txq.head = 100;
    r.st.txq.tail = 102; // one free slot
    EXPECT_EQ(r.st.TxQueueFree(), 1);
    r.st.QueueTx('a');
    EXPECT_EQ(r.st.txq.head, 100);
    r.st.txq.tail = 103; // two free: the character and its marker both fit
    r.st.QueueTx('a');
    EXPECT_EQ(r.st.txq.head, 102);
    EXPECT_EQ(r.st.txq.TxQueue[100], ModeBpsk);
    EXPECT_EQ(r.st.TxQueueFree(), 0);
    TxRig e;
    EXPECT_EQ(e.st.TxQueueFree(), 2047);
    e.st.QueueTx(3); // markers come only from the queue itself
    EXPECT_EQ(e.st.txq.head, 0);
    e.st.QueueTx('x');
    e.st.QueueTx('y');
    e.st.QueueTx(TxEnd);
    e.st.QueueTx('z'); // after an end code a fresh marker
    const std::vector<uint8_t> q(e.st.txq.TxQueue.begin(), e.st.txq.TxQueue.begin() + 6);
    EXPECT_EQ(q, (std::vector<uint8_t>{2, 'x', 'y', 0, 2, 'z'}));
}

TEST(TxOff, TwiceDiscardsQueuedTextAndEndsAfterTheFifo) {
    TxRig r;
    r.Type("hello");
    r.st.TxOff();
    r.st.TxOff();
    EXPECT_FALSE(r.st.Enabled(Control::TuneBtn)); // re-enabled by the stop, then disabled
    EXPECT_TRUE(r.st.Enabled(Control::CqBtn));
    r.PumpToEnd();
    EXPECT_EQ(r.played, Cat({Repeat(37, 0x18), kPostamble}));
    EXPECT_EQ(r.echo, "");
    EXPECT_FALSE(r.st.Transmitting());
}

TEST(TxOff, WithTextQueuedSendsItAllFirst) {
    TxRig r;
    r.Type("hello");
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.echo, "hello");
    EXPECT_EQ(std::vector<uint8_t>(r.played.end() - 47, r.played.end()), kPostamble);
}

TEST(Tune, CarrierUntilTxOffWithoutPostamble) {
    TxRig r;
    r.st.TuneBtnClick();
    for (int i = 0; i < 30; ++i)
        r.Pump();
    EXPECT_EQ(r.played, Repeat(30, 0x09));
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(std::vector<uint8_t>(r.played.begin() + 30, r.played.end()),
              Cat({Repeat(9, 0x09 /* already rendered */), kTail}));
}

TEST(Tune, AfterQueuedText) {
    TxRig r;
    r.Type("e");
    r.st.TuneBtnClick();
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.played, Cat({Repeat(37, 0x18), {0x19, 0x19, 0x18, 0x18}, Repeat(9, 0x09), kTail}));
}

TEST(PlaybackBlockDone, OnlyTheExactEndMarkEnds) {
    TxRig r;
    r.Type("e");
    const std::size_t queued = r.playback.Queued();
    r.st.PlaybackBlockDone(0x00);
    EXPECT_EQ(r.playback.Queued(), queued + 1);
    r.st.PlaybackBlockDone(0x81);
    EXPECT_EQ(r.playback.Queued(), queued + 2);
    r.log.clear();
    r.st.PlaybackBlockDone(0x80);
    EXPECT_EQ(r.log, (std::vector<std::string>{"playback close", "unkey", "capture open"}));
    r.log.clear();
    r.st.PlaybackBlockDone(0x80); // a late end mark finds everything done
    EXPECT_EQ(r.log, (std::vector<std::string>{"unkey"}));
    EXPECT_FALSE(r.st.Transmitting());
}

TEST(Sequencer, PlaybackThatWillNotOpenIsReportedAndNeverKeys) {
    TxRig r;
    r.playback.failNextOpen = "device busy";
    r.Type("h");
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: device busy");
    EXPECT_EQ(r.host.lastMessageKind, MessageKind::Error);
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.ptt.keyed);
    for (const auto& e : r.log)
        EXPECT_NE(e, "key");
    EXPECT_TRUE(r.st.sound.CaptureHandle); // back to receive
    EXPECT_TRUE(r.st.Enabled(Control::SetupMenu));
    EXPECT_TRUE(r.st.txq.QueueEmpty());
    EXPECT_TRUE(r.st.txq.FifoEmpty());
    // The operator tries again and it works.
    r.Type("e");
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_TRUE(r.ptt.keyed);
    EXPECT_EQ(r.host.messages, 1);
}

TEST(Sequencer, NoSampleRateNoTransmission) {
    TxRig r;
    r.st.ComputeRatePlan(0);
    r.Type("e");
    r.st.TuneBtnClick();
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.ptt.keyed);
    EXPECT_EQ(r.host.messages, 0);
}

TEST(Sequencer, NothingBehindTheEndMarkIsSentLater) {
    TxRig r;
    r.Type("e");
    r.st.TxOff();
    // Play until the end sequence has been expanded and the FIFO has run dry,
    // then press CQ: its preamble lands behind the end mark.
    while (r.st.txq.TxMode != 0 || !r.st.txq.FifoEmpty())
        r.Pump();
    r.st.SendCq();
    r.PumpToEnd();
    EXPECT_EQ(r.played.back(), 0x80);
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_TRUE(r.st.txq.FifoEmpty());
    EXPECT_TRUE(r.st.txq.QueueEmpty());
    EXPECT_TRUE(r.st.Enabled(Control::CqBtn));
    // Typing afterwards starts a fresh transmission with its own preamble.
    const std::size_t before = r.played.size();
    r.Type("e");
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(std::vector<uint8_t>(r.played.begin() + static_cast<long>(before), r.played.end()),
              Cat({Repeat(37, 0x18), {0x19, 0x19, 0x18, 0x18}, kPostamble}));
}

TEST(SymbolFifo, NeverOverwritesQueuedCodes) {
    TxQueueState q;
    for (int i = 0; i < 300; ++i)
        q.FifoPush(static_cast<uint8_t>(i));
    EXPECT_EQ(q.FifoCount(), 255u);
    uint8_t c = 0;
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(q.FifoPop(c));
        ASSERT_EQ(c, static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(q.FifoEmpty());
    // An empty FIFO refuses: the read index never passes the write index.
    c = 0x55;
    EXPECT_FALSE(q.FifoPop(c));
    EXPECT_EQ(c, 0x55);
    EXPECT_EQ(q.FifoCount(), 0u);
}

TEST(Ptt, PortNamesAndFailures) {
    for (auto [name, opened] : {std::pair<const char*, bool>{"NONE", false},
                                {"None", false},
                                {"COM5", false},
                                {"COM", false},
                                {"COM3", true}}) {
        TxRig r;
        r.st.ClosePttPort();
        r.log.clear();
        r.st.settings.PttPortName = name;
        r.st.OpenPttPort();
        EXPECT_EQ(r.st.sound.PttPortOpen, opened) << name;
        EXPECT_EQ(r.log.empty(), !opened) << name;
        if (opened) {
            EXPECT_EQ(r.log[0], "ptt open 3");
        }
    }
    TxRig f;
    f.st.ClosePttPort();
    f.ptt.fail = true;
    f.st.settings.PttPortName = "COM2";
    f.st.OpenPttPort();
    EXPECT_EQ(f.host.lastMessage, "Unable to open COM port:  COM2");
    f.log.clear();
    f.st.PttOn();
    f.st.PttOff();
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.host.messages, 1);
}

TEST(Ptt, ClosingReleasesTheLine) {
    TxRig r;
    r.Type("e");
    EXPECT_TRUE(r.ptt.keyed);
    r.log.clear();
    r.st.ClosePttPort();
    EXPECT_EQ(r.log, (std::vector<std::string>{"unkey", "ptt close"}));
    r.log.clear();
    r.st.PttOn(); // closed: nothing
    EXPECT_TRUE(r.log.empty());
}

} // namespace
} // namespace vorka

namespace vorka {
namespace {

TEST(DeviceFaults, PlaybackDyingMidTransmissionUnkeysAndReturnsToReceive) {
    TxRig r;
    r.Type("hello");
    for (int i = 0; i < 20; ++i)
        r.Pump();
    r.capture.fail = "device unplugged"; // the whole card is gone
    r.st.PlaybackFailed("device unplugged");
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: device unplugged");
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.ptt.keyed);
    EXPECT_TRUE(r.st.WaitingForCapture());
    EXPECT_TRUE(r.st.Enabled(Control::TxWindow));
    EXPECT_TRUE(r.st.txq.QueueEmpty());
    r.st.RetryCapture(); // still missing: quiet
    EXPECT_EQ(r.host.messages, 1);
    r.capture.fail.clear(); // plugged back in
    r.st.RetryCapture();
    EXPECT_TRUE(r.st.sound.CaptureHandle);
    EXPECT_FALSE(r.st.WaitingForCapture());
    r.st.PlaybackFailed("again"); // not transmitting: nothing to do
    EXPECT_EQ(r.host.messages, 1);
}

TEST(DeviceFaults, CaptureFailingIsReportedOnceThenRetried) {
    TxRig r;
    r.capture.fail = "input overflow storm";
    r.st.CaptureFailed("read error");
    EXPECT_FALSE(r.st.sound.CaptureHandle);
    EXPECT_EQ(r.host.messages, 1);
    for (int i = 0; i < 5; ++i)
        r.st.RetryCapture();
    EXPECT_EQ(r.host.messages, 1);
    // A transmission can still be made meanwhile, and its end tries capture again.
    r.Type("e");
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_FALSE(r.ptt.keyed);
    r.capture.fail.clear();
    r.st.RetryCapture();
    EXPECT_TRUE(r.st.sound.CaptureHandle);
}

TEST(DeviceFaults, CaptureThatWillNotOpenAtStartIsSaidOnce) {
    TxRig r;
    r.st.CloseCapture();
    r.capture.fail = "no such device";
    r.st.OpenCapture();
    r.st.OpenCapture();
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: no such device");
    EXPECT_TRUE(r.st.WaitingForCapture());
}

} // namespace
} // namespace vorka

namespace vorka {
namespace {

TEST(Postamble, AfterQpskFlushesTheEncoderIntoASteadyCarrier) {
    for (bool inverted : {false, true}) {
        TxRig r;
        r.st.settings.InvertQpsk = inverted;
        r.st.OperatingMode = ModeQpsk;
        r.Type("e");
        r.st.TxOff();
        r.PumpToEnd();
        EXPECT_EQ(r.echo, "e");
        const uint8_t code = inverted ? 0x0F : 0x0D;
        const auto post = std::vector<uint8_t>(r.played.end() - 47, r.played.end() - 10);
        EXPECT_EQ(post, Repeat(37, code));
        // From the fifth postamble symbol on the register is 0: no phase change.
        const std::size_t first = r.host.vectors.size() - 47;
        for (std::size_t i = first + 4; i < first + 37; ++i)
            EXPECT_EQ(r.host.vectors[i].angle, 0) << i - first;
        EXPECT_EQ(r.st.mod.ConvShift, 31); // then the silent tail shifts in zeros
    }
}

} // namespace
} // namespace vorka

namespace vorka {
namespace {

TEST(DeviceFaults, PlaybackThatStopsReturningBlocksIsEndedUnkeyed) {
    TxRig r;
    r.Type("hello");
    double t = 100.0;
    for (int i = 0; i < 30; ++i) {
        r.Pump(); // blocks come back: the watchdog stays quiet
        r.st.CheckPlayback(t += 0.5);
    }
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_EQ(r.host.messages, 0);
    // The device goes silent: nothing comes back any more.
    r.st.CheckPlayback(t += 1.0);
    EXPECT_TRUE(r.st.Transmitting());
    r.st.CheckPlayback(t += 1.5);
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.ptt.keyed);
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: playback stopped: no block came back for 2 s");
    EXPECT_TRUE(r.st.sound.CaptureHandle); // receiving again
    r.st.CheckPlayback(t += 10);
    EXPECT_EQ(r.host.messages, 1);
}

} // namespace
} // namespace vorka

namespace vorka {
namespace {

TEST(DeviceFaults, PttLineFailingMidRunIsSaidOnceAndTransmittingGoesOn) {
    TxRig r;
    r.ptt.failKeying = true; // the adapter is unplugged
    r.Type("e");
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_EQ(r.host.lastMessage, "Unable to key COM port:  COM1");
    EXPECT_EQ(r.echo, "e"); // the transmission itself went out
    EXPECT_FALSE(r.st.Transmitting());
    r.Type("e"); // keyed again: not said a second time
    EXPECT_EQ(r.host.messages, 1);
    r.ptt.failKeying = false; // the port is opened again
    r.st.ClosePttPort();
    r.st.OpenPttPort();
    r.PumpToEnd(50);
    r.st.StopDevices();
    EXPECT_FALSE(r.ptt.keyed);
}

} // namespace
} // namespace vorka

namespace vorka {
namespace {

// No box is shown over a keyed transmitter: a failing device is un-keyed,
// closed and its queues emptied first; a message raised while keyed waits for
// the end of the transmission. (TxRig also checks every message it sees.)
TEST(DeviceFaults, TheOperatorIsToldOnlyOnceUnkeyed) {
    TxRig r;
    r.Type("hello");
    r.Pump();
    ASSERT_TRUE(r.ptt.keyed);
    bool stateChecked = false;
    r.host.whileShown = [&] {
        stateChecked = true;
        EXPECT_FALSE(r.ptt.keyed);
        EXPECT_FALSE(r.st.Transmitting());
        EXPECT_FALSE(r.playback.IsOpen());
        EXPECT_TRUE(r.st.txq.FifoEmpty());
        EXPECT_TRUE(r.st.txq.QueueEmpty());
    };
    r.st.PlaybackFailed("device unplugged");
    EXPECT_TRUE(stateChecked);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: device unplugged");
    r.host.whileShown = nullptr;

    // A file that cannot be opened, chosen while transmitting: said after the end.
    r.Type("e");
    ASSERT_TRUE(r.ptt.keyed);
    const int before = r.host.messages;
    EXPECT_FALSE(r.st.StartFileSend("/nonexistent/file.txt"));
    EXPECT_EQ(r.host.messages, before);
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.host.messages, before + 1);
    EXPECT_EQ(r.host.lastMessage, "Cannot open file /nonexistent/file.txt");
}

// A host whose box runs the handlers while it waits: the keying failure's box
// is up when playback fails. The expansion under way stops there: no second
// transmission of stale codes, the FIFO empty, the transmitter un-keyed.
TEST(DeviceFaults, AFailureWhileTheKeyingBoxIsUpStartsNoSecondTransmission) {
    TxRig r;
    r.ptt.failKeying = true;
    r.host.whileShown = [&] {
        r.host.whileShown = nullptr;
        r.st.PlaybackFailed("device unplugged");
    };
    r.Type("e");
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "playback open"), 1);
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "key"), 1);
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_TRUE(r.st.txq.FifoEmpty());
    EXPECT_EQ(r.st.txq.FifoCount(), 0u);
    EXPECT_FALSE(r.ptt.keyed);
    EXPECT_EQ(r.playback.Queued(), 0u);
    EXPECT_EQ(r.host.messages, 2);
    EXPECT_EQ(r.host.lastMessage, "SOUNDCARD: device unplugged");
    // Typing again starts one fresh transmission.
    r.ptt.failKeying = false;
    r.Type("e");
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "playback open"), 2);
}

} // namespace
} // namespace vorka
