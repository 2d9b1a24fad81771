// vorka-encode run as a user runs it: bad input gives one error line, a
// failing status and no file; valid input of every form writes a WAV file.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/tools/cli_run.h"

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
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind("vorka-encode: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.word), std::string::npos) << r.err;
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
    for (int c = 0; c < 256; ++c) s += "1011\r\n";
    return s;
}
const std::string kSameCode = SameCodeEverywhere();

const AlphabetCase kAlphabetCases[] = {
    {"MissingBpsk", nullptr, "bpsk", 3},
    {"EveryLineTheSameCodeBpsk", kSameCode.c_str(), "bpsk", 3},
    {"EmptyQpsk", "", "qpsk", 3},
    {"HeaderOnlyBpsk", "alphabet\n", "bpsk", 3},
    {"MissingSendCw", nullptr, "cw", 0},
};

// A good alphabet that has no code for "l": "hello" cannot be sent.
TEST_F(EncodeCli, TextTheAlphabetCannotCodeIsRefused) {
    const fs::path program = vorka::test::CopyAlone(dir_, VORKA_ENCODE);
    std::string alphabet = ReadFile(VORKA_ALPHABET_TXT);
    std::size_t line = 0; // the start of the line of character 'l'
    for (int n = 0; n < 'l' + 1; ++n) line = alphabet.find('\n', line) + 1;
    alphabet.erase(line, alphabet.find('\r', line) - line);
    WriteFile(program.parent_path() / "alphabet.txt", alphabet);
    const RunResult r = Run("--mode bpsk -o out.wav hello", "", program.string(),
                            vorka::test::ConfigEnv(dir_));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("code 108 at byte 2"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeCliAlphabet, ::testing::ValuesIn(kAlphabetCases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
