// vorka-encode keying a rig through rigctld (hamlib's dummy rig), as an
// operator runs it: PTT on while the transmission plays and off after, and a
// rigctld that dies mid-transmission ends the run with status 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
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

    // Starts vorka-encode keying through the rigctld, in dir_, with standard
    // error on errFd; its process id.
    pid_t Spawn(const std::string& text, int errFd) {
        const std::string ptt = "rigctld:127.0.0.1:" + std::to_string(rigctld_.port());
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(errFd, 2);
            ::execl(VORKA_ENCODE, VORKA_ENCODE, "--device", "file:out.wav", "--ptt", ptt.c_str(),
                    text.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    // The exit status of pid, or 128 + the signal that ended it.
    static int Status(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

TEST_F(EncodeRigctld, RigctldKilledMidTransmissionEndsItAndSaysTheRigMayBeKeyed) {
    auto run = Send("CQ CQ CQ CQ CQ CQ CQ CQ de TEST TEST TEST TEST TEST TEST pse k");
    ASSERT_TRUE(PttBecomes("1", 10s)) << "never keyed";
    const auto killed = std::chrono::steady_clock::now();
    rigctld_.Kill();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << "the run hung";
    const auto took = std::chrono::steady_clock::now() - killed;
    const test::RunResult r = run.get();
    EXPECT_EQ(r.status, 1) << r.err;
    // The fault that ended it, then the un-key that cannot reach the rig.
    const std::string name = "rigctld 127.0.0.1:" + std::to_string(rigctld_.port());
    const std::size_t second = r.err.find('\n') + 1;
    EXPECT_EQ(r.err.rfind("vorka-encode: Rig fault, transmission ended: " + name + ": ", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find("vorka-encode: Rig did not un-key: " + name + ": ", second), second)
        << r.err;
    EXPECT_EQ(r.err.find('\n', second), r.err.size() - 1) << "not two lines: " << r.err;
    // The text takes over ten seconds to send: the fault ended it well before.
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << "the unfinished recording was left";
}

// Stopped while standard error is a pipe nobody reads: the rig is un-keyed
// before the line that says so fails to go out, and the run ends as stopped.
TEST_F(EncodeRigctld, StoppedWithStandardErrorAClosedPipeStillUnkeys) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        ::close(err[0]); // nobody reads
        const pid_t pid = Spawn("CQ CQ CQ CQ CQ CQ de TEST TEST TEST pse k", err[1]);
        ::close(err[1]);
        ASSERT_GT(pid, 0);
        const bool keyed = PttBecomes("1", 10s);
        ::kill(pid, SIGINT);
        EXPECT_EQ(Status(pid), 1);
        ASSERT_TRUE(keyed) << "never keyed";
        EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "left keyed";
    }
}

// A signal that would end the program (Ctrl-\ at a terminal, a broken pipe,
// SIGUSR1): the rig is un-keyed and the run ends as stopped.
TEST_F(EncodeRigctld, EveryStopSignalUnkeysTheRig) {
    for (int sig : {SIGQUIT, SIGPIPE, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = Spawn("CQ CQ CQ CQ CQ CQ de TEST TEST TEST pse k", 2);
        ASSERT_GT(pid, 0);
        const bool keyed = PttBecomes("1", 10s);
        ::kill(pid, sig);
        EXPECT_EQ(Status(pid), 1);
        ASSERT_TRUE(keyed) << "never keyed";
        EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "left keyed";
    }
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

// A rig that refuses the last PTT off, or never answers it: tried again,
// then one line, and the run fails.
TEST(EncodeRigUnkey, AnUnkeyTheRigRefusesOrNeverConfirmsIsReported) {
    char templ[] = "/tmp/vorka-rigcli-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    const struct {
        const char* name;
        std::optional<std::string> answer; // to T 0 once keyed; nullopt: none
        const char* says;
    } cases[] = {
        {"refused", "RPRT -1\n", "PTT off refused after 3 tries (RPRT -1: invalid parameter)"},
        {"no answer", std::nullopt,
         "PTT off not confirmed after 3 tries (no answer to 'T 0' in time)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> keyed{false};
        test::ScriptedServer server([&](const std::string& line) -> std::optional<std::string> {
            if (line == "T 1") keyed = true;
            if (line == "T 0" && keyed) return c.answer;
            if (line == "f") return "14070000\n";
            if (line == "m") return "USB\n2400\n";
            return "RPRT 0\n";
        });
        const std::string port = std::to_string(server.port());
        const test::RunResult r = test::RunInDir(
            dir / "", VORKA_ENCODE, "--device file:out.wav --ptt rigctld:127.0.0.1:" + port + " e",
            "/dev/null");
        EXPECT_TRUE(keyed.load());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vorka-encode: Rig did not un-key: rigctld 127.0.0.1:" + port + ": " +
                             c.says + "\n");
        const auto lines = server.Lines();
        // One at the start, then three tries: not three more as it closes.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find(":T 0") != l.npos; }),
                  1 + 3);
    }
    fs::remove_all(dir);
}

// Stopped a second time while the rig has not yet confirmed the un-key: the
// tool ends at once, and says the rig may still be keyed.
TEST(EncodeRigUnkey, StoppedAgainBeforeTheUnkeyIsConfirmedSaysSo) {
    char templ[] = "/tmp/vorka-rigcli-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    std::atomic<bool> keyed{false};
    test::ScriptedServer server([&](const std::string& line) -> std::optional<std::string> {
        if (line == "T 1") keyed = true;
        if (line == "T 0" && keyed) return std::nullopt; // never confirmed
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    const std::string ptt = "rigctld:127.0.0.1:" + std::to_string(server.port());
    const std::string errPath = (dir / "err.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execl(VORKA_ENCODE, VORKA_ENCODE, "--device", "file:out.wav", "--ptt", ptt.c_str(),
                "CQ CQ CQ CQ CQ CQ de TEST TEST TEST pse k", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 200 && !keyed; ++i)
        std::this_thread::sleep_for(50ms);
    ::kill(pid, SIGINT);
    // The orderly un-key waits on the rig for seconds: stopped again meanwhile.
    std::this_thread::sleep_for(500ms);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(keyed.load()) << "never keyed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    std::ifstream in(errPath);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "vorka-encode: Rig did not un-key: stopped again before PTT off was "
                   "confirmed\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav")) << "the unfinished recording was left";
    fs::remove_all(dir);
}

} // namespace
} // namespace vorka
