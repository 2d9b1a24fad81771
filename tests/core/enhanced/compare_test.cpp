// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver beside the receive chain (vorka-decode) on the same
// recordings: BPSK never worse at -10 dB and within 2% at -11 dB; QPSK within
// 2% at -10.5 dB. (QPSK is not held to the chain: the chain's errors come as
// whole recordings lost, and where it does not lose one it reads the text
// with next to no errors, while the enhanced receiver still loses the first
// character or two now and then while it locks; on a short set the chain
// can come out ahead.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_run.h"
#include "enhanced_run.h"

namespace vorka::enhanced {
namespace {

using testsignal::Mode;

struct Counts {
    std::size_t chain = 0;
    std::size_t enhanced = 0;
    std::size_t sent = 0;
};

// passes: the three paragraphs that many times, each with its own noise.
Counts Compare(Mode mode, double snrDb, int passes = 1) {
    const e2e::TempDir dir;
    Counts c;
    const auto& texts = test::QsoTexts();
    for (std::size_t k = 0; k < passes * texts.size(); ++k) {
        const std::size_t i = k % texts.size();
        test::Channel ch;
        ch.mode = mode;
        ch.snrDb = snrDb;
        ch.sampleRate = 11025;
        ch.seed = 6000 + 100 * (k / texts.size()) + i;
        testsignal::SignalOptions o;
        o.mode = mode;
        o.sampleRate = ch.sampleRate;
        o.snrDb = snrDb;
        o.seed = ch.seed;
        const auto r = e2e::GenerateAndDecode(VORKA_DECODE, test::GeneratorAlphabet(), texts[i], o,
                                              {"--mode", mode == Mode::Bpsk ? "bpsk" : "qpsk"},
                                              dir.path(), "compare");
        EXPECT_EQ(r.exitStatus, 0);
        c.chain += test::Levenshtein(r.output, e2e::ReceiveLog(texts[i]));
        c.enhanced += test::Levenshtein(
            test::Decode(test::Record(texts[i], ch), test::ConfigFor(ch)).text, texts[i]);
        c.sent += texts[i].size();
    }
    return c;
}

TEST(EnhancedBesideChain, BpskNotWorseAtMinus10dB) {
    const Counts c = Compare(Mode::Bpsk, -10.0);
    EXPECT_LE(c.enhanced, c.chain)
        << c.enhanced << " against " << c.chain << " errors in " << c.sent;
}

// 676 characters; the enhanced receiver's BPSK is near 1% here, the chain's
// near 2.3% (bench/README.md).
TEST(EnhancedBesideChain, BpskWithinTwoPerCentAtMinus11dB) {
    const Counts c = Compare(Mode::Bpsk, -11.0);
    EXPECT_LE(static_cast<double>(c.enhanced), 0.02 * static_cast<double>(c.sent))
        << c.enhanced << " errors in " << c.sent << " (chain: " << c.chain << ")";
}

// QPSK, 2028 characters: the enhanced receiver near 0.3% here
// (bench/README.md; 6 errors on these recordings); with its phase loop held
// at 2 Hz and a decoder that cannot follow a phase slip it made 3 to 4% on
// average and 43 errors here.
TEST(EnhancedBesideChain, QpskWithinTwoPerCentAtMinus10_5dB) {
    const Counts c = Compare(Mode::Qpsk, -10.5, 3);
    EXPECT_LE(static_cast<double>(c.enhanced), 0.02 * static_cast<double>(c.sent))
        << c.enhanced << " errors in " << c.sent << " (chain: " << c.chain << ")";
}

// The same through the tool: vorka-decode --receiver enhanced runs the
// enhanced receiver inside the station, its characters through the station's
// ring. At -11 dB the chain makes about 2.3% errors and the enhanced receiver
// about 1% (bench/README.md), so on 676 characters it must make fewer, and
// stay within 2%.
TEST(EnhancedBesideChain, DecodeToolReceiverChoiceAtMinus11dB) {
    const e2e::TempDir dir;
    std::size_t chain = 0, enhanced = 0, sent = 0;
    const auto& texts = test::QsoTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        testsignal::SignalOptions o;
        o.mode = Mode::Bpsk;
        o.sampleRate = 11025;
        o.snrDb = -11.0;
        o.seed = 6100 + i;
        const std::string want = e2e::ReceiveLog(texts[i]);
        for (const bool useEnhanced : {false, true}) {
            std::vector<std::string> args = {"--mode", "bpsk"};
            if (useEnhanced) args.insert(args.end(), {"--receiver", "enhanced"});
            const auto r = e2e::GenerateAndDecode(VORKA_DECODE, test::GeneratorAlphabet(), texts[i],
                                                  o, args, dir.path(), "tool");
            EXPECT_EQ(r.exitStatus, 0);
            (useEnhanced ? enhanced : chain) += test::Levenshtein(r.output, want);
        }
        sent += texts[i].size();
    }
    EXPECT_LT(enhanced, chain) << enhanced << " against " << chain << " errors in " << sent;
    EXPECT_LE(static_cast<double>(enhanced), 0.02 * static_cast<double>(sent))
        << enhanced << " errors in " << sent;
}

} // namespace
} // namespace vorka::enhanced
