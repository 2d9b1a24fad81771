// SPDX-License-Identifier: GPL-3.0-or-later
// End to end through both tools: vorka-encode renders a transmission into a
// WAV file and vorka-decode reads the text back out of it.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "decode_run.h"
#include "psk_signal.h"

namespace fs = std::filesystem;

namespace {

using vorka::e2e::ReceiveLog;
using vorka::e2e::RunProgram;
using vorka::e2e::TempDir;

// The transmission's fixed parts, in symbols: preamble, postamble, silent
// tail and the end-marked block.
constexpr std::size_t kPreamble = 37;
constexpr std::size_t kPostamble = 37;
constexpr std::size_t kTail = 9;
constexpr std::size_t kEndBlock = 1;
constexpr double kBaud = 31.25;

const vorka::testsignal::Alphabet& StandardAlphabet() {
    static const auto alphabet = vorka::testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;
};

Wav ReadWav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Wav w;
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return w;
    }
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    w.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_read_short(file, w.samples.data(), static_cast<sf_count_t>(w.samples.size())),
              static_cast<sf_count_t>(w.samples.size()));
    sf_close(file);
    return w;
}

// Every code the transmit queue takes as a character, then plain text.
std::string EveryCharacter() {
    std::string text;
    for (int c = 5; c <= 255; ++c)
        text += static_cast<char>(c);
    return text + " The quick brown fox jumps over the lazy dog.\r\n73 de test";
}

struct LoopbackCase {
    const char* name;
    std::vector<std::string> modeArgs;  // given to both tools
    std::vector<std::string> otherArgs; // a decoder set-up that must not read it
    bool textAsArgument;                // else through standard input
};
void PrintTo(const LoopbackCase& c, std::ostream* os) {
    *os << c.name;
}

class Loopback : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(Loopback, DecodesEveryCharacterAndEchoesTheText) {
    const LoopbackCase& c = GetParam();
    const std::string text = EveryCharacter();
    TempDir dir;
    const fs::path wav = dir.path() / "out.wav";
    const fs::path echo = dir.path() / "echo.bin";
    const fs::path input = dir.path() / "text.bin";
    WriteFile(input, text);

    std::vector<std::string> args = c.modeArgs;
    args.insert(args.end(), {"-o", wav.string(), "--echo", echo.string()});
    if (c.textAsArgument) args.push_back(text);
    const auto encoded = RunProgram(VORKA_ENCODE, args, c.textAsArgument ? fs::path() : input);
    ASSERT_EQ(encoded.exitStatus, 0);
    EXPECT_EQ(encoded.output, "");
    EXPECT_EQ(ReadFile(echo), text);

