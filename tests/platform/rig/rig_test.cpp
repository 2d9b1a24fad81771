#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/rig_control.h"
#include "platform/rig_hamlib.h"
#include "platform/rig_make.h"
#include "platform/rig_rigctld.h"
#include "rig_process.h"

namespace vorka {
namespace {

using namespace std::chrono_literals;
using test::Rigctld;
using test::ScriptedServer;
using test::WaitFor;
using Clock = std::chrono::steady_clock;

// Short enough to keep the tests quick, long enough for a loaded machine
// running a sanitizer build: the dummy rig answers in well under 10 ms.
constexpr RigTiming kTiming{1500ms, 800ms, 250ms};
// The longest Open or Close may take: a connect, a command and the margin
// RigControl allows itself.
constexpr auto kMostOpenOrClose = kTiming.connect + kTiming.command + 500ms;
// The longest a Close may take with a rig that never answers: a reconnect
// under way, then the last un-key's three tries and the pauses between them.
constexpr auto kMostClose = kMostOpenOrClose + 3 * kTiming.command + 2 * (kTiming.command / 10);

bool Settled(const RigStatus& s, bool keyed) {
    return !s.pttPending && s.keyed == keyed;
}

class RigctldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!rigctld_.Start(true, why)) GTEST_SKIP() << why;
    }
    std::unique_ptr<Rig> MakeRig() const {
        PttChoice c;
        c.method = PttMethod::Rigctld;
        c.port = rigctld_.port();
        return vorka::MakeRig(c, kTiming);
    }
    Rigctld rigctld_;
};

TEST_F(RigctldTest, PttOnAndOffReachTheRigAndEveryWayOutUnkeys) {
    // Left keyed by whatever had the rig before: opening un-keys first.
    ASSERT_EQ(rigctld_.Rigctl("T 1"), "");
    ASSERT_EQ(rigctld_.Rigctl("t"), "1");
    auto rig = MakeRig();
    EXPECT_EQ(rig->Name(), "rigctld 127.0.0.1:" + std::to_string(rigctld_.port()));
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    EXPECT_EQ(rigctld_.Rigctl("t"), "0");
    EXPECT_TRUE(rig->Status().connected);

    for (bool keyed : {true, false, true, false}) {
        ASSERT_TRUE(rig->SetKeyed(keyed));
        RigStatus s;
        ASSERT_TRUE(WaitFor(
            *rig, [&](const RigStatus& st) { return Settled(st, keyed); }, 3s, &s))
            << s.fault;
        EXPECT_EQ(rigctld_.Rigctl("t"), keyed ? "1" : "0");
    }

    // Close un-keys.
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    ASSERT_EQ(rigctld_.Rigctl("t"), "1");
    rig->Close();
    EXPECT_EQ(rigctld_.Rigctl("t"), "0");
    EXPECT_FALSE(rig->Status().connected);
    EXPECT_FALSE(rig->SetKeyed(true)); // closed: nothing is sent

    // So does destruction, and closing with the PTT-on still on its way.
    ASSERT_TRUE(rig->Open(1, error)) << error;
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    ASSERT_TRUE(rig->SetKeyed(false));
    ASSERT_TRUE(rig->SetKeyed(true));
    rig.reset();
    EXPECT_EQ(rigctld_.Rigctl("t"), "0");
}

// The signal handlers' un-key, for the ways out that skip the orderly one,
// reaches a rig keyed through rigctld, and only one this program keyed.
TEST_F(RigctldTest, EmergencyUnkeyReachesAKeyedRigOnly) {
    auto rig = MakeRig();
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    ASSERT_EQ(rigctld_.Rigctl("t"), "1");
    EmergencyUnkeyRigctld();
    std::optional<std::string> ptt;
    for (int i = 0; i < 60 && ptt != "0"; ++i) {
        std::this_thread::sleep_for(50ms);
        ptt = rigctld_.Rigctl("t");
    }
    EXPECT_EQ(ptt, "0");

    // Un-keyed the orderly way, the link is no longer one to un-key: another
    // program's transmission on the same rigctld is left alone.
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    ASSERT_TRUE(rig->SetKeyed(false));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, false); }, 3s));
    ASSERT_EQ(rigctld_.Rigctl("T 1"), "");
    EmergencyUnkeyRigctld();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rigctld_.Rigctl("t"), "1");
    ASSERT_EQ(rigctld_.Rigctl("T 0"), "");
}

TEST_F(RigctldTest, ReadsTheDialAndTellsOfChanges) {
    ASSERT_EQ(rigctld_.Rigctl("F 14070000"), "");
    ASSERT_EQ(rigctld_.Rigctl("M USB 2400"), "");
    auto rig = MakeRig();
    std::atomic<int> calls{0};
    rig->SetListener([&calls] { calls++; });
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    const RigDial usb{14070000.0, "USB", Sideband::Usb};
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [&](const RigStatus& st) { return st.dial == usb; }, 3s, &s))
        << (s.dial ? s.dial->mode : "no dial");
    const uint64_t changes = s.dialChanges;
    const int callsBefore = calls.load();
    EXPECT_EQ(RfFrequency(*s.dial, 1000.0), 14071000.0);

    ASSERT_EQ(rigctld_.Rigctl("F 7040000"), "");
    ASSERT_EQ(rigctld_.Rigctl("M LSB 2400"), "");
    const RigDial lsb{7040000.0, "LSB", Sideband::Lsb};
    ASSERT_TRUE(WaitFor(
        *rig, [&](const RigStatus& st) { return st.dial == lsb; }, 3s, &s))
        << (s.dial ? s.dial->mode + " " + std::to_string(s.dial->frequencyHz) : "no dial");
    EXPECT_GT(s.dialChanges, changes);
    EXPECT_GT(calls.load(), callsBefore);
    EXPECT_EQ(RfFrequency(*s.dial, 1000.0), 7039000.0);
    rig->Close();
    // No call-backs once closed.
    const int atClose = calls.load();
    std::this_thread::sleep_for(2 * kTiming.poll);
    EXPECT_EQ(calls.load(), atClose);
}

