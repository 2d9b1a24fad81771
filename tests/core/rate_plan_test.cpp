// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <gtest/gtest.h>

#include "core/station/station.h"

namespace vorka {
namespace {

// Pins down the constants that ComputeRatePlan derives from a sample rate, and what it leaves
// alone. A table of worked rates covers every plan field and both oscillator increments. Further
// tests cover the choice of card rate, refused rates, and which receiver state survives a new
// plan. The last two check the fixed sine and filter tables, which do not depend on the rate.
struct PlanCase {
    double rate;
    unsigned d;
    uint32_t cardRate;
    uint16_t decimInc;
    int32_t combLimit;
    uint16_t combScale;
    uint32_t txSymbolInc;
    uint16_t rxIncAt1000;
};

class RatePlanWorked : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RatePlanWorked, GivesEveryConstant) {
    const PlanCase& c = GetParam();
    HeadlessHost host;
    Station st(host);
    // Both frequencies are stored before there is a plan, so the increments checked below must
    // come from ComputeRatePlan itself.
    st.receiver.SetFrequency(1000.0);
    st.freq.TxFreq = 1000.0;
    ASSERT_TRUE(st.ComputeRatePlan(c.rate));
    EXPECT_EQ(st.plan.SampleRate, c.rate);
    EXPECT_EQ(st.plan.DecimFactor, c.d);
    EXPECT_EQ(st.plan.nSamplesPerSec, c.cardRate);
    EXPECT_EQ(st.plan.nAvgBytesPerSec, 2 * c.cardRate);
    EXPECT_EQ(st.plan.DecimInc, c.decimInc);
    EXPECT_EQ(st.plan.CombLimit, c.combLimit);
    EXPECT_EQ(st.plan.CombScale, c.combScale);
    EXPECT_EQ(st.plan.TxSymbolInc, c.txSymbolInc);
    EXPECT_EQ(st.receiver.NcoInc(), c.rxIncAt1000);
    EXPECT_EQ(st.freq.TxNcoInc, c.rxIncAt1000);
}

// The internal rate is 500 Hz. For 11000: D = 11000 / 500 = 22, DecimInc = 500 / 11000 * 65536 =
// 2979, CombLimit = 22 * 22 * 16384 - 1 = 7929855, CombScale = 131072 / 484 cut to 270, and
// TxSymbolInc = 31.25 / 11000 * 2^32 = 12201612.
INSTANTIATE_TEST_SUITE_P(
    Table, RatePlanWorked,
    ::testing::Values(PlanCase{11025, 22, 11025, 2972, 7929855, 270, 12173944, 5944},
                      PlanCase{11000, 22, 11025, 2979, 7929855, 270, 12201612, 5958},
                      PlanCase{8000, 16, 8000, 4096, 4194303, 512, 16777216, 8192},
                      PlanCase{12000, 24, 12000, 2731, 9437183, 227, 11184811, 5461},
                      PlanCase{4000, 8, 4000, 8192, 1048575, 2048, 33554432, 16384}));

TEST(RatePlan, BandAroundCardRateAndTiesToEven) {
    // D is the rate / 500 with ties to even: 22.5 gives 22, 9.5 and 10.5 both give 10. The card
    // rate is 500 * D, except near 11025: 225 Hz away still selects 11025, 250 Hz away does not.
    struct {
        double rate;
        unsigned d;
        uint32_t card;
    } cases[] = {{11250, 22, 11025}, {10800, 22, 11025}, {10775, 22, 11000}, {11275, 23, 11500},
                 {4750, 10, 5000},   {5250, 10, 5000},   {16000, 32, 16000}, {750, 2, 1000}};
    for (const auto& c : cases) {
        HeadlessHost host;
        Station st(host);
        ASSERT_TRUE(st.ComputeRatePlan(c.rate)) << c.rate;
        EXPECT_EQ(st.plan.DecimFactor, c.d) << c.rate;
        EXPECT_EQ(st.plan.nSamplesPerSec, c.card) << c.rate;
    }
}

TEST(RatePlan, CalibratedRateDrivesIncrementsNotCardRate) {
    HeadlessHost host;
    Station st(host);
    st.receiver.SetFrequency(1000.0);
    // The 0.4 Hz is too little to change the 16-bit increments, but it lowers the 32-bit symbol
    // increment by about 442, so that one shows which rate was used.
    ASSERT_TRUE(st.ComputeRatePlan(11025.4));
    EXPECT_EQ(st.plan.nSamplesPerSec, 11025u);
    EXPECT_EQ(st.plan.DecimInc, 2972);
    EXPECT_EQ(st.receiver.NcoInc(),
              static_cast<uint16_t>(std::nearbyint(1000.0 / 11025.4 * 65536)));
    EXPECT_EQ(st.plan.TxSymbolInc,
              static_cast<uint32_t>(std::nearbyint(31.25 / 11025.4 * 4294967296.0)));
}

TEST(RatePlan, ZeroIsStoredAndTouchesNothingElse) {
    HeadlessHost host;
    Station st(host);
    ASSERT_TRUE(st.ComputeRatePlan(8000));
    // Non-zero values, so that a comb reset during the refused call would be noticed.
    st.receiver.front.CombSum1 = {5, 6};
    st.receiver.front.CombIndex = 3;
    const RatePlan before = st.plan;
    EXPECT_FALSE(st.ComputeRatePlan(0));
    EXPECT_EQ(st.plan.SampleRate, 0.0);
    EXPECT_EQ(st.plan.DecimFactor, before.DecimFactor);
    EXPECT_EQ(st.plan.DecimInc, before.DecimInc);
    EXPECT_EQ(st.receiver.front.CombSum1[0], 5);
    EXPECT_EQ(st.receiver.front.CombIndex, 3);
}

TEST(RatePlan, RatesTheChainCannotRunAreRefusedAsNotSet) {
    // Above 16000 Hz one symbol overflows a playback block and D passes 32;
    // below 750 Hz D rounds to 0 or 1.
    for (double rate :
         {16000.5, 22050.0, 48000.0, 749.0, 100.0, -11025.0, double(NAN), double(INFINITY)}) {
        HeadlessHost host;
        Station st(host);
        EXPECT_FALSE(st.ComputeRatePlan(rate)) << rate;
        // The rate reads 0, not the refused value, so later code sees a station without a plan.
        EXPECT_EQ(st.plan.SampleRate, 0.0) << rate;
        EXPECT_EQ(st.plan.DecimFactor, 0) << rate;
    }
}

TEST(RatePlan, ResetsCombOnlyWhenComputed) {
    HeadlessHost host;
    Station st(host);
    ASSERT_TRUE(st.ComputeRatePlan(8000));
    // The comb's contents depend on the decimation factor, so a new plan must clear them. The
    // decimation phase and bit clock are plain positions in a cycle and carry on.
    st.receiver.front.CombSum2 = {7, 8};
    st.receiver.front.CombDelay1[1][4] = 9;
    st.receiver.front.CombIndex = 5;
    st.receiver.front.DecimPhase = 1234;
    st.receiver.front.BitClock = 4321;
    ASSERT_TRUE(st.ComputeRatePlan(11025));
    EXPECT_EQ(st.receiver.front.CombSum2[0], 0);
    EXPECT_EQ(st.receiver.front.CombDelay1[1][4], 0);
    EXPECT_EQ(st.receiver.front.CombIndex, 0);
    EXPECT_EQ(st.receiver.front.DecimPhase, 1234);
    EXPECT_EQ(st.receiver.front.BitClock, 4321);
}

TEST(DspTables, SineAndCosineEntries) {
    DspTables t;
    t.BuildDspTables();
    EXPECT_EQ(t.SineTable[0], 0);
    EXPECT_EQ(t.SineTable[64], 32767);
    EXPECT_EQ(t.SineTable[192], -32767);
    EXPECT_EQ(t.CosineTable[0], 32767);
    EXPECT_EQ(t.CosineTable[128], -32767);
    for (int i = 0; i < 256; ++i) {
        // Keeping to -32767 makes the table symmetric, so any entry can be negated in 16 bits.
        EXPECT_NE(t.SineTable[static_cast<std::size_t>(i)], -32768);
        EXPECT_NEAR(t.SineTable[static_cast<std::size_t>(i)],
                    32767.0 * std::sin(2 * M_PI * i / 256), 0.5);
    }
    // 65536 / 4096 = 16 internal samples per symbol, matching 500 / 31.25.
    EXPECT_EQ(t.BitClockStep, 4096);
}

TEST(DspTables, FilterSums) {
    int normal = 0;
    int narrow = 0;
    for (auto c : FirNormal)
        normal += c;
    for (auto c : FirNarrow)
        narrow += c;
    // Just under 32768, which is unity gain after the filter's division, so a steady input passes
    // at almost its own level without exceeding full scale.
    EXPECT_EQ(normal, 32764);
    EXPECT_EQ(narrow, 32766);
}

} // namespace
} // namespace vorka
