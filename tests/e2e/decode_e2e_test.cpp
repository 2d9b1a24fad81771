// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: reference recordings through the vorka-decode binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode_run.h"
#include "psk_signal.h"

namespace {

using vorka::e2e::GenerateAndDecode;
using vorka::e2e::ReceiveLog;
using vorka::testsignal::CleanSignal;
using vorka::testsignal::Mode;
using vorka::testsignal::SignalOptions;

const vorka::testsignal::Alphabet& StandardAlphabet() {
    static const auto alphabet = vorka::testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

// Letters of both cases, digits, punctuation and a line break.
constexpr const char* kCleanText =
    "Vorka end-to-end check 1: The quick brown fox jumps over the lazy dog. "
    "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! 0123456789 (a+b)*c=d; x<y>z? "
    "@#$%&/\\_~{|}[]'\",\r\n73 de test, ok?";

std::vector<std::string> DecoderArgs(Mode mode, bool inverted, double freq) {
    std::vector<std::string> args = {"--mode", mode == Mode::Bpsk ? "bpsk" : "qpsk", "--freq",
                                     std::to_string(freq)};
    if (inverted) args.push_back("--inverted");
    return args;
}

struct CleanCase {
    const char* name;
    Mode mode;
    bool inverted;
    double sentHz;    // carrier of the recording
    double decoderHz; // what the decoder is told
    int rate;
    double ppm;
};
void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(EndToEndClean, DecodesExactly) {
    const CleanCase& c = GetParam();
    const SignalOptions o = CleanSignal(c.mode, c.inverted, c.sentHz, c.rate, c.ppm);
    vorka::e2e::TempDir dir;
    const auto r =
        GenerateAndDecode(VORKA_DECODE, StandardAlphabet(), kCleanText, o,
                          DecoderArgs(c.mode, c.inverted, c.decoderHz), dir.path(), c.name);
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output, ReceiveLog(kCleanText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndClean,
    ::testing::Values(
        CleanCase{"bpsk", Mode::Bpsk, false, 1000, 1000, 11025, 0},
        CleanCase{"qpsk", Mode::Qpsk, false, 1000, 1000, 11025, 0},
        CleanCase{"qpsk_inverted", Mode::Qpsk, true, 1000, 1000, 11025, 0},
        CleanCase{"bpsk_1500hz", Mode::Bpsk, false, 1500, 1500, 11025, 0},
        // The AFC has to pull in a carrier off the receive frequency. An offset
        // of df turns the phase by df / 31.25 turns a symbol; folding out the
        // modulation (doubling for BPSK, quadrupling for QPSK) leaves it
        // unambiguous only below 31.25 / 4 = 7.8 Hz for BPSK and 31.25 / 8 =
        // 3.9 Hz for QPSK, so QPSK is tried at 3.5 Hz.
        CleanCase{"bpsk_4hz_above", Mode::Bpsk, false, 1004, 1000, 11025, 0},
        CleanCase{"bpsk_4hz_below", Mode::Bpsk, false, 996, 1000, 11025, 0},
        CleanCase{"qpsk_3_5hz_above", Mode::Qpsk, false, 1003.5, 1000, 11025, 0},
        CleanCase{"qpsk_3_5hz_below", Mode::Qpsk, false, 996.5, 1000, 11025, 0},
        // A sound card 500 ppm fast or slow: symbol timing drifts by one
        // sample every 2000 and the carrier appears 0.5 Hz off.
        CleanCase{"bpsk_card_500ppm_fast", Mode::Bpsk, false, 1000, 1000, 11025, 500},
        CleanCase{"bpsk_card_500ppm_slow", Mode::Bpsk, false, 1000, 1000, 11025, -500},
        CleanCase{"qpsk_card_500ppm_fast", Mode::Qpsk, false, 1000, 1000, 11025, 500},
        CleanCase{"qpsk_card_500ppm_slow", Mode::Qpsk, false, 1000, 1000, 11025, -500},
        // Above the chain's rates: the decoder resamples.
        CleanCase{"bpsk_48khz", Mode::Bpsk, false, 1000, 1000, 48000, 0},
        CleanCase{"qpsk_48khz", Mode::Qpsk, false, 1000, 1000, 48000, 0}),
    [](const auto& p) { return std::string(p.param.name); });

struct NoisyCase {
    const char* name;
    Mode mode;
    double snrDb;
    double maxCer;
};
void PrintTo(const NoisyCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndNoise : public ::testing::TestWithParam<NoisyCase> {};

// Character error rate over three paragraphs (about 690 characters), each its
// own recording with its own noise.
TEST_P(EndToEndNoise, CharacterErrorRateWithinBound) {
    const NoisyCase& c = GetParam();
    vorka::e2e::TempDir dir;
    std::size_t errors = 0;
    std::size_t sent = 0;
    const auto& texts = vorka::e2e::ErrorRateTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SignalOptions o;
        o.mode = c.mode;
        o.snrDb = c.snrDb;
        o.seed = 1000 + i;
        const auto r =
            GenerateAndDecode(VORKA_DECODE, StandardAlphabet(), texts[i], o,
                              DecoderArgs(c.mode, false, 1000), dir.path(), std::to_string(i));
        ASSERT_EQ(r.exitStatus, 0);
        const std::string want = ReceiveLog(texts[i]);
        const std::size_t e = vorka::e2e::Levenshtein(r.output, want);
        if (e) std::printf("paragraph %zu: %zu errors, got \"%s\"\n", i, e, r.output.c_str());
        errors += e;
        sent += want.size();
    }
    const double cer = static_cast<double>(errors) / static_cast<double>(sent);
    std::printf("%s: %zu errors in %zu characters, CER %.4f\n", c.name, errors, sent, cer);
    RecordProperty("cer", std::to_string(cer));
    EXPECT_LE(cer, c.maxCer);
}

// SNR is in 2500 Hz, so Eb/N0 = SNR + 10 log10(2500 / 31.25) = SNR + 19.0 dB;
// -8 dB is Eb/N0 = 11 dB (one data bit per symbol in both modes).
// BPSK: differential detection has BER = exp(-Eb/N0) / 2, about 1e-6 at 11 dB.
// Even 4 dB of implementation loss (filtering, timing and carrier tracking)
// leaves BER near 1e-3, and a character is about 9 bits with its gap, so
// fewer than 1 % of characters are hit; 2 % leaves room for a slip at lock-up
// without hiding a broken chain (which gives tens of percent).
// QPSK: each coded bit gets half the symbol energy, 8 dB. Differential QPSK
// at 8 dB per bit has a raw BER of about 4e-3; with free distance 7 the K=5
// rate-1/2 code fails only when 4 of 7 coded bits go wrong, so even at a raw
// BER of 3e-2 (several dB of loss) the decoded BER stays near 1e-4 and the
// same 2 % bound holds with a wide margin.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEndNoise,
                         ::testing::Values(NoisyCase{"bpsk_minus8db", Mode::Bpsk, -8.0, 0.02},
                                           NoisyCase{"qpsk_minus8db", Mode::Qpsk, -8.0, 0.02}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