TEST_F(RigctldTest, RetunesTheDialButNeverOnTheAir) {
    ASSERT_EQ(rigctld_.Rigctl("F 14070000"), "");
    auto rig = MakeRig();
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    const auto t0 = Clock::now();
    ASSERT_TRUE(rig->SetDialFrequency(14074321.0));
    EXPECT_LT(Clock::now() - t0, kTiming.command / 2); // queued, not waited for
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.retunes == 1 && !st.retunePending; }, 3s, &s));
    EXPECT_EQ(s.retuneError, "");
    EXPECT_EQ(rigctld_.Rigctl("f"), "14074321");
    // Read again at once, not a poll period later.
    EXPECT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.dial && st.dial->frequencyHz == 14074321.0; },
        kTiming.poll / 2));

    // Keyed, or asked to key: refused, and the dial stays.
    ASSERT_TRUE(rig->SetKeyed(true));
    EXPECT_FALSE(rig->SetDialFrequency(7040000.0));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return Settled(st, true); }, 3s));
    EXPECT_FALSE(rig->SetDialFrequency(7040000.0));
    ASSERT_TRUE(rig->SetKeyed(false));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return Settled(st, false); }, 3s));
    EXPECT_EQ(rigctld_.Rigctl("f"), "14074321");
    EXPECT_EQ(rig->Status().retunes, 1u);
    // Un-keyed again: retuned as before.
    ASSERT_TRUE(rig->SetDialFrequency(7040000.0));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.retunes == 2; }, 3s, &s));
    EXPECT_EQ(s.retuneError, "");
    EXPECT_EQ(rigctld_.Rigctl("f"), "7040000");
    rig->Close();
    EXPECT_FALSE(rig->SetDialFrequency(14070000.0)); // closed: nothing is sent
}

TEST_F(RigctldTest, KilledWhileKeyedIsReportedInTimeAndNothingHangs) {
    auto rig = MakeRig();
    std::atomic<int> calls{0};
    rig->SetListener([&calls] { calls++; });
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    const RigStatus before = rig->Status();
    const int callsBefore = calls.load();

    rigctld_.Kill();
    RigStatus s;
    // The next dial reading finds the connection gone: one poll period, and
    // at most one command time-out (with room for a loaded machine).
    ASSERT_TRUE(WaitFor(
        *rig, [&](const RigStatus& st) { return st.faults > before.faults; },
        kTiming.poll + kTiming.command + 4s, &s));
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.keyed);
    EXPECT_EQ(s.fault.find('\n'), std::string::npos);
    EXPECT_NE(s.fault.find("rigctld 127.0.0.1:"), std::string::npos) << s.fault;
    EXPECT_NE(s.fault.find("connection"), std::string::npos) << s.fault;
    EXPECT_GT(calls.load(), callsBefore);

    // What the station does next returns at once, and Close does not hang.
    const auto t0 = Clock::now();
    EXPECT_FALSE(rig->SetKeyed(false));
    EXPECT_FALSE(rig->SetKeyed(true));
    rig->Close();
    EXPECT_LT(Clock::now() - t0, kMostOpenOrClose);
}

TEST_F(RigctldTest, ComesBackUnkeyedAfterRigctldRestarts) {
    auto rig = MakeRig();
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    rigctld_.Kill();
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return !s.connected; },
        kTiming.poll + kTiming.command + 1s));

    // A new rigctld on the same port: the rig thread reconnects, and does not
    // key again by itself although PTT on was the last thing asked.
    ASSERT_TRUE(rigctld_.Restart(error)) << error;
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.connected; }, 2 * kMostOpenOrClose, &s));
    EXPECT_FALSE(s.keyed);
    EXPECT_EQ(rigctld_.Rigctl("t"), "0");
    std::this_thread::sleep_for(2 * kTiming.poll);
    EXPECT_EQ(rigctld_.Rigctl("t"), "0");
    // And keys again when asked.
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return Settled(st, true); }, 3s));
    EXPECT_EQ(rigctld_.Rigctl("t"), "1");
}

