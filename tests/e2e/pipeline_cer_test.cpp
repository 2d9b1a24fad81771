// SPDX-License-Identifier: GPL-3.0-or-later
// The three tools as a test bench: vorka-encode renders a text, vorka-channel
// adds noise at -8 dB in 2500 Hz (and, in one case, a frequency offset, drift
// and clock error) and vorka-decode reads it back from standard input. The
// character error rate must stay at or below 2%.
//
// Why 2%: at 31.25 baud, -8 dB in 2500 Hz is Eb/N0 = -8 + 10 log10(2500 /
// 31.25) = 11.0 dB. Ideal differential BPSK at 11 dB has a bit error rate of
// 0.5 exp(-12.6) = 2e-6, far below one error in these texts; the receive
// chain measures about 3e-4 here and reaches 2% near -11 dB (bench/README.md).
// So the test passes with about 3 dB to spare and fails when the chain, or the
// channel's noise level, loses that much.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "decode_run.h"

namespace fs = std::filesystem;

namespace {

using vorka::e2e::Levenshtein;
using vorka::e2e::ReceiveLog;
using vorka::e2e::TempDir;

constexpr double kMaxCer = 0.02;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error-rate paragraphs as one text of about 690 characters.
std::string Text() {
    std::string text;
    for (const std::string& paragraph : vorka::e2e::ErrorRateTexts())
        text += (text.empty() ? "" : " ") + paragraph;
    return text;
}

std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs a bash pipeline in dir; true when every stage exited 0. The stages'
// statuses are in the message otherwise.
bool RunPipeline(const fs::path& dir, const std::string& pipeline, std::string& statuses) {
    const fs::path script = dir / "pipeline.sh";
    std::ofstream(script) << "cd " << Quote(dir) << " || exit 1\n"
                          << pipeline << "\n"
                          << "echo \"${PIPESTATUS[*]}\" > statuses.txt\n";
    const int raw = std::system(("bash " + Quote(script)).c_str());
    statuses = ReadFile(dir / "statuses.txt");
    if (raw != 0 || statuses.empty()) return false;
    for (const char c : statuses)
        if (c != '0' && c != ' ' && c != '\n') return false;
    return true;
}

// Whether vorka-encode -o - writes raw samples to standard output (and not a
// file named "-").
bool EncoderWritesToStdout(const fs::path& dir) {
    const fs::path probe = dir / "probe";
    fs::create_directory(probe);
    const std::string command = "cd " + Quote(probe) + " && " + Quote(VORKA_ENCODE) +
                                " -o - ok > out.raw 2>/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    return raw == 0 && !fs::exists(probe / "-") && fs::file_size(probe / "out.raw") > 0;
}

struct PipelineCase {
    const char* name;
    const char* channel; // vorka-channel's impairments
    bool throughStdout;  // vorka-encode -o - rather than a WAV file
};
void PrintTo(const PipelineCase& c, std::ostream* os) {
    *os << c.name;
}

class PipelineCer : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(PipelineCer, AtMost2PercentAtMinus8dB) {
    const PipelineCase& c = GetParam();
    const TempDir dir;
    if (c.throughStdout && !EncoderWritesToStdout(dir.path()))
        GTEST_SKIP() << "vorka-encode -o - does not write raw samples to standard output here";

    const std::string text = Text();
    std::ofstream(dir.path() / "text.txt", std::ios::binary) << text;
    const std::string want = ReceiveLog(text);

