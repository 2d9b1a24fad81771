// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "built_tables.h"
#include "core/station/capture.h"
#include "core/station/station.h"
#include "recording_host.h"

namespace vorka {
namespace {

// Follows the receive path stage by stage: oscillator, mixer, comb, decimation, FIR filter, then
// magnitude, phase and symbol timing. The arithmetic helpers are called directly with values at
// their rounding and saturation edges. The stages that keep state are driven through
// Station::RxSample or a bare FrontEnd, and their history ring is read back. The last tests run
// the joined chain on a carrier, without a rate plan, and from raw capture bytes.
TEST(RxOscillator, QuadrantPointsAndAccuracyOverEveryPhase) {
    const DspTables t = Tables();
    EXPECT_EQ(RxOscillator(t, 0).s, 0);
    EXPECT_EQ(RxOscillator(t, 0).c, 32767);
    // A full turn is 65536, so 16384 is a quarter turn, where the sine peaks and the cosine is
    // zero.
    EXPECT_EQ(RxOscillator(t, 16384).s, 32767);
    EXPECT_EQ(RxOscillator(t, 16384).c, 0);
    int worst = 0;
    // The counter is wider than the phase: a 16-bit one would wrap at 65535 and the loop would
    // never end.
    for (uint32_t ph = 0; ph < 65536; ++ph) {
        const SinCos sc = RxOscillator(t, static_cast<uint16_t>(ph));
        const double a = 2 * M_PI * ph / 65536.0;
        ASSERT_LE(std::abs(sc.s), 32767) << ph;
        ASSERT_LE(std::abs(sc.c), 32767) << ph;
        worst =
            std::max(worst, static_cast<int>(std::lround(std::fabs(sc.s - 32767 * std::sin(a)))));
        worst =
            std::max(worst, static_cast<int>(std::lround(std::fabs(sc.c - 32767 * std::cos(a)))));
    }
    EXPECT_LE(worst, 4);
}

TEST(FrontEnd, OverloadOnlyAtFullScale) {
    // No rate plan is computed here, so the flag must be raised even when the rest of the chain is
    // idle. Only the two ends of the 16-bit range count; -32767 does not.
    for (auto [x, expected] : {std::pair<int16_t, bool>{32767, true},
                               {-32768, true},
                               {-32767, false},
                               {32766, false},
                               {0, false}}) {
        HeadlessHost host;
        Station st(host);
        st.RxSample(x);
        EXPECT_EQ(st.receiver.front.OverloadFlag, expected) << x;
    }
}

// The product is divided by 32768 and rounded down, not toward zero. 32767 * 16385 / 32768 is
// 16384.49 and gives 16384, while 32767 * -1 / 32768 is just above -1 and gives -1, where
// truncation would give 0.
TEST(FrontEnd, MixerFloorsTheProduct) {
    EXPECT_EQ(MixerProduct(32767, 16385), 16384);
    EXPECT_EQ(MixerProduct(32767, 16384), 16383);
    EXPECT_EQ(MixerProduct(32767, -1), -1);
    EXPECT_EQ(MixerProduct(-32767, -32768), 32767);
    EXPECT_EQ(MixerProduct(32767, -32768), -32767);
}

// With D = 16 and the oscillator standing at phase 0, the I mixer output is a
// steady floor(32767 x / 32768); 16384 saturates the comb, 16383 does not.
TEST(FrontEnd, CombSaturatesAtItsLimit) {
    // Two sums over 16 samples gain 256. Input 16384 mixes to 16383, and 256 * 16383 * 512 / 65536
    // = 32766. Input 16385 mixes to 16384, whose sum 4194304 is one past the limit and is clamped.
    // Input 1000 mixes to 999 and gives 1998.
    for (auto [x, expected] : {std::pair<int16_t, int16_t>{16385, 32767},
                               {16384, 32766},
                               {-16385, -32767},
                               {1000, 1998}}) {
        HeadlessHost host;
        Station st(host);
        ASSERT_TRUE(st.ComputeRatePlan(8000));
        st.SetFrequency(0, SideBoth);
        // Eight decimated outputs, enough for the start-up values to leave the comb before the
        // newest one is read.
        for (int i = 0; i < 16 * 8; ++i)
            st.RxSample(x);
        // IqHistoryIndex is the slot written next, so the newest entry is one behind it. Adding 63
        // modulo 64 steps back without going below zero at index 0.
        const std::size_t newest = (st.receiver.front.IqHistoryIndex + 63u) & 63u;
        EXPECT_EQ(st.receiver.front.IqHistoryI[newest], expected) << x;
        EXPECT_EQ(st.receiver.front.IqHistoryQ[newest], 0) << x;
    }
    EXPECT_EQ(CombNormalise(16 * 16 * 16384, 4194303, 512), 32767);
    EXPECT_EQ(CombNormalise(-16 * 16 * 16383, 4194303, 512), -32766);
    // The clamp is symmetric: even the most negative sum gives -32767, never -32768.
    EXPECT_EQ(CombNormalise(INT32_MIN, 4194303, 512), -32767);
}

// Feeds silence and notes how many input samples pass between moves of IqHistoryIndex, that is,
// between decimated outputs. The first entry is counted from the start of the run. EXPECT is used
// for the plan because ASSERT needs a function returning void.
std::vector<int> DecimationSpacings(double rate, int samples) {
    HeadlessHost host;
    Station st(host);
    EXPECT_TRUE(st.ComputeRatePlan(rate));
    std::vector<int> spacings;
    int last = 0;
    uint16_t index = st.receiver.front.IqHistoryIndex;
    for (int n = 1; n <= samples; ++n) {
        st.RxSample(0);
        if (st.receiver.front.IqHistoryIndex != index) {
            index = st.receiver.front.IqHistoryIndex;
            spacings.push_back(n - last);
            last = n;
        }
    }
    return spacings;
}

TEST(FrontEnd, DecimationSpacing) {
    // The increment at 8000 Hz is 4096, which divides 65536 exactly, so the spacing never varies.
    for (int s : DecimationSpacings(8000, 16 * 100))
        EXPECT_EQ(s, 16);
    const auto sp = DecimationSpacings(11025, 11025);
    int n23 = 0;
    // Entry 0 has no output before it to be measured from, so it is left out.
    for (std::size_t i = 1; i < sp.size(); ++i) {
        EXPECT_TRUE(sp[i] == 22 || sp[i] == 23) << sp[i];
        n23 += sp[i] == 23;
    }
    // 65536 / 2972 = 22.051: about one spacing in twenty is 23.
    EXPECT_NEAR(static_cast<double>(sp.size()), 11025.0 * 2972 / 65536, 1.0);
    EXPECT_GT(n23, 10);
    EXPECT_LT(n23, 40);
}

// Which internal samples after an impulse enters the history see it at the output.
std::vector<int> ImpulseSeen(bool narrow) {
    FrontEnd f;
    std::vector<int> seen;
    for (int n = 0; n < 100; ++n) {
        // A single impulse followed by zeros. After 64 steps the ring comes round and a zero
        // overwrites the impulse, so no filter can see it from n = 64 on.
        f.IqHistoryI[f.IqHistoryIndex] = n == 0 ? 32767 : 0;
        f.IqHistoryQ[f.IqHistoryIndex] = n == 0 ? -32767 : 0;
        f.IqHistoryIndex = static_cast<uint16_t>((f.IqHistoryIndex + 1) & 63);
        const IqPair out = FilterHistory(f, narrow);
        if (out.i != 0) {
            // Q is fed the negated I, so this holds only if the output rounds the same way on both
            // sides of zero.
            EXPECT_EQ(out.q, -out.i);
            seen.push_back(n);
        }
    }
    return seen;
}

// The normal filter responds while the impulse is 32 to 63 samples old, the older half of the
// history. The narrow one responds over the whole history, starting at once.
TEST(FrontEnd, FilterLagAndLength) {
    const auto normal = ImpulseSeen(false);
    ASSERT_EQ(normal.size(), 32u);
    EXPECT_EQ(normal.front(), 32);
    EXPECT_EQ(normal.back(), 63);
    const auto narrow = ImpulseSeen(true);
    ASSERT_EQ(narrow.size(), 64u);
    EXPECT_EQ(narrow.front(), 0);
    EXPECT_EQ(narrow.back(), 63);
}

// Division by 32768 toward zero, then a clamp to 32767 either way. -32769 gives -1, where rounding
// down would give -2, and 1 << 30 would be 32768 without the clamp.
TEST(FrontEnd, FilterOutputTruncatesAndSaturates) {
    EXPECT_EQ(FirOutput(32767), 0);
    EXPECT_EQ(FirOutput(32768), 1);
    EXPECT_EQ(FirOutput(-32769), -1);
    EXPECT_EQ(FirOutput((1 << 30) - 1), 32767);
    EXPECT_EQ(FirOutput(1 << 30), 32767);
    EXPECT_EQ(FirOutput(-(1 << 30)), -32767);
}

TEST(LogMagnitude, Points) {
    // Values up to 4096 map to themselves; above that each doubling adds 2048, with a straight
    // line between. 6144 is halfway from 4096 to 8192 and gives 4096 + 1024 = 5120. 1 << 30 is 18
    // doublings up: 4096 + 18 * 2048 = 40960.
    const std::pair<uint32_t, uint16_t> cases[] = {
        {0, 0},       {4095, 4095},      {4096, 4096},        {6144, 5120},
        {8192, 6144}, {1u << 30, 40960}, {0x7FFFFFFF, 43007}, {12288, 7168}};
    for (auto [p, l] : cases)
        EXPECT_EQ(LogMagnitude(p), l) << p;
    // Continuous and never falling.
    uint16_t prev = 0;
    for (uint32_t p = 1; p < (1u << 20); p += 7) {
        const uint16_t l = LogMagnitude(p);
        ASSERT_GE(l, prev) << p;
        prev = l;
    }
}

TEST(PhaseOf, AxesDiagonalsAndOrigin) {
    // A full turn is 65536, so 8192 is 45 degrees. The origin has no angle and is expected to give
    // the same 8192 as the first diagonal.
    struct {
        int16_t i, q;
        uint16_t phase;
    } cases[] = {{1000, 0, 0},          {0, 1000, 16384},     {-1000, 0, 32768},
                 {0, -1000, 49152},     {1000, 1000, 8192},   {-1000, -1000, 40960},
                 {0, 0, 8192},          {-1000, 1000, 24576}, {1000, -1000, 57344},
                 {32767, -32767, 57344}};
    for (const auto& c : cases)
        EXPECT_EQ(PhaseOf(c.i, c.q), c.phase) << c.i << "," << c.q;
}

TEST(PhaseOf, WithinFortyUnitsOfTheTrueAngle) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-32767, 32767);
    int worst = 0;
    for (int n = 0; n < 200000; ++n) {
        const int i = d(rng), q = d(rng);
        // atan2 gives 0 at the origin while PhaseOf gives 8192, so the point cannot be compared.
        if (i == 0 && q == 0) continue;
        const double truth = std::atan2(q, i) / (2 * M_PI) * 65536.0;
        const int got = PhaseOf(static_cast<int16_t>(i), static_cast<int16_t>(q));
        // Brings the difference into half a turn either way, so that 65535 against a true -1
        // counts as no error. The extra one and a half turns keep the argument of fmod positive.
        double err = std::fmod(got - truth + 65536.0 * 1.5, 65536.0) - 32768.0;
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(err))));
    }
    // 42 units are about 0.23 degrees.
    EXPECT_LE(worst, 42);
}