TEST(RigctldStart, StartReturnsAtOnceAndConnectsWhenRigctldComesUp) {
    if (test::FindProgram("rigctld").empty())
        GTEST_SKIP() << "rigctld is not installed (Debian: libhamlib-utils)";
    const uint16_t port = test::FreePort();
    auto rig = MakeRigctldRig("127.0.0.1", port, kTiming);
    std::atomic<int> calls{0};
    rig->SetListener([&calls] { calls++; });
    const auto t0 = Clock::now();
    rig->Start(); // nothing listens yet
    EXPECT_LT(Clock::now() - t0, kTiming.command / 2);
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.faults > 0; }, 2s, &s));
    EXPECT_FALSE(s.opening);
    EXPECT_FALSE(s.connected);
    EXPECT_NE(s.fault.find("cannot connect to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << s.fault;
    EXPECT_GT(calls.load(), 0);
    EXPECT_FALSE(rig->SetKeyed(true));

    Rigctld rigctld;
    std::string why;
    ASSERT_TRUE(rigctld.StartOn(port, true, why)) << why;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.connected; }, kTiming.poll + kMostOpenOrClose));
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return Settled(st, true); }, 3s));
    EXPECT_EQ(rigctld.Rigctl("t"), "1");
    rig.reset();
    EXPECT_EQ(rigctld.Rigctl("t"), "0");
}

TEST(RigctldNoPtt, RigctldWithoutAPttTypeIsRefusedAtOpen) {
    Rigctld rigctld;
    std::string why;
    if (!rigctld.Start(false, why)) GTEST_SKIP() << why;
    auto rig = MakeRigctldRig("127.0.0.1", rigctld.port(), kTiming);
    std::string error;
    EXPECT_FALSE(rig->Open(1, error));
    EXPECT_NE(error.find("PTT off"), std::string::npos) << error;
    EXPECT_NE(error.find("-P"), std::string::npos) << error;
}

TEST(RigctldServer, NoListenerIsAClearError) {
    auto rig = MakeRigctldRig("127.0.0.1", test::FreePort(), kTiming);
    std::string error;
    EXPECT_FALSE(rig->Open(1, error));
    EXPECT_NE(error.find("cannot connect to 127.0.0.1:"), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST(RigctldServer, ServerThatNeverAnswersTimesOutAtOpen) {
    ScriptedServer server([](const std::string&) { return std::nullopt; });
    auto rig = MakeRigctldRig("127.0.0.1", server.port(), kTiming);
    std::string error;
    const auto t0 = Clock::now();
    EXPECT_FALSE(rig->Open(1, error));
    EXPECT_LT(Clock::now() - t0, kMostOpenOrClose);
    EXPECT_NE(error.find("no answer to 'T 0' in time"), std::string::npos) << error;
    EXPECT_FALSE(rig->SetKeyed(true));
    EXPECT_FALSE(rig->Status().connected);
}

TEST(RigctldServer, RetuneWithoutAnAnswerTimesOutAndIsAFault) {
    ScriptedServer server([](const std::string& line) -> std::optional<std::string> {
        if (line.rfind("F ", 0) == 0) return std::nullopt; // never answers a retune
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    auto rig = MakeRigctldRig("127.0.0.1", server.port(), kTiming);
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    const auto t0 = Clock::now();
    ASSERT_TRUE(rig->SetDialFrequency(14074000.0));
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.retunes == 1; }, kTiming.command + 1s, &s));
    EXPECT_GE(Clock::now() - t0, kTiming.command - 50ms);
    EXPECT_EQ(s.retuneError, "14.074000 MHz: no answer to 'F 14074000' in time") << s.retuneError;
    EXPECT_FALSE(s.retunePending);
    EXPECT_EQ(s.faults, 1u);
    EXPECT_NE(s.fault.find("retuning to 14.074000 MHz"), std::string::npos) << s.fault;
    const auto c0 = Clock::now();
    rig->Close();
    EXPECT_LT(Clock::now() - c0, kMostOpenOrClose);
}

TEST(RigctldServer, PttOnNotConfirmedIsAFaultAndCloseStillUnkeys) {
    ScriptedServer server([](const std::string& line) -> std::optional<std::string> {
        if (line == "T 1") return std::nullopt; // keys, and never says so
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    auto rig = MakeRigctldRig("127.0.0.1", server.port(), kTiming);
    std::atomic<int> calls{0};
    rig->SetListener([&calls] { calls++; });
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;

    const auto t0 = Clock::now();
    EXPECT_TRUE(rig->SetKeyed(true)); // queued, not waited for
    EXPECT_LT(Clock::now() - t0, kTiming.command / 2);
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.faults > 0; }, kTiming.command + 1s, &s));
    EXPECT_NE(s.fault.find("PTT on"), std::string::npos) << s.fault;
    EXPECT_NE(s.fault.find("in time"), std::string::npos) << s.fault;
    EXPECT_FALSE(s.keyed);
    EXPECT_GT(calls.load(), 0);

    rig->Close();
    // The connection that went quiet was dropped; Close came back on a new
    // one to un-key.
    const auto lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::to_string(server.Connections()) + ":T 0");
    EXPECT_GE(server.Connections(), 2);
}

TEST(RigctldServer, RigBehindRigctldThatStopsAnsweringIsAFault) {
    std::atomic<bool> rigGone{false};
    ScriptedServer server([&rigGone](const std::string& line) -> std::optional<std::string> {
        if (rigGone) return "RPRT -5\n"; // rigctld's own time-out talking to the rig
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    auto rig = MakeRigctldRig("127.0.0.1", server.port(), kTiming);
    std::string error;
    ASSERT_TRUE(rig->Open(1, error)) << error;
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    rigGone = true;
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.faults > 0; },
        kTiming.poll + kTiming.command + 1s, &s));
    EXPECT_NE(s.fault.find("the rig does not answer rigctld (RPRT -5: communication timed out)"),
              std::string::npos)
        << s.fault;
    EXPECT_FALSE(s.connected);
}

