// The enhanced receiver beside the receive chain (vorka-decode) on the same
// recordings, BPSK: never worse at -10 dB, and within 2% at -11 dB. (QPSK is
// not held to this yet: below about -10 dB its phase loop still loses lock
// now and then, and a burst of errors can leave it behind the chain on a
// short text.)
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

Counts Compare(Mode mode, double snrDb) {
    const e2e::TempDir dir;
    Counts c;
    const auto& texts = test::QsoTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        test::Channel ch;
        ch.mode = mode;
        ch.snrDb = snrDb;
        ch.sampleRate = 11025;
        ch.seed = 6000 + i;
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
// near 2.3% (bench/ENHANCED.md).
TEST(EnhancedBesideChain, BpskWithinTwoPerCentAtMinus11dB) {
    const Counts c = Compare(Mode::Bpsk, -11.0);
    EXPECT_LE(static_cast<double>(c.enhanced), 0.02 * static_cast<double>(c.sent))
        << c.enhanced << " errors in " << c.sent << " (chain: " << c.chain << ")";
}

} // namespace
} // namespace vorka::enhanced