    std::vector<std::string> decodeArgs = c.modeArgs;
    decodeArgs.push_back(wav.string());
    const auto decoded = RunProgram(VORKA_DECODE, decodeArgs);
    ASSERT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.output, ReceiveLog(text));

    // The mode options reached the signal: decoded any other way it is not the text.
    std::vector<std::string> otherArgs = c.otherArgs;
    otherArgs.push_back(wav.string());
    const auto other = RunProgram(VORKA_DECODE, otherArgs);
    ASSERT_EQ(other.exitStatus, 0);
    EXPECT_NE(other.output, ReceiveLog(text));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Loopback,
    ::testing::Values(
        LoopbackCase{"bpsk", {"--mode", "bpsk"}, {"--mode", "qpsk"}, false},
        LoopbackCase{"qpsk", {"--mode", "qpsk"}, {"--mode", "qpsk", "--inverted"}, false},
        LoopbackCase{"qpsk_inverted", {"--mode=qpsk", "--inverted"}, {"--mode", "qpsk"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

struct RateCase {
    const char* name;
    const char* mode;
    const char* rate; // --rate, the calibrated card rate
    int fileRate;     // the card's nominal rate from the rate plan
    std::string_view text;
};
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeLength : public ::testing::TestWithParam<RateCase> {};

// Each symbol lasts rate / 31.25 samples of the calibrated rate, whatever the
// file's nominal rate says; the calibration read back decodes the text.
TEST_P(EncodeLength, NominalRateAndOneSymbolPerVaricodeBit) {
    const RateCase& c = GetParam();
    TempDir dir;
    const fs::path wav = dir.path() / "out.wav";
    const auto encoded = RunProgram(VORKA_ENCODE, {"--mode", c.mode, "--rate", c.rate, "-o",
                                                   wav.string(), std::string(c.text)});
    ASSERT_EQ(encoded.exitStatus, 0);

    const Wav w = ReadWav(wav);
    EXPECT_EQ(w.rate, c.fileRate);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const std::size_t symbols = kPreamble +
                                vorka::testsignal::TextBits(StandardAlphabet(), c.text).size() +
                                kPostamble + kTail + kEndBlock;
    const double samplesPerSymbol = std::strtod(c.rate, nullptr) / kBaud;
    EXPECT_NEAR(static_cast<double>(w.samples.size()),
                static_cast<double>(symbols) * samplesPerSymbol, 2.0);

    // The tail after the carrier's ramp down and the end block are silence.
    const auto silent = static_cast<std::size_t>((kTail - 1 + kEndBlock) * samplesPerSymbol) - 2;
    ASSERT_GT(w.samples.size(), silent);
    for (std::size_t i = w.samples.size() - silent; i < w.samples.size(); ++i)
        ASSERT_EQ(w.samples[i], 0) << "sample " << i << " of " << w.samples.size();

    const auto decoded =
        RunProgram(VORKA_DECODE, {"--mode", c.mode, "--rate", c.rate, wav.string()});
    ASSERT_EQ(decoded.exitStatus, 0);
    EXPECT_EQ(decoded.output, ReceiveLog(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EncodeLength,
    ::testing::Values(RateCase{"bpsk_11025", "bpsk", "11025", 11025, "Vorka 73"},
                      RateCase{"bpsk_empty_text", "bpsk", "11025", 11025, ""},
                      RateCase{"bpsk_11025_4", "bpsk", "11025.4", 11025, "Vorka 73"},
                      RateCase{"qpsk_8000", "qpsk", "8000", 8000, "Vorka 73"},
                      RateCase{"bpsk_7990_asks_8000", "bpsk", "7990", 8000, "Vorka 73"},
                      RateCase{"qpsk_11300_asks_11500", "qpsk", "11300", 11500, "Vorka 73"},
                      RateCase{"bpsk_16000", "bpsk", "16000", 16000, "Vorka 73"}),
    [](const auto& p) { return std::string(p.param.name); });

// Send CW keys the carrier on and off in whole symbols. Between the half-way
// points of the raised-cosine ramps a run of N keyed (or silent) symbols
// lasts N symbols; the first and last silences also hold half a ramp.
TEST(EncodeCw, KeyingFollowsTheMorseOfTheText) {
    TempDir dir;
    const fs::path wav = dir.path() / "cw.wav";
    // Lower case goes out as upper case.
    const auto encoded =
        RunProgram(VORKA_ENCODE, {"--mode", "cw", "-o", wav.string(), "CQ de TEST"});
    ASSERT_EQ(encoded.exitStatus, 0);
    const Wav w = ReadWav(wav);
    ASSERT_EQ(w.rate, 11025);
    const double samplesPerSymbol = 11025.0 / kBaud;

    // Expected runs in symbols, from the Morse of "CQ DE TEST": dot 2 on,
    // dash 6 on, 2 off after each element, 4 more at the end of a character
    // and 4 for a space. 9 silent symbols key the transmitter up; the tail is
    // 9 silent symbols and the end block.
    const std::vector<std::string> words[] = {
        {"-.-.", "--.-"}, {"-..", "."}, {"-", ".", "...", "-"}};
    std::vector<double> want = {kTail + 0.5};
    for (const auto& word : words) {
        if (want.size() > 1) want.back() += 4; // the space
        for (const std::string& letter : word) {
            for (const char element : letter) {
                want.push_back(element == '-' ? 6.0 : 2.0);
                want.push_back(2.0);
            }
            want.back() += 4;
        }
    }
    want.back() += static_cast<double>(kTail + kEndBlock) - 0.5;

    // Envelope: the largest magnitude within a carrier period around each sample.
    const std::size_t half = 6; // 1000 Hz at 11025 Hz: 11 samples a period
    std::vector<int> envelope(w.samples.size());
    int peak = 0;
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(w.samples.size(), i + half + 1);
        for (std::size_t j = from; j < to; ++j)
            envelope[i] = std::max(envelope[i], std::abs(static_cast<int>(w.samples[j])));
        peak = std::max(peak, envelope[i]);
    }
    ASSERT_GT(peak, 8000);
    std::vector<double> runs;
    bool on = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= envelope.size(); ++i) {
        const bool now = i < envelope.size() && 2 * envelope[i] > peak;
        if (i == envelope.size() || now != on) {
            runs.push_back(static_cast<double>(i - start) / samplesPerSymbol);
            start = i;
            on = now;
        }
    }
    ASSERT_EQ(runs.size(), want.size()) << ::testing::PrintToString(runs);
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_NEAR(runs[i], want[i], 0.1) << "run " << i << (i % 2 ? " (keyed)" : " (silent)");
}

} // namespace