// A rig whose PTT off rigctld refuses, or never answers, once it has keyed:
// each un-key is tried three times, then reported, on the way and at Close.
TEST(RigctldServer, UnkeyRefusedOrNotAnsweredIsRetriedThenReported) {
    const struct {
        const char* name;
        std::optional<std::string> answer; // to T 0 once keyed; nullopt: none
        const char* says;
    } cases[] = {
        {"refused", "RPRT -1\n", "PTT off refused after 3 tries (RPRT -1: invalid parameter)"},
        {"no answer", std::nullopt,
         "PTT off not confirmed after 3 tries (no answer to 'T 0' in time)"},
        // Control codes in a garbled answer are shown, not sent to the terminal.
        {"garbled", "\x1b[2J\a\x7f\x01ok\r\n",
         "PTT off not confirmed after 3 tries (unexpected answer "
         "'\\x1b[2J\\x07\\x7f\\x01ok' to 'T 0')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> keyed{false};
        ScriptedServer server([&](const std::string& line) -> std::optional<std::string> {
            if (line == "T 1") keyed = true;
            if (line == "T 0" && keyed) return c.answer;
            if (line == "f") return "14070000\n";
            if (line == "m") return "USB\n2400\n";
            return "RPRT 0\n";
        });
        auto rig = MakeRigctldRig("127.0.0.1", server.port(), kTiming);
        std::atomic<int> calls{0};
        rig->SetListener([&calls] { calls++; });
        std::string error;
        ASSERT_TRUE(rig->Open(1, error)) << error;
        ASSERT_TRUE(rig->SetKeyed(true));
        ASSERT_TRUE(WaitFor(
            *rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
        const int callsBefore = calls.load();
        ASSERT_TRUE(rig->SetKeyed(false));
        RigStatus s;
        ASSERT_TRUE(WaitFor(
            *rig, [](const RigStatus& st) { return st.unkeyFailures > 0; },
            3 * kTiming.command + 2s, &s));
        EXPECT_EQ(s.unkeyFailures, 1u);
        EXPECT_EQ(s.unkeyError, rig->Name() + ": " + c.says) << s.unkeyError;
        EXPECT_GT(calls.load(), callsBefore);
        auto offs = [&server] {
            const auto lines = server.Lines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.size() > 4 && l.compare(l.size() - 4, 4, ":T 0") == 0;
            });
        };
        EXPECT_GE(offs(), 1 + 3) << "not tried three times"; // after the one at Open

        // Closing tries again, and the failure stays in the status.
        const auto before = offs();
        rig->Close();
        s = rig->Status();
        EXPECT_GE(offs(), before + 3);
        EXPECT_EQ(s.unkeyError, rig->Name() + ": " + c.says) << s.unkeyError;
        EXPECT_GT(s.unkeyFailures, 1u);
        EXPECT_FALSE(s.connected);
    }
}

// A rig link for the tests: connects, keys and un-keys at once, reads no
// PTT, a fixed dial and sideband (none when hz is 0), sets no frequency.
// Each test's link overrides what it is about.
class TestLink : public RigLink {
  public:
    explicit TestLink(double hz = 0.0, std::string mode = {}) : hz_(hz), mode_(std::move(mode)) {}
    LinkResult Connect(RigClock::time_point, std::string&) override { return LinkResult::Ok; }
    LinkResult SetPtt(bool, RigClock::time_point, std::string&) override { return LinkResult::Ok; }
    LinkResult ReadPtt(bool&, RigClock::time_point, std::string&) override {
        return LinkResult::Refused;
    }
    LinkResult ReadFrequency(double& hz, RigClock::time_point, std::string&) override {
        if (hz_ == 0.0) return LinkResult::Refused;
        hz = hz_;
        return LinkResult::Ok;
    }
    LinkResult ReadMode(std::string& mode, RigClock::time_point, std::string&) override {
        if (mode_.empty()) return LinkResult::Refused;
        mode = mode_;
        return LinkResult::Ok;
    }
    LinkResult SetFrequency(double, RigClock::time_point, std::string&) override {
        return LinkResult::Refused;
    }
    void Disconnect() override {}

  private:
    double hz_;
    std::string mode_;
};

// A link whose PTT-on call hangs past its deadline, as a library call can.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> pttOffs{0};
};

class StuckLink final : public TestLink {
  public:
    explicit StuckLink(std::shared_ptr<Gate> gate)
        : TestLink(7040000.0, "LSB"), gate_(std::move(gate)) {}
    LinkResult SetPtt(bool keyed, RigClock::time_point, std::string&) override {
        if (!keyed) {
            gate_->pttOffs++;
            return LinkResult::Ok;
        }
        std::unique_lock<std::mutex> lock(gate_->m);
        gate_->cv.wait(lock, [this] { return gate_->open; });
        return LinkResult::Ok;
    }

  private:
    std::shared_ptr<Gate> gate_;
};

