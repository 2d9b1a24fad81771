// SPDX-License-Identifier: GPL-3.0-or-later
// The tools' live modes run as a user runs them: file: devices behave as the
// file modes do (to the byte), devices that cannot be used give one error
// line and a failing status, and a live decode stops when asked.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "psk_signal.h"
#include "test_support.h"
#include "tests/tools/cli_run.h"
#include "tests/tools/error_line.h"

namespace fs = std::filesystem;

namespace {

using vorka::test::ReadFile;
using vorka::test::RunResult;

// Runs the built encoder and decoder as separate processes in a temporary directory and judges
// them by exit status, output and the files they leave. Tests that only need a finished run go
// through Run, which hands back status, stdout and stderr together. The stopping tests fork and
// exec by themselves, because they need the process id to send a signal, or have to set limits in
// the child before the program starts; they collect its output in a file and read that after
// waitpid.
class LiveCli : public ::testing::Test {
  protected:
    // Runs a program in the test directory with a shell command line.
    RunResult Run(const std::string& program, const std::string& args) {
        return vorka::test::RunInDir(dir_ / "", program, args, "/dev/null");
    }
    fs::path Path(const std::string& name) const { return dir_ / name; }

    vorka::test::TempDir dir_;
};

struct Refused {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in its table.
    const char* name;
    const char* program;
    const char* args;
    // 1 where the options are fine but the device, file or port cannot be used, 2 where the
    // command line itself is wrong.
    int status;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup and shows the command line for a failing case
// instead of the struct's raw bytes.
void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.args;
}

class LiveCliRefused : public LiveCli, public ::testing::WithParamInterface<Refused> {};

TEST_P(LiveCliRefused, OneErrorLineAndAFailingStatus) {
    const Refused& c = GetParam();
    const RunResult r = Run(c.program, c.args);
    vorka::test::ExpectOneErrorLine(r, c.status, "", c.says);
    // Some rows name out.wav as their target. With --ptt /dev/null the file device could be used
    // and only the port is refused, and even then no file may be left.
    EXPECT_FALSE(fs::exists(Path("out.wav"))) << "nothing was played";
}

const Refused kRefused[] = {
    {"DecodeNoSuchDevice", VORKA_DECODE, "--device 'no such device' --seconds 5", 1,
     "vorka-decode: SOUNDCARD: no input device matches 'no such device'"},
    {"EncodeNoSuchDevice", VORKA_ENCODE, "--device 'no such device' hello", 1,
     "vorka-encode: SOUNDCARD: no output device matches 'no such device'"},
    {"DecodeMissingFile", VORKA_DECODE, "--device file:missing.wav", 1,
     "SOUNDCARD: cannot open 'missing.wav': No such file"},
    {"EncodePttNotASerialPort", VORKA_ENCODE, "--device file:out.wav --ptt /dev/null hello", 1,
     "Unable to open COM port:  COM1 (/dev/null: not a serial port"},
    {"DecodeSecondsWithoutDevice", VORKA_DECODE, "--seconds 3 x.wav", 2, "--seconds goes with"},
    {"DecodeFileAndDevice", VORKA_DECODE, "--device file:x.wav x.wav", 2, "not both"},
    {"DecodeSecondsZero", VORKA_DECODE, "--device file:x.wav --seconds 0", 2, "--seconds"},
    {"DecodeEmptyFileDevice", VORKA_DECODE, "--device file:", 2, "--device needs"},
    {"EncodeOutputAndDevice", VORKA_ENCODE, "-o out.wav --device file:x.wav hi", 2, "not both"},
    {"EncodePttWithoutDevice", VORKA_ENCODE, "--ptt COM1 -o out.wav hi", 2, "--ptt goes with"},
    {"EncodePttBadPort", VORKA_ENCODE, "--device file:out.wav --ptt COM5 hi", 2, "--ptt must be"},
};
INSTANTIATE_TEST_SUITE_P(Cases, LiveCliRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return std::string(test.param.name); });

