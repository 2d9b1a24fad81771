// vorka-encode keying a rig through rigctld (hamlib's dummy rig), as an
// operator runs it: PTT on while the transmission plays and off after, and a
// rigctld that dies mid-transmission ends the run with one line and status 1.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "rig_process.h"
#include "tests/tools/cli_run.h"

namespace fs = std::filesystem;

namespace vorka {
namespace {

using namespace std::chrono_literals;

class EncodeRigctld : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!rigctld_.Start(true, why)) GTEST_SKIP() << why;
        char templ[] = "/tmp/vorka-rigcli-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs vorka-encode keying through the rigctld, in the background.
    std::future<test::RunResult> Send(const std::string& text) {
        const std::string args =
            "--device file:out.wav --ptt rigctld:127.0.0.1:" + std::to_string(rigctld_.port()) +
            " '" + text + "'";
        return std::async(std::launch::async, [this, args] {
            return test::RunInDir(dir_ / "", VORKA_ENCODE, args, "/dev/null");
        });
    }

    // Polls the rig's PTT from outside until it reads want, or the time-out.
    bool PttBecomes(const std::string& want, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (rigctld_.Rigctl("t") == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test::Rigctld rigctld_;
    fs::path dir_;
};

TEST_F(EncodeRigctld, KeyedWhilePlayingUnkeyedAfter) {
    ASSERT_EQ(rigctld_.Rigctl("t"), "0");
    // About four seconds on the air at 31.25 baud.
    auto run = Send("CQ CQ CQ de TEST TEST TEST");
    EXPECT_TRUE(PttBecomes("1", 10s)) << "never keyed";
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    const test::RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "left keyed";
    EXPECT_GT(fs::file_size(dir_ / "out.wav"), 44u);
}

TEST_F(EncodeRigctld, RigctldKilledMidTransmissionEndsItWithOneLine) {
    auto run = Send("CQ CQ CQ CQ CQ CQ CQ CQ de TEST TEST TEST TEST TEST TEST pse k");
    ASSERT_TRUE(PttBecomes("1", 10s)) << "never keyed";
    const auto killed = std::chrono::steady_clock::now();
    rigctld_.Kill();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "the run hung";
    const auto took = std::chrono::steady_clock::now() - killed;
    const test::RunResult r = run.get();
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_NE(r.err.find("vorka-encode: Rig fault, transmission ended: rigctld 127.0.0.1:"),
              std::string::npos)
        << r.err;
    // The text takes over ten seconds to send: the fault ended it well before.
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << "the unfinished recording was left";
}

// Asked twice to stop, the tool ends at once without its orderly un-key:
// the signal handler's own un-key still reaches the rig.
TEST_F(EncodeRigctld, StoppedTwiceTheRigIsStillUnkeyed) {
    const std::string port = std::to_string(rigctld_.port());
    const std::string rigctl = test::FindProgram("rigctl");
    ASSERT_FALSE(rigctl.empty());
    // The script waits until the rig is keyed, then signals twice at once (two
    // signals, as a second SIGINT sent so soon would be merged with the first).
    std::ofstream(dir_ / "stop-twice.sh")
        << "'" VORKA_ENCODE "' --device file:out.wav --ptt rigctld:127.0.0.1:" << port
        << " 'CQ CQ CQ CQ CQ CQ de TEST TEST TEST pse k' & p=$!\n"
        << "for i in $(seq 200); do\n"
        << "  [ \"$('" << rigctl << "' -m 2 -r 127.0.0.1:" << port << " t)\" = 1 ] && break\n"
        << "  sleep 0.05\n"
        << "done\n"
        << "kill -INT $p; kill -TERM $p; wait $p\n";
    const test::RunResult r = test::RunInDir(dir_ / "", "/bin/sh", "stop-twice.sh", "/dev/null");
    // Ended by the second signal, whichever of the two it was.
    EXPECT_TRUE(r.status == 128 + SIGINT || r.status == 128 + SIGTERM) << r.status << r.err;
    EXPECT_TRUE(PttBecomes("0", 3s)) << "left keyed";
    EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << "the unfinished recording was left";
}

} // namespace
} // namespace vorka