TEST(RigControl, PttCallStuckPastItsTimeOutIsReportedAndCloseReturns) {
    auto gate = std::make_shared<Gate>();
    RigControl rig(
        "stuck rig", [gate] { return std::make_unique<StuckLink>(gate); }, kTiming);
    std::string error;
    EXPECT_FALSE(rig.SetKeyed(true)); // not open
    ASSERT_TRUE(rig.Open(1, error)) << error;
    EXPECT_EQ(gate->pttOffs.load(), 1); // un-keyed at once

    ASSERT_TRUE(rig.SetKeyed(true));
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& st) { return st.faults > 0; }, kTiming.command + 1s, &s));
    EXPECT_EQ(s.fault, "stuck rig: no answer to PTT on within 0.8 s");
    EXPECT_TRUE(s.pttPending);

    const auto t0 = Clock::now();
    rig.Close();
    EXPECT_LT(Clock::now() - t0, kMostClose + 500ms);
    // When the call comes back at last, the thread left behind un-keys.
    {
        std::lock_guard<std::mutex> lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    for (auto until = Clock::now() + 3s; gate->pttOffs.load() < 2 && Clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(gate->pttOffs.load(), 2);
}

// A link that is lost on its second PTT command, after taking its time.
struct Flaky {
    std::atomic<int> pttCalls{0};
    std::atomic<int> pttOns{0};
    std::atomic<bool> inSecondCall{false};
};

class FlakyLink final : public TestLink {
  public:
    explicit FlakyLink(std::shared_ptr<Flaky> f) : f_(std::move(f)) {}
    LinkResult SetPtt(bool keyed, RigClock::time_point, std::string& error) override {
        if (keyed) f_->pttOns++;
        if (++f_->pttCalls != 2) return LinkResult::Ok;
        f_->inSecondCall = true;
        std::this_thread::sleep_for(200ms);
        error = "gone";
        return LinkResult::Lost;
    }

  private:
    std::shared_ptr<Flaky> f_;
};

TEST(RigControl, PttOnQueuedWhenTheLinkIsLostIsNotSentAfterTheReconnect) {
    auto flaky = std::make_shared<Flaky>();
    RigControl rig(
        "flaky rig", [flaky] { return std::make_unique<FlakyLink>(flaky); }, kTiming);
    std::string error;
    ASSERT_TRUE(rig.Open(1, error)) << error; // call 1: PTT off
    ASSERT_TRUE(rig.SetKeyed(false));         // call 2: lost, after a while
    for (auto until = Clock::now() + 2s; !flaky->inSecondCall && Clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(rig.SetKeyed(true)); // queued behind it
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& st) { return st.faults > 0; }, 2s, &s));
    EXPECT_EQ(s.fault, "flaky rig: PTT off: gone");
    // Back after a poll period, un-keyed (call 3), and nothing keyed it since.
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& st) { return st.connected; }, kTiming.poll + 1s, &s));
    std::this_thread::sleep_for(2 * kTiming.poll);
    EXPECT_EQ(flaky->pttOns.load(), 0);
    EXPECT_FALSE(rig.Status().keyed);
    rig.Close();
}

// A rig whose dial the test moves, answering at once.
class DialLink final : public TestLink {
  public:
    explicit DialLink(std::shared_ptr<std::atomic<double>> hz)
        : TestLink(1.0, "USB"), hz_(std::move(hz)) {}
    LinkResult ReadFrequency(double& hz, RigClock::time_point, std::string&) override {
        hz = hz_->load();
        return LinkResult::Ok;
    }
    LinkResult SetFrequency(double hz, RigClock::time_point, std::string&) override {
        *hz_ = hz;
        return LinkResult::Ok;
    }

  private:
    std::shared_ptr<std::atomic<double>> hz_;
};

// The listener set once serves every opening: closed and opened again (as
// around the setup dialog), the rig still tells of its changes.
TEST(RigControl, ListenerOutlivesCloseAndReopen) {
    auto hz = std::make_shared<std::atomic<double>>(14070000.0);
    RigControl rig(
        "dial rig", [hz] { return std::make_unique<DialLink>(hz); }, kTiming);
    std::atomic<int> calls{0};
    rig.SetListener([&calls] { calls++; });
    std::string error;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(rig.Open(1, error)) << error;
        ASSERT_TRUE(WaitFor(
            rig, [&](const RigStatus& s) { return s.dial && s.dial->frequencyHz == *hz; }, 3s));
        const int before = calls.load();
        *hz = *hz + 1000.0;
        ASSERT_TRUE(WaitFor(
            rig, [&](const RigStatus& s) { return s.dial && s.dial->frequencyHz == *hz; }, 3s));
        for (auto until = Clock::now() + 1s; calls.load() == before && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        EXPECT_GT(calls.load(), before) << "the dial moved and nobody was told";
        rig.Close();
    }
}

// A rig slow to answer PTT off, keeping a log of what each connection did.
struct SlowOff {
    std::mutex m;
    std::vector<std::string> log; // "1 connect", "1 on", "1 off"...
    std::atomic<int> links{0};
    std::chrono::milliseconds offTakes{0};
    std::atomic<bool> hold{false}; // PTT off never returns while set
    void Add(int link, const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        log.push_back(std::to_string(link) + " " + what);
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m);
        return log;
    }
};