// Through the real playback and capture paths, paced in real time, the
// tools produce what their file modes do.
TEST_F(LiveCli, FileDevicesGiveWhatTheFileModesGive) {
    const std::string text = "CQ de TEST\r73";
    // The shell's printf turns \r into a real carriage return, since one cannot be typed plainly
    // in the command. The outer double quotes keep the result, spaces included, a single argument.
    const std::string quoted = "\"$(printf 'CQ de TEST\\r73')\"";
    RunResult r = Run(VORKA_ENCODE, "--device file:live.wav " + quoted);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = Run(VORKA_ENCODE, "-o file.wav " + quoted);
    ASSERT_EQ(r.status, 0) << r.err;
    // Whole files are compared, header included, so added silence at the end or a different length
    // field would fail.
    EXPECT_EQ(ReadFile(Path("live.wav")), ReadFile(Path("file.wav")));

    r = Run(VORKA_DECODE, "--device file:live.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The single carriage return that was sent is printed as CR LF.
    EXPECT_EQ(r.out, "CQ de TEST\r\n73");
    EXPECT_EQ(r.out, Run(VORKA_DECODE, "live.wav").out);
}

TEST_F(LiveCli, ListDevicesInTheDocumentedForm) {
    for (const char* program : {VORKA_DECODE, VORKA_ENCODE}) {
        const RunResult r = Run(program, "--list-devices");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        std::string line;
        // The counter gives IsDeviceLine the position the line should have, from 0. On a machine
        // without sound devices the output is empty and the loop does not run, which passes.
        for (int i = 0; std::getline(lines, line); ++i)
            EXPECT_TRUE(vorka::test::IsDeviceLine(line, i)) << line;
        // getline accepts a last line without its newline, so that is checked separately.
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    }
}

TEST_F(LiveCli, HelpDescribesTheLiveOptions) {
    for (const char* word : {"--device NAME", "file:PATH", "--seconds", "--list-devices"})
        EXPECT_NE(Run(VORKA_DECODE, "--help").out.find(word), std::string::npos) << word;
    for (const char* word : {"--device NAME", "file:PATH", "--ptt PORT", "--list-devices"})
        EXPECT_NE(Run(VORKA_ENCODE, "--help").out.find(word), std::string::npos) << word;
}

// A long recording decoded live ends early, with status 0 and what was
// decoded so far, when its time is up or when it is interrupted.
struct StopCase {
    const char* name;
    const char* seconds; // --seconds, or null
    int signal;          // sent after a moment, or 0
};

class LiveDecodeStops : public LiveCli, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LiveDecodeStops, EndsEarlyWithWhatItDecoded) {
    const StopCase& c = GetParam();
    // Static, so cases run in the same process load the alphabet once.
    static const auto alphabet = vorka::testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    vorka::testsignal::SignalOptions signal;
    signal.sampleRate = 8000;
    signal.preambleSymbols = 16;
    // Has to last well beyond the 2 s or 1.5 s after which the decoder is stopped; otherwise it
    // would reach the end and the size check below would fail.
    const std::string text = "the quick brown fox jumps over the lazy dog, again and again";
    const auto rec = vorka::testsignal::Generate(alphabet, text, signal);
    vorka::testsignal::WriteWav(Path("long.wav").string(), rec.samples, signal.sampleRate);

