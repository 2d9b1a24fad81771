// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <gtest/gtest.h>

#include "core/station/station.h"
#include "recording_host.h"

namespace vorka {
namespace {

// A station at 11025 Hz and 1000 Hz with the alphabet loaded.
struct Rig {
    // The station keeps using the host it is given, so host is declared first: it is built before
    // st and destroyed after it.
    RecordingHost host;
    Station st{host};
    Rig() {
        EXPECT_TRUE(st.ComputeRatePlan(11025));
        st.SetFrequency(1000, SideBoth);
        EXPECT_TRUE(st.varicode.LoadAlphabet(VORKA_ALPHABET_TXT));
    }
    // Feeds one symbol whose phase change from the last one is delta (256 per turn).
    void Symbol(uint8_t delta, uint16_t amplitude = 30000) {
        // The receiver takes previous minus current phase and keeps the top byte, so the new phase
        // goes back by delta * 256. The cast wraps modulo 65536: from 0, delta 1 gives 0xFF00, and
        // 0 - 0xFF00 is 0x0100, top byte 1.
        const auto phase = static_cast<uint16_t>(st.receiver.sym.PrevSymbolPhase - delta * 256);
        st.ProcessSymbol(phase, amplitude);
    }
};

TEST(ProcessSymbol, PhaseDeltaIsPreviousMinusCurrent) {
    Rig r;
    r.st.receiver.sym.PrevSymbolPhase = 0x1000;
    // 0x1000 - 0x8000 wraps to 0x9000, hence 0x90; below, 0x1000 - 0x1100 wraps to 0xFF00, hence
    // 0xFF. The previous phase is set again in between because each call stores its own phase
    // there.
    r.st.ProcessSymbol(0x8000, 0);
    EXPECT_EQ(r.st.receiver.sym.PhaseDelta, 0x90);
    r.st.receiver.sym.PrevSymbolPhase = 0x1000;
    r.st.ProcessSymbol(0x1100, 0);
    EXPECT_EQ(r.st.receiver.sym.PhaseDelta, 0xFF);
    EXPECT_EQ(r.st.receiver.sym.PrevSymbolPhase, 0x1100);
}

TEST(ProcessSymbol, BpskBitIsWithinAQuarterTurn) {
    for (int d = 0; d < 256; ++d) {
        Rig r;
        r.Symbol(static_cast<uint8_t>(d));
        // The range is half open at both ends: 192 to 255 and 0 to 63 give a 1, while 64 already
        // gives a 0.
        const int expected = (d < 64 || d >= 192) ? 1 : 0;
        EXPECT_EQ(static_cast<int>(r.st.receiver.sym.BitHistory & 1u), expected) << d;
    }
}

TEST(BitDecided, EighteenZerosOpenEvenWithSquelchOff) {
    for (int squelch : {0, 1}) {
        Rig r;
        r.st.controls.SqGpBoxIndex = squelch;
        // A 1 first, so that the run of zeros counted below starts here whatever the history held
        // before.
        r.st.BitDecided(1);
        for (int i = 0; i < 17; ++i)
            r.st.BitDecided(0);
        EXPECT_FALSE(r.st.receiver.sym.DcdOpen);
        // Values unlike the reset ones, so that the checks below prove the opening itself wrote 1
        // and 0.
        r.st.receiver.sym.FoldedAvgCos = 0.3;
        r.st.receiver.sym.FoldedAvgSin = 0.2;
        r.st.BitDecided(0);
        EXPECT_TRUE(r.st.receiver.sym.DcdOpen);
        EXPECT_EQ(r.st.receiver.sym.FoldedAvgCos, 1.0);
        EXPECT_EQ(r.st.receiver.sym.FoldedAvgSin, 0.0);
        EXPECT_EQ(r.st.receiver.sym.QpskQuality, 0.0);
    }
}

TEST(BitDecided, RunOfOnesKeepsClosingAndZeroesAverages) {
    Rig r;
    r.st.SetDcd(true);
    // Eighteen 1s close the detect, the mirror of the eighteen zeros that open it. The quality
    // goes to 31, on the poor side, where opening sets it to 0.
    for (int i = 0; i < 18; ++i)
        r.st.BitDecided(1);
    EXPECT_FALSE(r.st.receiver.sym.DcdOpen);
    EXPECT_EQ(r.st.receiver.sym.QpskQuality, 31.0);
    // Symbols without reversal: the average test alone would reopen it, but
    // every 1 bit of the run closes it again and zeroes the averages.
    for (int i = 0; i < 100; ++i) {
        // Delta 0 lies within the quarter turn and so decides a 1, which prolongs the run.
        r.Symbol(0);
        EXPECT_FALSE(r.st.receiver.sym.DcdOpen) << i;
    }
    EXPECT_EQ(r.st.receiver.sym.FoldedAvgCos, 0.0);
}

TEST(BitDecided, SquelchGatesTheDecoder) {
    // Space is the one-digit code 1: bits 1, 0, 0.
    for (auto [squelch, open, decoded] :
         {std::tuple{0, false, false}, {0, true, true}, {1, false, true}}) {
        Rig r;
        r.st.controls.SqGpBoxIndex = squelch;
        // Set directly and not through SetDcd, which would also reset the decoder and averages.
        // Three bits are too few for either run rule to change it.
        r.st.receiver.sym.DcdOpen = open;
        r.st.receiver.sym.BitHistory = 0x15555; // no run in progress
        for (int b : {1, 0, 0})
            r.st.BitDecided(b);
        uint8_t c = 0;
        EXPECT_EQ(r.st.varicode.RxCharPop(c), decoded) << squelch << open;
        if (decoded) {
            EXPECT_EQ(c, ' ');
        }
    }
}

TEST(SetDcd, OpeningPullsInResetsAndIsIdempotent) {
    Rig r;
    // The vector (0, 1) has angle 0.5 in VectorAngle's units. Opening turns it into a shift of
    // 3.90625 Hz, half of 7.8125 Hz, before the averages are reset; in the other order the angle
    // would be lost.
    r.st.receiver.sym.FoldedAvgCos = 0.0;
    r.st.receiver.sym.FoldedAvgSin = 1.0;
    r.st.receiver.decoder.RxBitShift = 0x55;
    r.st.SetDcd(true);
    EXPECT_DOUBLE_EQ(r.st.RxFreq(), 1000 + 3.90625);
    EXPECT_EQ(r.st.receiver.decoder.RxBitShift, 0);
    EXPECT_EQ(r.st.receiver.sym.FoldedAvgCos, 1.0);
    EXPECT_EQ(r.st.receiver.sym.FoldedAvgSin, 0.0);
    // The quarter-turn vector is put back so that a second pull-in would show, as another 3.90625
    // Hz and a reset sine.
    r.st.receiver.sym.FoldedAvgCos = 0.0;
    r.st.receiver.sym.FoldedAvgSin = 1.0;
    r.st.SetDcd(true); // already open: nothing at all
    EXPECT_DOUBLE_EQ(r.st.RxFreq(), 1000 + 3.90625);
    EXPECT_EQ(r.st.receiver.sym.FoldedAvgSin, 1.0);
    // Closing only drops the flag: the averages stay as they were.
    r.st.SetDcd(false);
    EXPECT_FALSE(r.st.receiver.sym.DcdOpen);
    EXPECT_EQ(r.st.receiver.sym.FoldedAvgSin, 1.0);
}

TEST(SetDcd, PullInByModeAndAfcState) {
    struct {
        int mode;
        bool checked, enabled;
        double shift;
    } cases[] = {{ModeBpsk, true, true, 3.90625},
                 {ModeQpsk, true, true, 1.953125},
                 {ModeBpsk, true, false, 0},
                 {ModeBpsk, false, true, 0}};
    for (const auto& c : cases) {
        Rig r;
        r.st.OperatingMode = c.mode;
        r.st.controls.AfcChecked = c.checked;
        r.st.controls.AfcEnabled = c.enabled;
        r.st.receiver.sym.FoldedAvgCos = 0.0;
        r.st.receiver.sym.FoldedAvgSin = 1.0;
        r.st.SetDcd(true);
        EXPECT_DOUBLE_EQ(r.st.RxFreq(), 1000 + c.shift);
        EXPECT_EQ(r.st.receiver.sym.FoldedAvgCos, 1.0); // reset whether or not AFC acts
    }
}

// Angles are in half turns, so 1 is 180 degrees. The negative real axis gives +1, not -1, and the
// zero vector gives 0 instead of an undefined result.
TEST(VectorAngle, Points) {
    struct {
        double c, s, angle;
    } cases[] = {{1, 0, 0},       {0, 1, 0.5}, {-1, 0, 1},    {0, -1, -0.5}, {1, 1, 0.25},
                 {-1, -1, -0.75}, {0, 0, 0},   {-1, 1, 0.75}, {1, -1, -0.25}};
    for (const auto& c : cases)
        EXPECT_NEAR(VectorAngle(c.c, c.s), c.angle, 1e-9);
    // The exact arctangent would give about 0.147584, outside this tolerance: the check pins the
    // approximation's own value. The sweep below allows it an error of 2e-4.
    EXPECT_NEAR(VectorAngle(2, 1), 0.14757, 5e-6);
    for (double a = -0.999; a < 1; a += 0.01)
        EXPECT_NEAR(VectorAngle(std::cos(a * M_PI), std::sin(a * M_PI)), a, 2e-4) << a;
}

// Drift is measured from the nearest valid phase step, every 128 for BPSK and every 64 for QPSK.
// So 129 counts as +1 and 127 as -1, while 64 (BPSK) or 32 (QPSK) lies midway and gives no
// correction. CW gets none at all.
TEST(AfcTrack, CorrectionFollowsTheDrift) {
    struct {
        int mode;
        uint8_t delta;
        double shift;
    } cases[] = {{ModeBpsk, 1, 0.0189}, {ModeBpsk, 127, -0.0189}, {ModeBpsk, 129, 0.0189},
                 {ModeBpsk, 0, 0},      {ModeBpsk, 64, 0},        {ModeBpsk, 128, 0},
                 {ModeBpsk, 192, 0},    {ModeQpsk, 1, 0.0093},    {ModeQpsk, 63, -0.0093},
                 {ModeQpsk, 0, 0},      {ModeQpsk, 32, 0},        {ModeQpsk, 64, 0},
                 {ModeCw, 1, 0}};
    for (const auto& c : cases) {
        Rig r;
        r.st.OperatingMode = c.mode;
        r.st.AfcTrack(c.delta);
        EXPECT_NEAR(r.st.RxFreq() - 1000, c.shift, 1e-12) << c.mode << " " << int(c.delta);
    }
}

TEST(ProcessSymbol, ScopeColourAndAfcFollowTheCarrierDetect) {
    Rig r;
    // The scope length is the amplitude's high byte: 0x1234 gives 0x12.
    r.Symbol(1, 0x1234);
    ASSERT_EQ(r.host.vectors.size(), 1u);
    EXPECT_EQ(r.host.vectors[0].angle, 1);
    EXPECT_EQ(r.host.vectors[0].length, 0x12);
    EXPECT_EQ(r.host.vectors[0].colour, kRed);
    EXPECT_EQ(r.st.RxFreq(), 1000); // closed: AFC idle
    r.st.controls.SqGpBoxIndex = 1;
    r.Symbol(1);
    EXPECT_EQ(r.host.vectors.back().colour, kYellow);
    EXPECT_EQ(r.st.RxFreq(), 1000); // squelch off, still closed: AFC idle
    r.st.controls.SqGpBoxIndex = 0;
    r.st.receiver.sym.DcdOpen = true;
    r.st.receiver.sym.FoldedAvgCos = 1.0;   // a settled average keeps it open
    r.st.receiver.sym.BitHistory = 0x15555; // and no run of 1s closes it
    r.Symbol(1);
    EXPECT_EQ(r.host.vectors.back().colour, kYellow);
    EXPECT_NEAR(r.st.RxFreq(), 1000.0189, 1e-9);
    // The count rises once per symbol, whether the detect is open or closed.
    EXPECT_EQ(r.st.waterfall.WaterfallCount, 3);
}

TEST(ProcessSymbol, SendCwRunsAveragesAndScopeOnly) {
    Rig r;
    r.st.OperatingMode = ModeCw;
    // Opened so that a closed detect cannot be what keeps AFC idle: the unchanged frequency below
    // comes from the mode.
    r.st.receiver.sym.DcdOpen = true;
    const uint32_t history = r.st.receiver.sym.BitHistory;
    for (int i = 0; i < 10; ++i)
        r.Symbol(128 + 5);
    EXPECT_EQ(r.st.receiver.sym.BitHistory, history);
    EXPECT_EQ(r.st.RxFreq(), 1000);
    EXPECT_EQ(r.host.vectors.size(), 10u);
    EXPECT_LT(r.st.receiver.sym.FoldedAvgCos, 1.0);
}

TEST(ProcessSymbol, BpskAveragesOpenAndCloseTheDetect) {
    Rig r;
    r.st.controls.AfcChecked = false;
    // Steady reversals with a drift of 3/256 turn: folded vector grows to q > 0.25
    // within a few symbols and the detect opens on the average test.
    int openedAt = -1;
    // The quality compared is the squared length of the average. After 16 symbols it is (1 -
    // 0.96^16)^2, about 0.23, still short of 0.25; the 17th has index 16.
    for (int i = 0; i < 40 && openedAt < 0; ++i) {
        r.st.receiver.sym.BitHistory = 0x15555; // keep the run rules out of the way
        r.Symbol(131);
        if (r.st.receiver.sym.DcdOpen) openedAt = i;
    }
    // 1 - 0.96^n passes 0.5 (q = 0.25) at n = 17.
    EXPECT_EQ(openedAt, 16);
    // Random-looking deltas shrink the vector until q < 0.05 closes it.
    int closedAt = -1;
    // Opening reset the vector to (1, 0), so the decay starts from full length. The factor 37 is
    // odd, so the 200 deltas are all different modulo 256.
    for (int i = 0; i < 200 && closedAt < 0; ++i) {
        r.st.receiver.sym.BitHistory = 0x15555;
        r.Symbol(static_cast<uint8_t>(i * 37 + 11));
        if (!r.st.receiver.sym.DcdOpen) closedAt = i;
    }
    // Fails both if the detect never closed (-1) and if the very first symbol closed it.
    EXPECT_GT(closedAt, 0);
}

} // namespace
} // namespace vorka
