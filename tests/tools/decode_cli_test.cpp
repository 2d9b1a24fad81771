// vorka-decode run as a user runs it: bad input gives one error line and a
// failing status; odd but valid input decodes without complaint.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/cli_run.h"
#include "tests/tools/error_line.h"

namespace fs = std::filesystem;

namespace {

using vorka::test::ReadFile;
using vorka::test::RunResult;
using vorka::test::WriteFile;

// The number of samples must be a multiple of the channel count, since the frame count is their
// quotient: 19200 samples in two channels make 9600 frames. A failed ASSERT here leaves only this
// helper, so SetUp goes on to its next step with the failure recorded.
void WriteSound(const fs::path& path, int format, int rate, int channels,
                const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    EXPECT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
    // Closing completes the header and flushes the data; SetUp reads the file back as bytes right
    // afterwards.
    sf_close(file);
}

class DecodeCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and it
        // holds the real directory name only after the call.
        std::string pattern = (fs::temp_directory_path() / "vorka-decode-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;

        // 11025 Hz 16-bit silence, and broken or unusual variants of it.
        WriteSound(dir_ / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1,
                   std::vector<float>(2000, 0.0f));
        const std::string wav = ReadFile(dir_ / "silence.wav");
        // 2000 mono samples of two bytes make 4000 bytes behind a 44-byte header. The cuts and
        // patches below use fixed offsets, so any other layout has to stop the setup here.
        ASSERT_EQ(wav.size(), 44u + 4000u);
        // Keeps 1001 of the 4000 data bytes the header still announces: 500 whole samples and half
        // of another.
        WriteFile(dir_ / "truncated.wav", wav.substr(0, 44 + 1001));
        // 20 bytes end just after the size field of the "fmt " chunk, before any of the format
        // itself.
        WriteFile(dir_ / "cut_header.wav", wav.substr(0, 20));
        std::string noChannels = wav;
        // Bytes 22 and 23 hold the channel count, low byte first.
        noChannels[22] = 0;
        noChannels[23] = 0;
        WriteFile(dir_ / "no_channels.wav", noChannels);
        // A valid recording whose name looks like an option, so it can be named only after "--".
        WriteFile(dir_ / "-dash.wav", wav);
        // Headers claiming rates no recording has (sample rate, then bytes a second).
        auto withRate = [&wav](uint32_t rate) {
            std::string w = wav;
            // Both fields are little-endian. A mono 16-bit frame is two bytes, hence twice the
            // rate: for 1 Hz, byte 24 becomes 1 and byte 28 becomes 2. The largest rate used,
            // 1000000000, doubles to 2000000000 and still fits in 32 bits.
            for (int i = 0; i < 4; ++i) {
                w[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xFFu);
                w[28 + i] = static_cast<char>(((2 * rate) >> (8 * i)) & 0xFFu);
            }
            return w;
        };
        WriteFile(dir_ / "rate1.wav", withRate(1));
        WriteFile(dir_ / "rate1g.wav", withRate(1000000000));
        WriteSound(dir_ / "silence16k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                   std::vector<float>(3000, 0.0f));
        // No samples at all: a complete header that announces an empty recording, unlike zero.wav,
        // which has no bytes.
        WriteSound(dir_ / "header_only.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, {});
        // 48 kHz needs the resampler; a tone in the second channel only.
        std::vector<float> stereo(2 * 9600, 0.0f);
        // Odd indexes are the second channel. The index grows by 2 a frame, so the phase advances
        // 0.26 radians a frame, which at 48000 Hz is a tone near 1986 Hz.
        for (std::size_t i = 1; i < stereo.size(); i += 2)
            stereo[i] = static_cast<float>(0.9 * std::sin(0.13 * static_cast<double>(i)));
        WriteSound(dir_ / "stereo48k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, stereo);

        WriteFile(dir_ / "text.wav", "This is a text file, not a recording.\n");
        WriteFile(dir_ / "zero.wav", "");
        // An odd length: as 16-bit samples, 500 of them and one byte left over.
        WriteFile(dir_ / "silence.raw", std::string(1001, '\0'));
        fs::create_directory(dir_ / "subdir");
    }

    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown; the result is
        // deliberately ignored.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the decoder in the test directory with a shell command line.
    RunResult Run(const std::string& args, const std::string& input = "/dev/null",
                  const std::string& program = VORKA_DECODE, const std::string& env = "") {
        // The arguments are shell text, so a name with spaces or special characters needs its own
        // quotes. A relative input name is looked up in the test directory.
        return vorka::test::RunInDir(dir_, program, args, input, env);
    }

    fs::path dir_;
};

struct BadInput {
    const char* name;
    const char* args;
    int status;
    const char* word; // the error line must say this
};

// googletest finds this overload by argument-dependent lookup and shows the command line in its
// messages instead of the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.args;
}

// The fixture is already a Test, so only the parameter interface is added. Each case gets a
// freshly built directory.
class DecodeCliBadInput : public DecodeCli, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DecodeCliBadInput, OneErrorLineNoOutputFailingStatus) {
    const BadInput& c = GetParam();
    const RunResult r = Run(c.args);
    vorka::test::ExpectOneErrorLine(r, c.status, "vorka-decode: ", c.word);
}

const BadInput kBadInputs[] = {
    {"MissingFile", "nosuch.wav", 1, "No such file"},
    {"Directory", "subdir", 1, "directory"},
    {"TextFile", "text.wav", 1, "as audio"},
    {"EmptyFile", "zero.wav", 1, "empty"},
    {"HeaderCutShort", "cut_header.wav", 1, "cut_header.wav"},
    {"NoChannels", "no_channels.wav", 1, "as audio"},
    {"UnknownOption", "--speed 3 silence.wav", 2, "unknown option"},
    {"UnknownShortOption", "silence.wav -q", 2, "unknown option"},
    {"FreqTrailingGarbage", "--freq 1000x silence.wav", 2, "--freq"},
    {"FreqNegative", "--freq=-5 silence.wav", 2, "--freq"},
    {"FreqZero", "--freq 0 silence.wav", 2, "--freq"},
    {"FreqNan", "--freq nan silence.wav", 2, "--freq"},
    {"FreqInfinite", "--freq=inf silence.wav", 2, "--freq"},
    {"FreqEmpty", "--freq= silence.wav", 2, "--freq"},
    {"FreqNotBelowHalfRate", "--freq 5512.5 silence.wav", 2, "half the sample rate"},
    {"FreqMissingValue", "silence.wav --freq", 2, "needs a value"},
    {"RateNotNumber", "--rate fast silence.wav", 2, "--rate"},
    {"RateChainCannotTake", "--rate 100 silence.wav", 2, "cannot run"},
    {"RateAfterResamplingTooHigh", "--rate 800000 stereo48k.wav", 2, "cannot run"},
    {"ModeUnknown", "--mode fsk silence.wav", 2, "--mode"},
    {"SquelchUnknown", "--squelch=maybe silence.wav", 2, "--squelch"},
    {"AfcUnknown", "--afc yes silence.wav", 2, "--afc"},
    {"LockGuardUnknown", "--lock-guard maybe silence.wav", 2, "--lock-guard"},
    {"LockGuardWithAll", "--all --lock-guard off silence.wav", 2, "--lock-guard does not go"},
    {"ReportFreqLive", "--report-freq --device file:silence.wav", 2, "goes with a recording"},
    {"FlagGivenValue", "--narrow=1 silence.wav", 2, "no value"},
    {"NoInput", "--mode qpsk", 2, "no input"},
    {"TwoInputs", "silence.wav truncated.wav", 2, "more than one"},
    {"StdinWithoutRate", "-", 2, "--rate"},
    // A rate that would be resampled into billions of samples, or from absurdly many.
    {"HeaderRateOneHz", "rate1.wav", 1, "cannot resample from 1 Hz"},
    {"HeaderRateAbsurd", "rate1g.wav", 1, "cannot resample from 1000000000 Hz"},
    {"RawRateOneHz", "--rate 1 -", 2, "cannot resample from 1 Hz"},
    // The parser's own cases: an unknown option with a value, a number where
    // a file belongs, and a repeated option (the last one counts).
    {"UnknownOptionGivenValue", "--speed=3 silence.wav", 2, "unknown option '--speed=3'"},
    {"NegativeNumberIsNoFile", "-5", 2, "unknown option '-5'"},
    {"LastOfRepeatedOptionCounts", "--freq 1000 --freq 9000 silence.wav", 2,
     "half the sample rate"},
    // A bad command line is status 2, a rig that will not answer 1.
    {"RigNotARig", "--all --rig foo silence.wav", 2, "--rig must be rigctld"},
    {"RigNone", "--all --rig none silence.wav", 2, "not 'none'"},
    {"RigSerialPort", "--all --rig COM1 silence.wav", 2, "--rig must be"},
    {"RigHamlibWithoutModel", "--all --rig hamlib: silence.wav", 2, "--rig must be"},
    {"RigNotListening", "--all --rig rigctld:127.0.0.1:1 silence.wav", 1, "cannot read the dial"},
    {"MaxFreqBelowMinFreq", "--all --min-freq 2000 --max-freq 500 silence.wav", 2,
     "--max-freq must be above --min-freq (2000 Hz)"},
    {"MaxFreqBelowTheDefaultMinFreq", "--all --max-freq 50 silence.wav", 2,
     "--max-freq must be above --min-freq (100 Hz when not given)"},
    // A waterfall that cannot be written: said once, in the system's words.
    {"WaterfallOnAFullDisk", "--all --waterfall /dev/full silence.wav", 1,
     "cannot write the waterfall: /dev/full: No space left on device"},
};

// The row name becomes part of the test name, so it must be unique in its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeCliBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

struct GoodInput {
    const char* name;
    const char* args;
    const char* input; // standard input, relative to the test directory
};

void PrintTo(const GoodInput& c, std::ostream* os) {
    *os << c.args << " <" << c.input;
}

class DecodeCliGoodInput : public DecodeCli, public ::testing::WithParamInterface<GoodInput> {};

// Silence keeps the squelch shut, so nothing may come out.
TEST_P(DecodeCliGoodInput, DecodesSilenceQuietly) {
    const GoodInput& c = GetParam();
    const RunResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

const GoodInput kGoodInputs[] = {
    {"OptionsAfterFileBothForms",
     "silence.wav --mode=qpsk --freq 1500 --squelch=auto --afc off --inverted --narrow",
     "/dev/null"},
    {"TruncatedWav", "truncated.wav", "/dev/null"},
    {"LockGuardOff", "--lock-guard off silence.wav", "/dev/null"},
    {"HeaderOnlyWavIsEmptyRecording", "header_only.wav", "/dev/null"},
    {"CalibratedRate", "--rate 11030.5 silence.wav", "/dev/null"},
    {"CalibrationPastPlanResamples", "--rate 16010 silence16k.wav", "/dev/null"},
    {"StereoFloat48kResampled", "stereo48k.wav", "/dev/null"},
    {"RawStdinOddByteCount", "--rate 8000 -", "silence.raw"},
    {"RawStdin48kResampled", "- --rate=48000", "silence.raw"},
    {"DoubleDashEndsOptions", "-- -dash.wav", "/dev/null"},
    {"LastOfRepeatedOptionCounts", "--freq 9000 --freq=1000 --afc off --afc on silence.wav",
     "/dev/null"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCliGoodInput, ::testing::ValuesIn(kGoodInputs),
                         [](const auto& test) { return std::string(test.param.name); });

// The frequency report: one line per whole second of input, then the end.
TEST_F(DecodeCli, ReportsTheFrequencyOnStandardError) {
    const RunResult r = Run("--report-freq --freq 1200 silence.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), 16u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 16), "end: 1200.00 Hz\n") << r.err;
    // Every line before the last says a whole second.
    std::size_t lines = 0;
    for (std::size_t at = 0, next; (next = r.err.find('\n', at)) != std::string::npos;
         at = next + 1, ++lines) {
        if (next + 1 < r.err.size()) {
            EXPECT_EQ(r.err.substr(at, next - at),
                      "at " + std::to_string(lines + 1) + " s: 1200.00 Hz");
        }
    }
}

// A waterfall cut short by a file-size limit is removed: one line, status 1.
TEST_F(DecodeCli, AWaterfallPastAFileSizeLimitIsRemoved) {
    std::vector<float> noise(5 * 11025);
    unsigned seed = 7;
    for (float& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    WriteSound(dir_ / "noise.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, noise);
    const RunResult whole = Run("--all --waterfall whole.png noise.wav");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(fs::file_size(dir_ / "whole.png"), 8192u);
    // The shell's limit is in blocks of 512 bytes.
    const RunResult r =
        vorka::test::RunInDir(dir_, "/bin/sh",
                              "-c \"ulimit -f 8; exec '" + std::string(VORKA_DECODE) +
                                  "' --all --waterfall w.png noise.wav\"",
                              "/dev/null");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "vorka-decode: cannot write the waterfall: w.png: File too large\n");
    EXPECT_FALSE(fs::exists(dir_ / "w.png"));
    // Records that cannot be written end the run before the picture is drawn:
    // the file made for it goes too.
    const RunResult full = vorka::test::RunInDir(
        dir_, "/bin/sh",
        "-c \"'" + std::string(VORKA_DECODE) + "' --all --mode qpsk --waterfall w.png '" +
            VORKA_SOURCE_DIR "/tests/data/qpsk-noisy.wav' >/dev/full\"",
        "/dev/null");
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("cannot write the records"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(dir_ / "w.png"));
}

// While the input is decoded the picture's path is only checked, not kept
// open as an empty file: a run stopped then leaves nothing, and a picture
// already there stays as it was.
TEST_F(DecodeCli, NoEmptyWaterfallWhileDecoding) {
    // True once the process catches SIGINT: a signal sent before would find
    // the default action (or one ignored by whoever started the test).
    auto catchesSigint = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1u) != 0;
        return false;
    };
    for (const bool older : {false, true}) {
        const fs::path png = dir_ / "w.png";
        if (older) WriteFile(png, "an older picture");
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(feed[0], STDIN_FILENO);
            ::close(feed[0]);
            ::close(feed[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(VORKA_DECODE, VORKA_DECODE, "--all", "--rate", "11025", "--waterfall",
                    png.c_str(), "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(feed[0]);
        const std::string silence(22050, '\0');
        ASSERT_EQ(::write(feed[1], silence.data(), silence.size()),
                  static_cast<ssize_t>(silence.size()));
        const std::string want = older ? "an older picture" : "none";
        auto now = [&] { return fs::exists(png) ? ReadFile(png) : std::string("none"); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!catchesSigint(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // decoding, waiting for more
        EXPECT_EQ(now(), want) << "while decoding";
        ::kill(pid, SIGINT);
        // The input's end as well, so that a decoder deaf to the signal
        // finishes (and fails below) rather than waits for ever.
        ::close(feed[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Stopped by the signal: what was decoded is drawn, as a whole picture.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
        const std::string after = now();
        EXPECT_EQ(after.substr(0, 4), "\x89PNG") << "after SIGINT";
        EXPECT_NE(after.find("IEND"), std::string::npos) << "after SIGINT";
        fs::remove(png);
    }
}

TEST_F(DecodeCli, HelpDescribesOptionsAndAlphabetFailure) {
    const RunResult r = Run("silence.wav --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* word :
         {"Usage: vorka-decode", "--mode", "--freq", "--rate", "--squelch", "--afc", "--inverted",
          "--narrow", "--lock-guard", "--report-freq", "Cannot load ALPHABET.TXT file"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

// Help, wherever it is asked for, unless an error comes before it.
TEST_F(DecodeCli, HelpFormsAndAnErrorBeforeThem) {
    // The second form puts an unknown option after --help; it must not turn the help into an
    // error.
    for (const char* args : {"-h", "--help --bogus", "--mode qpsk silence.wav -h"}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.err, "") << args;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // output begins with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: vorka-decode", 0), 0u) << args;
    }
    // The same two options the other way round: the error comes first and wins, and no help is
    // printed.
    const RunResult r = Run("--bogus --help");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorka-decode: unknown option '--bogus' (try --help)\n");
}

// When present is false, no file is written and contents is not used.
struct AlphabetCase {
    const char* name;
    bool present;         // an alphabet.txt beside the program
    const char* contents; // ... holding this
};

void PrintTo(const AlphabetCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeCliAlphabet : public DecodeCli, public ::testing::WithParamInterface<AlphabetCase> {};

// A copy of the program in a directory of its own, with an empty config
// directory, finds only the alphabet placed beside it.
TEST_P(DecodeCliAlphabet, ReportsAndStillDecodesWithFailingStatus) {
    const AlphabetCase& c = GetParam();
    // An installed alphabet would spoil only the case that expects none to be found, so the others
    // still run.
    if (!c.present && fs::exists(VORKA_INSTALLED_ALPHABET))
        GTEST_SKIP() << "an installed " << VORKA_INSTALLED_ALPHABET << " would be found";
    // The copy has to exist first, because its path decides where the alphabet is written.
    const fs::path program = vorka::test::CopyAlone(dir_, VORKA_DECODE);
    if (c.present) WriteFile(program.parent_path() / "alphabet.txt", c.contents);

    const RunResult r =
        Run("silence.wav", "/dev/null", program.string(), vorka::test::ConfigEnv(dir_));
    // 3 is distinct from the 1 and 2 of the bad inputs. The recording is silence, so standard
    // output stays empty here too.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Cannot load ALPHABET.TXT file\n");
    EXPECT_EQ(r.out, "");
}

const AlphabetCase kAlphabetCases[] = {
    {"Missing", false, ""},
    {"Empty", true, ""},
    {"HeaderOnly", true, "alphabet\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCliAlphabet, ::testing::ValuesIn(kAlphabetCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