    std::size_t errors = 0;
    std::size_t sent = 0;
    // Three noise seeds, about 2000 characters in all.
    for (const int seed : {1, 2, 3}) {
        const std::string channel = Quote(VORKA_CHANNEL) + " " + c.channel + " --rate 11025" +
                                    " --seed " + std::to_string(seed);
        const std::string decode = Quote(VORKA_DECODE) + " --rate 11025 - > rx.txt";
        std::string pipeline;
        if (c.throughStdout) {
            pipeline = Quote(VORKA_ENCODE) + " -o - < text.txt | " + channel + " | " + decode;
        } else {
            pipeline =
                Quote(VORKA_ENCODE) + " -o tx.wav < text.txt && " + channel + " tx.wav | " + decode;
        }
        std::string statuses;
        ASSERT_TRUE(RunPipeline(dir.path(), pipeline, statuses))
            << pipeline << "\nexit statuses: " << statuses;
        const std::string got = ReadFile(dir.path() / "rx.txt");
        const std::size_t e = Levenshtein(got, want);
        std::printf("seed %d: %zu errors in %zu characters\n", seed, e, want.size());
        if (e) std::printf("%s\n", got.c_str());
        errors += e;
        sent += want.size();
    }
    const double cer = static_cast<double>(errors) / static_cast<double>(sent);
    std::printf("character error rate %.4f (%zu of %zu)\n", cer, errors, sent);
    EXPECT_LE(cer, kMaxCer);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PipelineCer,
    ::testing::Values(PipelineCase{"ThroughWavFile", "--snr -8", false},
                      PipelineCase{"OffsetDriftClockThroughWavFile",
                                   "--snr -8 --offset 2.5 --drift 0.01 --ppm 200", false},
                      PipelineCase{"ThroughStdout", "--snr -8", true}),
    [](const ::testing::TestParamInfo<PipelineCase>& param) {
        return std::string(param.param.name);
    });

// HF fading through vorka-channel --fading, fixed seeds: the enhanced
// receiver beside the receive chain on the same recordings. A receiver that
// shut its squelch through the fades, or read coherently after a phase the
// loop could not follow, made 5 to 28 times the chain's errors. Where the
// enhanced receiver is about level with the chain (moderate fading, the
// spread between seeds larger than the difference), it is held to the
// chain's errors plus a quarter and five characters; where it reads better
// (QPSK on poor fading, squelch off), to no more than the chain's.
struct FadingCase {
    const char* name;
    const char* mode;
    const char* channel;
    const char* squelch;
    bool level; // held to the chain's figure with the margin above
};
void PrintTo(const FadingCase& c, std::ostream* os) {
    *os << c.name;
}

class PipelineFading : public ::testing::TestWithParam<FadingCase> {};

TEST_P(PipelineFading, EnhancedBesideTheChain) {
    const FadingCase& c = GetParam();
    const TempDir dir;
    const std::string text = Text();
    std::ofstream(dir.path() / "text.txt", std::ios::binary) << text;
    const std::string want = ReceiveLog(text);
    std::size_t chain = 0;
    std::size_t enhanced = 0;
    for (const int seed : {1, 2}) {
        const std::string pipeline =
            Quote(VORKA_ENCODE) + " --mode " + c.mode + " -o tx.wav < text.txt && " +
            Quote(VORKA_CHANNEL) + " " + c.channel + " --seed " + std::to_string(seed) +
            " tx.wav > rx.raw && for r in seed enhanced; do " + Quote(VORKA_DECODE) +
            " --rate 11025 --mode " + c.mode + " --squelch " + c.squelch +
            " --receiver $r - < rx.raw > rx-$r.txt; done";
        std::string statuses;
        ASSERT_TRUE(RunPipeline(dir.path(), pipeline, statuses))
            << pipeline << "\nexit statuses: " << statuses;
        const std::size_t ec = Levenshtein(ReadFile(dir.path() / "rx-seed.txt"), want);
        const std::size_t ee = Levenshtein(ReadFile(dir.path() / "rx-enhanced.txt"), want);
        std::printf("seed %d: chain %zu, enhanced %zu errors in %zu characters\n", seed, ec, ee,
                    want.size());
        chain += ec;
        enhanced += ee;
    }
    if (c.level)
        EXPECT_LE(enhanced, chain + chain / 4 + 5);
    else
        EXPECT_LE(enhanced, chain);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PipelineFading,
    ::testing::Values(
        FadingCase{"BpskModerate3dB", "bpsk", "--fading moderate --snr 3", "auto", true},
        FadingCase{"BpskPoor0dB", "bpsk", "--fading poor --snr 0", "auto", true},
        FadingCase{"QpskModerate3dB", "qpsk", "--fading moderate --snr 3", "auto", true},
        FadingCase{"QpskPoor0dBSquelchOff", "qpsk", "--fading poor --snr 0", "off", false}),
    [](const ::testing::TestParamInfo<FadingCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