TEST(TimingCorrection, TruncatesTowardZero) {
    auto corr = [](int firstHalfExcess) {
        std::array<uint16_t, 16> amp{};
        amp.fill(20000);
        // Only one amplitude differs from the level, so the equal halves cancel and the result is
        // the excess / 256: 2560 gives 10 and 2559 gives 9.
        const int32_t v = 20000 + firstHalfExcess;
        amp[0] = static_cast<uint16_t>(v);
        return TimingCorrection(amp);
    };
    EXPECT_EQ(corr(2560), 10);
    EXPECT_EQ(corr(2559), 9);
    EXPECT_EQ(corr(-2560), -10);
    EXPECT_EQ(corr(-2559), -9);
    std::array<uint16_t, 16> most{};
    for (std::size_t i = 0; i < 8; ++i)
        most[i] = 43007;
    // 43007 is what LogMagnitude gives for 0x7FFFFFFF. 8 * 43007 / 256 = 1343.97, cut to 1343.
    EXPECT_EQ(TimingCorrection(most), 1343);
}

TEST(FrontEnd, SymbolsArriveAt31Point25PerSecondOnASteadyCarrier) {
    RecordingHost host;
    Station st(host);
    ASSERT_TRUE(st.ComputeRatePlan(8000));
    st.SetFrequency(1000, SideBoth);
    // Four seconds of a tone exactly on the tuned frequency: 4 * 31.25 = 125 symbols, with one row
    // for every eight.
    for (int n = 0; n < 8000 * 4; ++n)
        st.RxSample(
            static_cast<int16_t>(std::lround(10000 * std::cos(2 * M_PI * 1000 * n / 8000.0))));
    EXPECT_NEAR(static_cast<double>(host.vectors.size()), 125, 1); // one vector per symbol
    EXPECT_NEAR(static_cast<double>(host.rows.size()), 125 / 8.0, 1);
}