class SlowOffLink final : public TestLink {
  public:
    explicit SlowOffLink(std::shared_ptr<SlowOff> s)
        : TestLink(14070000.0, "USB"), s_(std::move(s)), n_(++s_->links) {}
    LinkResult Connect(RigClock::time_point, std::string&) override {
        s_->Add(n_, "connect");
        return LinkResult::Ok;
    }
    LinkResult SetPtt(bool keyed, RigClock::time_point, std::string&) override {
        if (!keyed) {
            std::this_thread::sleep_for(s_->offTakes);
            while (s_->hold)
                std::this_thread::sleep_for(5ms);
        }
        s_->Add(n_, keyed ? "on" : "off");
        return LinkResult::Ok;
    }

  private:
    std::shared_ptr<SlowOff> s_;
    int n_;
};

// Closed without waiting (as the window closes its rig), the caller goes on at
// once; the rig is still un-keyed, a new opening talks to the rig only after
// that, and the way out of the process waits for it.
TEST(RigControl, CloseWithoutWaitingUnkeysOnItsOwnBeforeTheNextOpening) {
    auto slow = std::make_shared<SlowOff>();
    RigControl rig(
        "slow rig", [slow] { return std::make_unique<SlowOffLink>(slow); }, kTiming);
    std::atomic<int> calls{0};
    rig.SetListener([&calls] { calls++; });
    std::string error;
    ASSERT_TRUE(rig.Open(1, error)) << error;
    ASSERT_TRUE(rig.SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    slow->offTakes = 400ms;

    auto t0 = Clock::now();
    rig.SetKeyed(false);
    rig.CloseWithoutWaiting();
    EXPECT_LT(Clock::now() - t0, 100ms);
    const int atClose = calls.load();
    // Opened again at once: it waits for the last un-key of the first.
    rig.Start();
    EXPECT_LT(Clock::now() - t0, 150ms);
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return s.connected; }, 3s));
    auto log = slow->Log();
    const auto secondConnect = std::find(log.begin(), log.end(), "2 connect");
    ASSERT_NE(secondConnect, log.end());
    EXPECT_EQ(*std::prev(secondConnect), "1 off") << "the new opening did not wait";
    EXPECT_EQ(std::count(log.begin(), log.end(), "2 on"), 0);
    EXPECT_GT(calls.load(), atClose) << "the new opening tells nothing";

    // Closed without waiting again; the way out waits for the un-key.
    ASSERT_TRUE(rig.SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    t0 = Clock::now();
    rig.CloseWithoutWaiting();
    EXPECT_LT(Clock::now() - t0, 100ms);
    EXPECT_TRUE(WaitForRigsToClose());
    EXPECT_GE(Clock::now() - t0, slow->offTakes);
    log = slow->Log();
    EXPECT_EQ(log.back(), "2 off");
    EXPECT_FALSE(rig.SetKeyed(true)); // closed: nothing is sent
}

// The station un-keys again for each end-marked block that comes back: a PTT
// request that repeats the one on its way is that one, not another command.
TEST(RigControl, ARequestRepeatingThePendingOneIsNotSentAgain) {
    auto slow = std::make_shared<SlowOff>();
    RigControl rig(
        "slow rig", [slow] { return std::make_unique<SlowOffLink>(slow); }, kTiming);
    std::string error;
    ASSERT_TRUE(rig.Open(1, error)) << error;
    ASSERT_TRUE(rig.SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    slow->offTakes = 200ms;
    ASSERT_TRUE(rig.SetKeyed(false));
    std::this_thread::sleep_for(50ms); // on its way
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rig.SetKeyed(false));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, false); }, 3s));
    std::this_thread::sleep_for(300ms);
    const auto log = slow->Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "1 off"), 2) << "one at Open, one after";
    // Asked the other way meanwhile, both go out in order.
    slow->offTakes = 0ms;
    ASSERT_TRUE(rig.SetKeyed(true));
    ASSERT_TRUE(rig.SetKeyed(false));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, false); }, 3s));
    EXPECT_EQ(slow->Log().back(), "1 off");
    rig.Close();
}

// A rig that never answers its last un-key holds the way out no longer than
// Close would have waited for it.
TEST(RigControl, WaitingForAStuckRigToCloseIsBounded) {
    auto slow = std::make_shared<SlowOff>();
    RigControl rig(
        "stuck rig", [slow] { return std::make_unique<SlowOffLink>(slow); }, kTiming);
    std::string error;
    ASSERT_TRUE(rig.Open(1, error)) << error;
    slow->hold = true;
    const auto t0 = Clock::now();
    rig.CloseWithoutWaiting();
    EXPECT_FALSE(WaitForRigsToClose());
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, kMostClose - 50ms);
    EXPECT_LT(waited, kMostClose + 300ms);
    // The thread left behind finishes once the call returns.
    slow->hold = false;
    for (auto until = Clock::now() + 2s; slow->Log().back() != "1 off" && Clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(slow->Log().back(), "1 off");
}

// The rig thread's un-key, shared by CAT and rigctld: a link that refuses
// PTT off, or loses its connection on it, while the test says so.
struct Unkeying {
    std::atomic<bool> refuse{false};
    std::atomic<bool> lose{false};
    std::atomic<int> offs{0};
    std::atomic<int> connects{0};
};