    std::vector<std::string> args = {VORKA_DECODE, "--rate", "8000", "--device",
                                     "file:" + Path("long.wav").string()};
    if (c.seconds) {
        args.push_back("--seconds");
        args.push_back(c.seconds);
    }
    // execv wants a null-terminated array of writable strings. The pointers lead into args, which
    // must not change from here on.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // If execv fails, _exit ends the child at once, so it does not carry on as a second copy of
    // the test run; its 127 then fails the status check.
    if (pid == 0) {
        const int out = ::open(Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (c.signal) {
        // Gives the program time to start and take over the signal. Before that the default action
        // would kill it, and WIFEXITED below would be false.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::kill(pid, c.signal);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string out = ReadFile(Path("out.txt"));
    EXPECT_LT(out.size(), text.size()) << "it ran to the end of the file";
    // rfind from position 0 can match only at the start, so this is a prefix test: "the qui"
    // passes, "he qui" does not.
    EXPECT_EQ(text.rfind(out, 0), 0u) << "not the start of the text: " << out;
}

const StopCase kStopCases[] = {
    {"SecondsUp", "2", 0}, {"Interrupted", nullptr, SIGINT}, {"Terminated", nullptr, SIGTERM}};
INSTANTIATE_TEST_SUITE_P(Ways, LiveDecodeStops, ::testing::ValuesIn(kStopCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A transmission played into a file: device that does not end as it should
// leaves no file behind, and says why on one line.
struct EncodeStopCase {
    const char* name;
    int signal;       // sent once the file has grown, or 0
    long sizeLimit;   // RLIMIT_FSIZE in bytes, or 0
    bool xfszIgnored; // SIGXFSZ ignored when started
    const char* says; // the error line holds this
};

void PrintTo(const EncodeStopCase& c, std::ostream* os) {
    *os << c.name;
}

class LiveEncodeStops : public LiveCli, public ::testing::WithParamInterface<EncodeStopCase> {};

TEST_P(LiveEncodeStops, RemovesTheUnfinishedFile) {
    const EncodeStopCase& c = GetParam();
    const fs::path out = Path("out.wav");
    std::string text = "CQ CQ de TEST";
    // Adds 44 characters a turn to the first 13 and stops at 409, so the transmission is still
    // going on when it is cut off.
    while (text.size() < 400)
        text += " the quick brown fox jumps over the lazy dog";
    const std::string device = "file:" + out.string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // What the child sets up here carries over into the encoder: open descriptors, an ignored
        // signal and resource limits all survive exec.
        const int err = ::open(Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::signal(SIGXFSZ, c.xfszIgnored ? SIG_IGN : SIG_DFL);
        if (c.sizeLimit > 0) {
            // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
            // A write beyond it sends SIGXFSZ, which kills by default; where the signal is
            // ignored, the write fails with EFBIG instead.
            const rlimit limit{static_cast<rlim_t>(c.sizeLimit), static_cast<rlim_t>(c.sizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execl(VORKA_ENCODE, VORKA_ENCODE, "--device", device.c_str(), text.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (c.signal) {
        bool grown = false;
        for (int i = 0; i < 3000 && !grown; ++i) { // up to 30 s under the sanitizers
            std::error_code ec;
            // 4096 bytes is far more than a plain WAV header, so audio has been written and the
            // signal arrives in mid-transmission.
            grown = fs::exists(out, ec) && fs::file_size(out, ec) > 4096;
            if (!grown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(grown) << "the file never grew";
        ::kill(pid, c.signal);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
    // An unfinished transmission is a failure, unlike the interrupted decode above, which ends
    // with 0.
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = ReadFile(Path("err.txt"));
    ASSERT_FALSE(err.empty());
    // The first newline must also be the last character, so exactly one complete line passes. The
    // check for empty text above keeps size() - 1 from wrapping around.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The message is evaluated only when the check fails, so file_size, which throws for a missing
    // file, is not called on success.
    EXPECT_FALSE(fs::exists(out)) << "left behind: " << fs::file_size(out) << " bytes";
}

// The last two rows differ only in how SIGXFSZ is set at the start; both must end in the same
// error line and status.
const EncodeStopCase kEncodeStopCases[] = {
    {"Interrupted", SIGINT, 0, false, "interrupted"},
    {"Terminated", SIGTERM, 0, false, "interrupted"},
    {"HungUp", SIGHUP, 0, false, "interrupted"},
    {"FileSizeLimit", 0, 20000, false, "cannot write '"},
    {"FileSizeLimitSignalIgnored", 0, 20000, true, "cannot write '"},
};
INSTANTIATE_TEST_SUITE_P(Ways, LiveEncodeStops, ::testing::ValuesIn(kEncodeStopCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
