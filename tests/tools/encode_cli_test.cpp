// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-encode run as a user runs it: bad input gives one error line, a
// failing status and no file; valid input of every form writes a WAV file.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/station/host.h"
#include "core/station/station.h"
#include "platform/wav_file.h"
#include "tests/tools/cli_run.h"
#include "tests/tools/error_line.h"
#include "tools/cli_common.h"

// The error lines of the shared command-line code, should a test reach one.
const char* const vorka::cli::kToolName = "encode-cli-test";

namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

using vorka::test::ReadFile;
using vorka::test::RunResult;
using vorka::test::WriteFile;

// Frames in a WAV file; -1 when libsndfile cannot read it.
long long WavFrames(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

// The samples of a sound file as little-endian 16-bit bytes, as -o - writes them.
std::string SamplesAsRaw(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return "unreadable";
    std::vector<short> samples(static_cast<std::size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    std::string raw;
    for (const short v : samples) {
        const auto u = static_cast<unsigned short>(v);
        raw += static_cast<char>(u & 0xFFu);
        raw += static_cast<char>(u >> 8);
    }
    return raw;
}

class EncodeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorka-encode-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "subdir");
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the encoder in the test directory with a shell command line and
    // these bytes on standard input.
    RunResult Run(const std::string& args, std::string_view input = "",
                  const std::string& program = VORKA_ENCODE, const std::string& env = "") {
        const fs::path in = dir_ / "stdin.bin";
        WriteFile(in, input);
        return vorka::test::RunInDir(dir_, program, args, "'" + in.string() + "'", env);
    }

    fs::path dir_;
};

struct BadInput {
    const char* name;
    const char* args;
    std::string_view input; // standard input
    int status;
    const char* word; // the error line must say this
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.args;
}

class EncodeCliBadInput : public EncodeCli, public ::testing::WithParamInterface<BadInput> {};

TEST_P(EncodeCliBadInput, OneErrorLineFailingStatusNoFileLeft) {
    const BadInput& c = GetParam();
    const RunResult r = Run(c.args, c.input);
    vorka::test::ExpectOneErrorLine(r, c.status, "vorka-encode: ", c.word);
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "echo.txt"));
}