class UnkeyLink final : public TestLink {
  public:
    explicit UnkeyLink(std::shared_ptr<Unkeying> u)
        : TestLink(14070000.0, "USB"), u_(std::move(u)) {}
    LinkResult Connect(RigClock::time_point, std::string&) override {
        u_->connects++;
        return LinkResult::Ok;
    }
    LinkResult SetPtt(bool keyed, RigClock::time_point, std::string& error) override {
        if (keyed) return LinkResult::Ok;
        u_->offs++;
        if (u_->lose) {
            error = "the rig does not answer (RPRT -5: communication timed out)";
            return LinkResult::Lost;
        }
        if (u_->refuse) {
            error = "RPRT -9: command rejected by the rig";
            return LinkResult::Refused;
        }
        return LinkResult::Ok;
    }

  private:
    std::shared_ptr<Unkeying> u_;
};

TEST(RigControl, UnkeyFailureIsRetriedReportedAndClearedOnceConfirmed) {
    const struct {
        const char* name;
        bool lose;
        const char* says;
    } cases[] = {
        {"refused", false,
         "cat rig: PTT off refused after 3 tries (RPRT -9: command rejected by the rig)"},
        {"lost", true,
         "cat rig: PTT off not confirmed after 3 tries (the rig does not answer "
         "(RPRT -5: communication timed out))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = std::make_shared<Unkeying>();
        RigControl rig(
            "cat rig", [u] { return std::make_unique<UnkeyLink>(u); }, kTiming);
        std::string error;
        ASSERT_TRUE(rig.Open(1, error)) << error;
        ASSERT_TRUE(rig.SetKeyed(true));
        ASSERT_TRUE(WaitFor(
            rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
        (c.lose ? u->lose : u->refuse) = true;
        const int offsBefore = u->offs.load();
        const int connectsBefore = u->connects.load();
        ASSERT_TRUE(rig.SetKeyed(false));
        RigStatus s;
        ASSERT_TRUE(WaitFor(
            rig, [](const RigStatus& st) { return st.unkeyFailures > 0; }, 3s, &s));
        EXPECT_EQ(s.unkeyError, c.says);
        EXPECT_EQ(u->offs.load() - offsBefore, 3);
        // A lost try is made again on a new connection.
        EXPECT_EQ(u->connects.load() - connectsBefore, c.lose ? 2 : 0);
        // Kept until the rig confirms an un-key, which the rig thread goes on
        // asking for.
        std::this_thread::sleep_for(2 * kTiming.poll);
        EXPECT_EQ(rig.Status().unkeyError, c.says);
        u->lose = false;
        u->refuse = false;
        ASSERT_TRUE(WaitFor(
            rig, [](const RigStatus& st) { return st.unkeyError.empty(); },
            kTiming.poll + kMostOpenOrClose, &s))
            << s.unkeyError;
        EXPECT_EQ(s.unkeyFailures, 1u);
        EXPECT_FALSE(s.keyed);

        // At Close, closed without waiting too: the way out hears of it.
        ASSERT_TRUE(rig.SetKeyed(true));
        ASSERT_TRUE(WaitFor(
            rig, [](const RigStatus& st) { return Settled(st, true); }, 3s));
        (c.lose ? u->lose : u->refuse) = true;
        rig.CloseWithoutWaiting();
        std::vector<std::string> notUnkeyed;
        EXPECT_TRUE(WaitForRigsToClose(&notUnkeyed));
        ASSERT_EQ(notUnkeyed.size(), 1u);
        EXPECT_EQ(notUnkeyed[0], c.says);
    }
}

// Closed without waiting (as around the setup dialog) while its un-key is
// refused, and opened again: the new opening says the rig may be keyed until
// it un-keys it itself, and the way out then has nothing stale to say.
TEST(RigControl, AReopeningTakesOverAnUnkeyFailureUntilItUnkeys) {
    auto u = std::make_shared<Unkeying>();
    RigControl rig(
        "cat rig", [u] { return std::make_unique<UnkeyLink>(u); }, kTiming);
    std::atomic<int> calls{0};
    rig.SetListener([&calls] { calls++; });
    std::string error;
    ASSERT_TRUE(rig.Open(1, error)) << error;
    ASSERT_TRUE(rig.SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& s) { return Settled(s, true); }, 3s));
    u->refuse = true;
    rig.CloseWithoutWaiting();
    rig.Start();
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& st) { return !st.opening; }, 3s, &s));
    EXPECT_EQ(s.unkeyError,
              "cat rig: PTT off refused after 3 tries (RPRT -9: command rejected by the rig)");
    EXPECT_EQ(s.unkeyFailures, 1u);
    EXPECT_FALSE(s.connected); // its own first un-key was refused too
    EXPECT_GT(calls.load(), 0);
    u->refuse = false;
    ASSERT_TRUE(WaitFor(
        rig, [](const RigStatus& st) { return st.connected && st.unkeyError.empty(); },
        kTiming.poll + kMostOpenOrClose, &s))
        << s.unkeyError;
    rig.CloseWithoutWaiting();
    std::vector<std::string> notUnkeyed;
    EXPECT_TRUE(WaitForRigsToClose(&notUnkeyed));
    EXPECT_TRUE(notUnkeyed.empty()) << notUnkeyed.front();
}