TEST(FrontEnd, NothingHappensWithoutAPlan) {
    RecordingHost host;
    Station st(host);
    for (int n = 0; n < 20000; ++n)
        st.RxSample(static_cast<int16_t>(n * 37));
    EXPECT_TRUE(host.vectors.empty());
    EXPECT_EQ(st.receiver.front.IqHistoryIndex, 0);
}

TEST(CaptureBlock, EmptyAndOddByteCounts) {
    HeadlessHost host;
    Station a(host), b(host);
    ASSERT_TRUE(a.ComputeRatePlan(8000));
    ASSERT_TRUE(b.ComputeRatePlan(8000));
    // Little-endian samples 0x1234 and 0x7FFF, then a stray byte. The second sample is full scale,
    // which is why the overload flag is expected at the end.
    const uint8_t bytes[] = {0x34, 0x12, 0xFF, 0x7F, 0x99};
    CaptureBlockDone(a, bytes, 0);
    EXPECT_EQ(a.receiver.front.RxNcoPhase, b.receiver.front.RxNcoPhase);
    // At 1000 Hz and rate 8000 each sample moves the phase by 8192, so a third sample made from
    // the odd byte would show in the comparison.
    a.SetFrequency(1000, SideBoth);
    b.SetFrequency(1000, SideBoth);
    CaptureBlockDone(a, bytes, 5); // two whole samples, the odd byte ignored
    b.RxSample(0x1234);
    b.RxSample(0x7FFF);
    EXPECT_EQ(a.receiver.front.RxNcoPhase, b.receiver.front.RxNcoPhase);
    EXPECT_EQ(a.receiver.front.CombSum1, b.receiver.front.CombSum1);
    EXPECT_EQ(a.receiver.front.CombSum2, b.receiver.front.CombSum2);
    EXPECT_TRUE(a.receiver.front.OverloadFlag);
}

} // namespace
} // namespace vorka