const BadInput kBadInputs[] = {
    {"OutputDirectoryMissing", "-o /nonexistent/dir/x.wav hello", "", 1, "No such file"},
    {"OutputIsADirectory", "-o subdir hello", "", 1, "directory"},
    {"OutputDeviceFull", "-o /dev/full hello", "", 1, "No space"},
    // The sound file was written before the echo failed; it goes too.
    {"EchoDeviceFull", "-o out.wav --echo /dev/full hello", "", 1, "No space"},
    {"EchoDirectoryMissing", "-o out.wav --echo /nonexistent/e.txt hello", "", 1, "No such file"},
    {"NoOutput", "--echo echo.txt hello", "", 2, "no output"},
    {"OutputMissingValue", "hello -o", "", 2, "needs a value"},
    {"OutputEmptyName", "--output= hello", "", 2, "file name"},
    {"ModeUnknown", "--mode fsk -o out.wav hello", "", 2, "--mode"},
    {"FreqTrailingGarbage", "--freq 1000x -o out.wav hello", "", 2, "--freq"},
    {"FreqNegative", "--freq=-5 -o out.wav hello", "", 2, "--freq"},
    {"FreqZero", "--freq 0 -o out.wav hello", "", 2, "--freq"},
    {"FreqNan", "--freq nan -o out.wav hello", "", 2, "--freq"},
    {"FreqInfinite", "--freq=inf -o out.wav hello", "", 2, "--freq"},
    {"FreqEmpty", "--freq= -o out.wav hello", "", 2, "--freq"},
    {"FreqNotBelowHalfRate", "--rate 8000 --freq 4000 -o out.wav hello", "", 2,
     "half the sample rate"},
    {"RateNotNumber", "--rate fast -o out.wav hello", "", 2, "--rate"},
    {"RateBelowChain", "--rate 749 -o out.wav hello", "", 2, "cannot run"},
    {"RateAboveChain", "--rate=16000.5 -o out.wav hello", "", 2, "cannot run"},
    {"ControlCodeOnStdin", "-o out.wav --echo echo.txt", "ab\001cd"sv, 2, "code 1 at byte 2"},
    {"NulOnStdin", "-o out.wav", "\0"sv, 2, "code 0 at byte 0"},
    {"ControlCodeInText", "-o out.wav \"$(printf 'x\\004')\"", "", 2, "code 4 at byte 1"},
    {"UnknownOption", "--speed 3 -o out.wav hello", "", 2, "unknown option"},
    {"UnknownShortOption", "-o out.wav -q hello", "", 2, "unknown option"},
    {"FlagGivenValue", "--inverted=1 -o out.wav hello", "", 2, "no value"},
    {"TwoTexts", "-o out.wav hello world", "", 2, "more than one"},
    {"NegativeNumberIsNoText", "-o out.wav -5", "", 2, "unknown option '-5'"},
    {"LastOfRepeatedOptionCounts", "--freq 1000 --freq 6000 -o out.wav hi", "", 2,
     "half the sample rate"},
    {"CharacterOutsideWindows1252",
     "-o out.wav 'Gr\xC3\xBC\xC3\x9F"
     "e \xE4\xB8\xAD'",
     "", 2, "U+4E2D at byte 8, which has no Windows-1252 code"},
    {"CharacterOutsideWindows1252OnStdin", "-o out.wav --echo echo.txt", "\xE2\x86\x92", 2,
     "U+2192 at byte 0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncodeCliBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

struct GoodInput {
    const char* name;
    const char* args;
    std::string_view input;
    const char* echo; // what --echo echo.txt holds
};

void PrintTo(const GoodInput& c, std::ostream* os) {
    *os << c.args;
}

class EncodeCliGoodInput : public EncodeCli, public ::testing::WithParamInterface<GoodInput> {};

// An older out.wav is replaced.
TEST_P(EncodeCliGoodInput, WritesTheFileQuietly) {
    const GoodInput& c = GetParam();
    WriteFile(dir_ / "out.wav", "an older file, not a recording");
    const RunResult r = Run("--echo echo.txt " + std::string(c.args), c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_GT(WavFrames(dir_ / "out.wav"), 0);
    EXPECT_EQ(ReadFile(dir_ / "echo.txt"), c.echo);
}

const GoodInput kGoodInputs[] = {
    {"BothOptionForms", "--mode=qpsk --freq 1500 --rate=8000 --inverted --output out.wav hi", "",
     "hi"},
    {"TextFromStdin", "-o out.wav", "line one\r\nline two", "line one\r\nline two"},
    {"DashReadsStdin", "- -o=out.wav", "73", "73"},
    {"DoubleDashEndsOptions", "-o out.wav -- '-5 dB'", "", "-5 dB"},
    {"EmptyText", "-o out.wav ''", "ignored", ""},
    {"SendCwHasNoEcho", "--mode cw -o out.wav 'cq test'", "", ""},
    {"LastOfRepeatedOptionCounts", "--mode cw --mode bpsk --freq 6000 --freq 1000 -o out.wav hi",
     "", "hi"},
    {"OptionNameAfterDoubleDashIsText", "-o out.wav -- --mode", "", "--mode"},
    // As the window sends typed text: UTF-8 as Windows-1252, other bytes as they are.
    {"Utf8AsWindows1252",
     "-o out.wav 'Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC'",
     "",
     "Gr\xFC\xDF"
     "e \x80"},
    {"Utf8OnStdinByteOrderMarkDropped", "-o out.wav", "\xEF\xBB\xBF\xC2\xA9 73", "\xA9 73"},
    {"NotUtf8ByteForByte", "-o out.wav",
     "Gr\xFC\xDF"
     "e \x80",
     "Gr\xFC\xDF"
     "e \x80"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncodeCliGoodInput, ::testing::ValuesIn(kGoodInputs),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EncodeCli, HelpDescribesOptionsAndLimits) {
    const RunResult r = Run("--mode cw -o out.wav --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    for (const char* word :
         {"Usage: vorka-encode", "-o", "--mode bpsk|qpsk|cw", "--freq", "--rate", "--inverted",
          "--echo", "0 to 4", "Cannot load ALPHABET.TXT file", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

struct AlphabetCase {
    const char* name;
    const char* contents; // alphabet.txt beside the program; null: none
    const char* mode;
    int status;
};

void PrintTo(const AlphabetCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeCliAlphabet : public EncodeCli, public ::testing::WithParamInterface<AlphabetCase> {};

// A copy of the program in a directory of its own, with an empty config
// directory, finds only the alphabet placed beside it. Varicode cannot be
// sent without one; Send CW does not need it.
TEST_P(EncodeCliAlphabet, PskRefusedWithoutAlphabetSendCwNot) {
    const AlphabetCase& c = GetParam();
    if (!c.contents && fs::exists(VORKA_INSTALLED_ALPHABET))
        GTEST_SKIP() << "an installed " << VORKA_INSTALLED_ALPHABET << " would be found";
    const fs::path program = vorka::test::CopyAlone(dir_, VORKA_ENCODE);
    if (c.contents) WriteFile(program.parent_path() / "alphabet.txt", c.contents);

    const RunResult r = Run(std::string("--mode ") + c.mode + " -o out.wav hello", "",
                            program.string(), vorka::test::ConfigEnv(dir_));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.status == 3) {
        EXPECT_EQ(r.err, "Cannot load ALPHABET.TXT file\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    } else {
        EXPECT_EQ(r.err, "");
        EXPECT_GT(WavFrames(dir_ / "out.wav"), 0);
    }
}

// 256 lines of the same code: a corrupt alphabet, refused.
std::string SameCodeEverywhere() {
    std::string s = "header\r\n";
    for (int c = 0; c < 256; ++c)
        s += "1011\r\n";
    return s;
}
const std::string kSameCode = SameCodeEverywhere();

const AlphabetCase kAlphabetCases[] = {
    {"MissingBpsk", nullptr, "bpsk", 3}, {"EveryLineTheSameCodeBpsk", kSameCode.c_str(), "bpsk", 3},
    {"EmptyQpsk", "", "qpsk", 3},        {"HeaderOnlyBpsk", "alphabet\n", "bpsk", 3},
    {"MissingSendCw", nullptr, "cw", 0},
};

// A good alphabet that has no code for "l": "hello" cannot be sent.
TEST_F(EncodeCli, TextTheAlphabetCannotCodeIsRefused) {
    const fs::path program = vorka::test::CopyAlone(dir_, VORKA_ENCODE);
    std::string alphabet = ReadFile(VORKA_ALPHABET_TXT);
    std::size_t line = 0; // the start of the line of character 'l'
    for (int n = 0; n < 'l' + 1; ++n)
        line = alphabet.find('\n', line) + 1;
    alphabet.erase(line, alphabet.find('\r', line) - line);
    WriteFile(program.parent_path() / "alphabet.txt", alphabet);
    const RunResult r =
        Run("--mode bpsk -o out.wav hello", "", program.string(), vorka::test::ConfigEnv(dir_));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("code 108 at byte 2"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    // The byte is counted in the text as given, before UTF-8 became codes.
    const RunResult utf8 = Run("--mode bpsk -o out.wav '\xC3\xBChello'", "", program.string(),
                               vorka::test::ConfigEnv(dir_));
    EXPECT_EQ(utf8.status, 2);
    EXPECT_NE(utf8.err.find("code 108 at byte 4"), std::string::npos) << utf8.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeCliAlphabet, ::testing::ValuesIn(kAlphabetCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- standard output, signals, recordings past 4 GiB ----

// -o - writes the samples the WAV file holds, raw, and vorka-decode reads
// them back from a pipe; no file named "-" appears.
TEST_F(EncodeCli, DashWritesRawSamplesForAPipe) {
    const RunResult wav = Run("--rate 8000 -o out.wav 'CQ de VORKA'");
    ASSERT_EQ(wav.status, 0) << wav.err;
    const RunResult raw = Run("--rate 8000 -o - 'CQ de VORKA'");
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.err, "");
    EXPECT_EQ(raw.out, SamplesAsRaw(dir_ / "out.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    WriteFile(dir_ / "pipe.sh", "'" + std::string(VORKA_ENCODE) +
                                    "' --mode qpsk --rate 8000 -o - 'CQ de VORKA' | '" +
                                    VORKA_DECODE + "' --mode qpsk --rate 8000 -\n");
    const RunResult piped = vorka::test::RunInDir(dir_, "/bin/sh", "pipe.sh", "/dev/null");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("CQ de VORKA"), std::string::npos) << piped.out;
    const RunResult help = Run("--help");
    EXPECT_NE(help.out.find("-o - "), std::string::npos);
    // Not onto a terminal (script gives the program one).
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give a terminal";
    const RunResult tty = vorka::test::RunInDir(
        dir_, "/usr/bin/script", "-qec \"'" + std::string(VORKA_ENCODE) + "' -o - hi\" /dev/null",
        "/dev/null");
    EXPECT_EQ(tty.status, 2);
    EXPECT_NE(tty.out.find("not for a terminal"), std::string::npos) << tty.out;
}

struct SignalCase {
    const char* name;
    int signal;
    std::size_t textBytes; // of a repeated sentence on standard input
    const char* header;    // how the file starts while it is written
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeCliSignal : public EncodeCli, public ::testing::WithParamInterface<SignalCase> {};

// The real program, stopped by a real signal while it writes: it ends with
// status 1 and one line, and the unfinished file is gone. A megabyte of text
// can make more than a WAV file holds: that file starts as RF64 would (a
// WAV header with room kept for the 64-bit sizes) before anything else is
// written.
TEST_P(EncodeCliSignal, RemovesTheUnfinishedFile) {
    const SignalCase& c = GetParam();
    std::string text;
    while (text.size() < c.textBytes)
        text += "the quick brown fox jumps over the lazy dog 0123. ";
    WriteFile(dir_ / "stdin.bin", text);
    const fs::path out = dir_ / "out.wav";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int in = ::open("stdin.bin", O_RDONLY);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(err, 2);
        ::execl(VORKA_ENCODE, VORKA_ENCODE, "-o", "out.wav", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string start;
    for (int i = 0; i < 6000; ++i) { // up to 60 s under the sanitizers
        std::error_code ec;
        if (fs::exists(out, ec) && fs::file_size(out, ec) > 200000) {
            start.resize(16);
            std::ifstream(out, std::ios::binary).read(start.data(), 16);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadFile(dir_ / "stderr.txt");
    ASSERT_EQ(start.size(), 16u) << "the file never grew; " << err;
    EXPECT_EQ(start.substr(0, 4), "RIFF");
    EXPECT_EQ(start.substr(8), c.header);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "vorka-encode: interrupted: the recording was not finished and is removed\n");
    EXPECT_FALSE(fs::exists(out));
}

const SignalCase kSignalCases[] = {
    {"Interrupt", SIGINT, 20000, "WAVEfmt "},
    {"Terminate", SIGTERM, 20000, "WAVEfmt "},
    {"HangUpPastFourGiB", SIGHUP, 1000000, "WAVEJUNK"},
};

INSTANTIATE_TEST_SUITE_P(Signals, EncodeCliSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Asked twice to stop, the program ends at once from the signal handler;
// the unfinished file still goes.
TEST_F(EncodeCli, StoppedTwiceTheUnfinishedFileStillGoes) {
    std::string text;
    while (text.size() < 20000)
        text += "the quick brown fox jumps over the lazy dog 0123. ";
    WriteFile(dir_ / "stdin.bin", text);
    const fs::path out = dir_ / "out.wav";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int in = ::open("stdin.bin", O_RDONLY);
        ::dup2(in, 0);
        ::execl(VORKA_ENCODE, VORKA_ENCODE, "-o", "out.wav", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool grown = false;
    for (int i = 0; i < 6000 && !grown; ++i) { // up to 60 s under the sanitizers
        std::error_code ec;
        grown = fs::exists(out, ec) && fs::file_size(out, ec) > 200000;
        if (!grown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(grown) << "the file never grew";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(out));
}

// Under a file-size limit the write fails instead of the limit's signal
// ending the program: one line, status 1, and the part written is removed.
TEST_F(EncodeCli, AFileSizeLimitEndsTheRunAndRemovesTheFile) {
    std::string text;
    while (text.size() < 2000)
        text += "the quick brown fox jumps over the lazy dog 0123. ";
    const std::string arg = text;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::execl(VORKA_ENCODE, VORKA_ENCODE, "-o", "out.wav", arg.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadFile(dir_ / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "vorka-encode: cannot write 'out.wav': File too large\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

// A plain WAV file refuses samples past its limit (here a small one) instead
// of wrapping its sizes; the container that can grow takes them, and the file
// reads back whole.
TEST(WavContainer, ChosenFromTheLongestOutputAndHeldToItsLimit) {
    EXPECT_EQ(vorka::ContainerFor(1000, 2000), vorka::SoundContainer::Wav);
    EXPECT_EQ(vorka::ContainerFor(1001, 2000), vorka::SoundContainer::WavOrRf64);
    EXPECT_EQ(vorka::ContainerFor(vorka::kWavDataLimit / 2), vorka::SoundContainer::Wav);
    EXPECT_EQ(vorka::ContainerFor(uint64_t{1} << 31), vorka::SoundContainer::WavOrRf64);

    std::string pattern = (fs::temp_directory_path() / "vorka-wav-limit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::vector<int16_t> samples(1001);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i * 37);
    for (const auto container : {vorka::SoundContainer::Wav, vorka::SoundContainer::WavOrRf64}) {
        const fs::path path = dir / "limit.wav";
        vorka::WavFileWriter writer(2000);
        std::string error;
        ASSERT_TRUE(writer.Open(path.string(), 8000, error, container)) << error;
        EXPECT_EQ(writer.Write(samples.data(), 1000, error), 1000u);
        EXPECT_EQ(error, "");
        const std::size_t last = writer.Write(samples.data() + 1000, 1, error);
        EXPECT_EQ(writer.Close(), "");
        if (container == vorka::SoundContainer::Wav) {
            EXPECT_EQ(last, 0u);
            EXPECT_NE(error.find("a WAV file can hold"), std::string::npos) << error;
            EXPECT_EQ(WavFrames(path), 1000);
        } else {
            EXPECT_EQ(last, 1u);
            EXPECT_EQ(error, "");
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr);
            std::vector<int16_t> back(1001);
            EXPECT_EQ(sf_read_short(file, back.data(), 1001), 1001);
            sf_close(file);
            EXPECT_EQ(back, samples);
        }
    }
    fs::remove_all(dir);
}

struct SizeCase {
    const char* mode;
    int modeCode;
    const char* rate;
    std::string text;
};

// The longest output the encoder reckons with before writing holds what it
// writes, and is near it, for the characters with the longest codes.
TEST_F(EncodeCli, TheReckonedLengthHoldsTheRecording) {
    vorka::HeadlessHost host;
    vorka::Station station(host);
    ASSERT_TRUE(station.varicode.LoadAlphabet(VORKA_ALPHABET_TXT));
    std::string longest;
    for (int c = 5; c < 256; ++c)
        if (std::bit_width(station.varicode.VaricodeEnc[static_cast<std::size_t>(c)]) >= 11)
            longest += static_cast<char>(c);
    ASSERT_FALSE(longest.empty());
    const SizeCase cases[] = {
        {"bpsk", vorka::ModeBpsk, "11025", longest},
        {"qpsk", vorka::ModeQpsk, "8000", longest + "e e e"},
        {"bpsk", vorka::ModeBpsk, "16000", ""},
        {"cw", vorka::ModeCw, "11025", "0000 ?,;: xyz"},
        {"cw", vorka::ModeCw, "750", "cq cq"},
    };
    for (const SizeCase& c : cases) {
        WriteFile(dir_ / "text.bin", c.text);
        const RunResult r = vorka::test::RunInDir(dir_, VORKA_ENCODE,
                                                  std::string("--mode ") + c.mode + " --rate " +
                                                      c.rate + " --freq 300 -o out.wav",
                                                  "'" + (dir_ / "text.bin").string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(station.ComputeRatePlan(std::atof(c.rate)));
        const uint64_t reckoned =
            vorka::cli::MaxTransmissionSamples(station.varicode, c.modeCode, c.text, station.plan);
        const auto frames = static_cast<uint64_t>(WavFrames(dir_ / "out.wav"));
        EXPECT_LE(frames, reckoned) << c.mode << " " << c.rate;
        EXPECT_LE(reckoned, frames + frames / 50 + 100 * 512) << c.mode << " " << c.rate;
    }
}

// --level scales every sample of the 0 dB output, rounded to the nearest,
// halves away from zero, as the window's transmit level does; 0 dB is the
// output unchanged. Out of range or not a number: refused.
TEST_F(EncodeCli, LevelScalesTheTransmission) {
    for (const char* mode : {"bpsk", "qpsk", "cw"}) {
        SCOPED_TRACE(mode);
        const std::string args = std::string("--mode ") + mode + " -o - 'cq test'";
        const RunResult full = Run(args);
        ASSERT_EQ(full.status, 0) << full.err;
        EXPECT_EQ(Run("--level 0 " + args).out, full.out);
        for (const double db : {-6.0, -40.0}) {
            const RunResult r = Run("--level " + std::to_string(db) + " " + args);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.out.size(), full.out.size());
            const double gain = std::pow(10.0, db / 20.0);
            std::size_t differ = 0;
            int peak = 0;
            for (std::size_t i = 0; i + 1 < full.out.size(); i += 2) {
                auto sample = [&](const std::string& raw) {
                    return static_cast<int16_t>(static_cast<uint8_t>(raw[i]) |
                                                static_cast<uint8_t>(raw[i + 1]) << 8);
                };
                const int16_t x = sample(full.out);
                peak = std::max(peak, std::abs(static_cast<int>(x)));
                if (sample(r.out) != static_cast<int16_t>(std::lround(x * gain))) ++differ;
            }
            EXPECT_EQ(differ, 0u) << db << " dB";
            EXPECT_GT(peak, 16000); // a real signal, not silence
        }
    }
    for (const char* level : {"3", "-40.5", "nan", "loud", ""}) {
        const RunResult r = Run(std::string("--level='") + level + "' -o out.wav hi");
        vorka::test::ExpectOneErrorLine(r, 2, "vorka-encode: ", "--level");
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
}

} // namespace