TEST(Hamlib, DummyRigInProcess) {
    auto link = MakeHamlibLink(1, "", 0, kTiming.command);
    std::string error;
    const auto deadline = [] { return RigClock::now() + kTiming.command; };
    ASSERT_EQ(link->Connect(deadline(), error), LinkResult::Ok) << error;
    for (bool keyed : {true, false}) {
        ASSERT_EQ(link->SetPtt(keyed, deadline(), error), LinkResult::Ok) << error;
        bool now = !keyed;
        ASSERT_EQ(link->ReadPtt(now, deadline(), error), LinkResult::Ok) << error;
        EXPECT_EQ(now, keyed);
    }
    double hz = 0.0;
    ASSERT_EQ(link->ReadFrequency(hz, deadline(), error), LinkResult::Ok) << error;
    EXPECT_GT(hz, 0.0);
    double retuned = 0.0;
    ASSERT_EQ(link->SetFrequency(14074000.0, deadline(), error), LinkResult::Ok) << error;
    ASSERT_EQ(link->ReadFrequency(retuned, deadline(), error), LinkResult::Ok) << error;
    EXPECT_EQ(retuned, 14074000.0);
    std::string mode;
    ASSERT_EQ(link->ReadMode(mode, deadline(), error), LinkResult::Ok) << error;
    EXPECT_FALSE(mode.empty());
    link->Disconnect();

    // The same through the rig thread, as the station will use it.
    auto rig = MakeHamlibRig(1, "", 0, kTiming);
    EXPECT_EQ(rig->Name(), "Hamlib Dummy");
    ASSERT_TRUE(rig->Open(1, error)) << error;
    RigStatus s;
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return st.dial.has_value(); }, 3s, &s));
    EXPECT_EQ(s.dial->frequencyHz, hz);
    EXPECT_EQ(s.dial->mode, mode);
    ASSERT_TRUE(rig->SetKeyed(true));
    ASSERT_TRUE(WaitFor(
        *rig, [](const RigStatus& st) { return Settled(st, true); }, 3s, &s))
        << s.fault;
    EXPECT_EQ(s.faults, 0u);
    rig->Close();
}

TEST(Hamlib, ModelThatCannotOpenIsAClearError) {
    const struct {
        int model;
        const char* device;
        const char* says;
    } cases[] = {
        {999999, "", "hamlib has no rig model 999999"},
        {1020, "/nonexistent/vorka-cat", "cannot open Yaesu FT-817 on /nonexistent/vorka-cat"},
    };
    for (const auto& c : cases) {
        auto rig = MakeHamlibRig(c.model, c.device, 0, kTiming);
        std::string error;
        const auto t0 = Clock::now();
        EXPECT_FALSE(rig->Open(1, error)) << c.model;
        EXPECT_LT(Clock::now() - t0, kMostOpenOrClose);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(rig->SetKeyed(true));
    }
}

TEST(Hamlib, CatPortThatNeverAnswersIsBoundedByTheTimeOut) {
    // A pseudo-terminal stands for the rig's port; nothing answers on it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pty = ::ptsname(master);
    // hamlib's Icom backend retries on its own and takes far longer than the
    // time-out to give up; the Kenwood one gives up in about three time-outs.
    const struct {
        int model;
        const char* says;
    } cases[] = {{3073, "Icom IC-7300 on "}, {2014, "Kenwood TS-2000 on "}};
    for (const auto& c : cases) {
        auto rig = MakeHamlibRig(c.model, pty, 19200, kTiming);
        std::string error;
        const auto t0 = Clock::now();
        EXPECT_FALSE(rig->Open(1, error)) << c.model;
        EXPECT_LT(Clock::now() - t0, kMostOpenOrClose + 200ms) << c.model;
        EXPECT_NE(error.find(c.says + pty), std::string::npos) << error;
        const auto c0 = Clock::now();
        rig.reset();
        EXPECT_LT(Clock::now() - c0, 200ms) << c.model;
    }
    ::close(master);
}

TEST(Hamlib, ModelListIsSortedAndSearchable) {
    const auto models = ListRigModels();
    ASSERT_GT(models.size(), 100u);
    auto has = [](const std::vector<RigModelInfo>& list, int model) {
        return std::any_of(list.begin(), list.end(),
                           [model](const RigModelInfo& m) { return m.model == model; });
    };
    EXPECT_TRUE(has(models, 1));
    EXPECT_TRUE(has(models, 3073));
    for (std::size_t i = 1; i < models.size(); ++i)
        EXPECT_LE(test::Lower(models[i - 1].maker), test::Lower(models[i].maker)) << i;

    const auto icom = FindRigModels(models, "ic 7300");
    EXPECT_TRUE(has(icom, 3073));
    EXPECT_FALSE(has(icom, 1));
    for (const auto& m : icom)
        EXPECT_EQ(m.maker, "Icom");
    const auto dummy = FindRigModels(models, "  HAMLIB   dummy ");
    EXPECT_TRUE(has(dummy, 1));
    EXPECT_FALSE(has(dummy, 3073));
    EXPECT_TRUE(has(FindRigModels(models, "3073"), 3073));
    EXPECT_EQ(FindRigModels(models, "").size(), models.size());
    EXPECT_TRUE(FindRigModels(models, "icom zzzz").empty());
}

} // namespace
} // namespace vorka
