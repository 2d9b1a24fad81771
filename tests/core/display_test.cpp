// SPDX-License-Identifier: GPL-3.0-or-later
// Phase scope geometry and waterfall rows, computed without a screen.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "built_tables.h"
#include "core/display/phase_scope.h"
#include "core/display/waterfall.h"
#include "core/station/station.h"

namespace vorka {
namespace {

// Angles are in 256ths of a turn, clockwise from straight up, and y grows downward: 0 points up,
// 64 right, 128 down, 192 left. Length 255 reaches 50 pixels, so 160 gives 160 * 50 / 255 = 31.4,
// drawn as 31. The left-pointing case expects -31, not -32, so rounding down instead of towards
// the centre would fail. Zero length gives the centre at any angle.
TEST(PhaseScope, VectorTips) {
    const DspTables t = Tables();
    struct {
        uint8_t angle, length;
        ScopePoint tip;
    } cases[] = {{0, 255, {0, -50}},   {0, 160, {0, -31}},  {0, 0, {0, 0}},
                 {64, 255, {50, 0}},   {64, 160, {31, 0}},  {192, 255, {-50, 0}},
                 {192, 160, {-31, 0}}, {128, 255, {0, 50}}, {192, 0, {0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(ScopeVectorTip(t, c.angle, c.length), c.tip)
            << int(c.angle) << "/" << int(c.length);
}

// Four slots hold the tips still on screen. While they fill there is nothing to erase, which shows
// as the tip (0, 0). The fifth call hands back the first call's tip (50, 0) for erasing.
TEST(PhaseScope, EachNewVectorErasesTheOldestOfFour) {
    const DspTables t = Tables();
    PhaseScope s;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.DrawPhaseVector(t, 64, 255).erase, (ScopePoint{0, 0}));
    const auto ch = s.DrawPhaseVector(t, 0, 0); // zero length: only erases
    EXPECT_EQ(ch.erase, (ScopePoint{50, 0}));
    EXPECT_EQ(ch.draw, (ScopePoint{0, 0}));
    // Five calls over four slots leave the index at 5 mod 4 = 1.
    EXPECT_EQ(s.ScopeSlot, 1);
}

TEST(PhaseScope, BackgroundTicksByMode) {
    auto ticks = [](int mode) {
        int n = 0;
        for (const auto& m : ScopeBackground(mode, 48, 385, 96, 336, 435))
            n += m.kind == ScopeMark::WhiteTick;
        return n;
    };
    EXPECT_EQ(ticks(ModeBpsk), 2);
    EXPECT_EQ(ticks(ModeQpsk), 4);
    EXPECT_EQ(ticks(ModeCw), 0);
    // The fill repeats the left, top, right and bottom edges passed in, and it must stay first:
    // painted after the circle it would cover it. The last tick stands on x = 84, the circle's
    // right edge, and runs from 373 to 382, centred on 377.5 like the circle, (342 + 413) / 2.
    const auto marks = ScopeBackground(ModeQpsk, 48, 385, 96, 336, 435);
    EXPECT_EQ(marks[0], (ScopeMark{ScopeMark::FillButtonFace, 0, 336, 96, 435}));
    EXPECT_EQ(marks[1], (ScopeMark{ScopeMark::Circle, 13, 342, 84, 413}));
    EXPECT_EQ(marks.back(), (ScopeMark{ScopeMark::WhiteTick, 84, 373, 84, 382}));
}

// The in-place transform against a direct sum with the same (positive) sign.
TEST(Waterfall, LevelsMatchADirectTransform) {
    FrontEnd rx;
    uint32_t lcg = 5;
    for (std::size_t i = 0; i < 64; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        // Unsigned arithmetic wraps, so the sequence is the same on each run. The upper 16 bits
        // are never negative as an int, which keeps the values within -2000 to 1999.
        rx.IqHistoryI[i] = static_cast<int16_t>(static_cast<int>(lcg >> 16) % 4000 - 2000);
        lcg = lcg * 1103515245u + 12345u;
        rx.IqHistoryQ[i] = static_cast<int16_t>(static_cast<int>(lcg >> 16) % 4000 - 2000);
    }
    // A start in mid-ring proves that the index is honoured: the sum below takes the sample at 17
    // first and the one at 16 last.
    rx.IqHistoryIndex = 17;
    Waterfall w;
    const auto got = w.Levels(rx);
    for (int n = 0; n < 64; ++n) {
        std::complex<double> x = 0;
        // The row is ordered by frequency with zero offset in the middle: element 32 is bin 0,
        // element 0 is bin 32.
        const int k = (n + 32) % 64;
        for (int m = 0; m < 64; ++m) {
            const std::size_t j = (17u + static_cast<std::size_t>(m)) & 63u;
            // A raised cosine without the usual factor of one half: 0 at m = 0, 2 at m = 32. The
            // level formula below counts on this scale.
            const double win = 1 - std::cos(2 * std::numbers::pi * m / 64);
            x += win * std::complex<double>(rx.IqHistoryI[j], rx.IqHistoryQ[j]) *
                 std::polar(1.0, 2 * std::numbers::pi * k * m / 64);
        }
        const double p = std::norm(x);
        // 22000 lies just under e^10 (about 22026), so levels start from 0 without a jump and
        // never go negative. A power of 1e6 gives (13.816 - 10) * 13.8 = 52.7, so 53. There is no
        // upper limit here.
        const int want = p > 22000 ? static_cast<int>(std::lround((std::log(p) - 10) * 13.8)) : 0;
        EXPECT_NEAR(got[static_cast<std::size_t>(n)], want, 1) << n;
    }
}

// Plays one second of a tone through a station tuned to 1000 Hz, then draws one row from the I/Q
// history this leaves in the front end. If several pixels share the top value, max_element returns
// the leftmost.
int BrightestPixelForTone(double offsetHz) {
    HeadlessHost host;
    Station st(host);
    EXPECT_TRUE(st.ComputeRatePlan(8000));
    st.SetFrequency(1000, SideBoth);
    for (int n = 0; n < 8000; ++n)
        st.RxSample(static_cast<int16_t>(
            std::lround(8000 * std::cos(2 * std::numbers::pi * (1000 + offsetHz) * n / 8000.0))));
    const auto px = WaterfallPixels(Waterfall().Levels(st.receiver.front));
    return static_cast<int>(std::max_element(px.begin(), px.end()) - px.begin());
}

TEST(Waterfall, ToneLandsWhereTheClickTunes) {
    EXPECT_EQ(BrightestPixelForTone(0), 48);
    // 50 Hz is 6.4 elements of 7.8125 Hz, and 96 pixels for 64 elements make 1.5 pixels each: 6.4
    // * 1.5 = 9.6. Testing both signs shows that the axis is not mirrored.
    const int up = BrightestPixelForTone(50) - 48; // element 38.4
    EXPECT_TRUE(up == 9 || up == 10) << up;
    const int down = 48 - BrightestPixelForTone(-50);
    EXPECT_TRUE(down == 9 || down == 10) << down;
}

TEST(Waterfall, RowsEveryEighthSymbolSilenceAndOverload) {
    FrontEnd rx;
    Waterfall w;
    for (int i = 1; i <= 6; ++i)
        EXPECT_FALSE(w.DrawWaterfallLine(rx)) << i;
    auto row = w.DrawWaterfallLine(rx); // the 7th symbol
    // ASSERT rather than EXPECT, because the lines after it dereference the row.
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->overload);
    for (auto v : row->grey)
        EXPECT_EQ(v, 0); // silence is black
    // Raised between two rows, the flag has to survive seven calls without a row, until the 15th
    // call reports and clears it.
    rx.OverloadFlag = true;
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(w.DrawWaterfallLine(rx));
    row = w.DrawWaterfallLine(rx); // the 15th
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->overload);
    EXPECT_FALSE(rx.OverloadFlag);
    for (int i = 0; i < 7; ++i)
        w.DrawWaterfallLine(rx);
    EXPECT_FALSE(w.DrawWaterfallLine(rx)->overload); // only that one row
}

// Three pixels cover two elements. Pixel 48 takes element 32 alone; 49 is a quarter of element 32
// and three quarters of 33; 50 is three quarters of 33 and a quarter of 34. Limiting before the
// blend would make pixel 49 (300 + 255) / 4 = 138.
TEST(Waterfall, PixelsBlendUnlimitedLevels) {
    std::array<int, 64> levels{};
    levels[32] = 400;
    levels[33] = 100;
    levels[34] = 20;
    levels[0] = 80;
    levels[63] = 40;
    const auto px = WaterfallPixels(levels);
    EXPECT_EQ(px[48], 255);             // limited when drawn
    EXPECT_EQ(px[49], (300 + 400) / 4); // 175: the blend uses 400, not 255
    EXPECT_EQ(px[50], (300 + 20) / 4);
    EXPECT_EQ(px[95], (3 * 40 + 80) / 4); // pixel 95 wraps to element 0
}

} // namespace
} // namespace vorka
