// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver's stages on their own: the quality estimate, the
// quality gate, the decisions and the acquisition, each fed the symbols or
// baseband it takes in the receiver.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "core/enhanced/acquisition.h"
#include "core/enhanced/carrier.h"
#include "core/enhanced/decisions.h"
#include "core/enhanced/quality.h"
#include "core/enhanced/quality_gate.h"
#include "psk_signal.h"

namespace vorka::enhanced {
namespace {

using C = std::complex<double>;
constexpr double kPi = std::numbers::pi;

C Point(int points, std::mt19937_64& rng) {
    const auto q = static_cast<int>(rng() % static_cast<uint64_t>(points));
    return std::polar(1.0, 2.0 * kPi * q / points);
}

// Es/N0 read over the last half of n symbols: a signal of unit mean power
// through a tap (Rayleigh fading, or 1), the loop's phase taken as the tap's
// own, and complex noise of power 10^(-esn0Db / 10).
double MeanReading(int points, bool fading, double esn0Db, bool signal, uint64_t seed) {
    constexpr std::size_t kSymbols = 4000;
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * std::pow(10.0, -esn0Db / 10.0)));
    std::vector<C> tap(kSymbols, C(1.0, 0.0));
    if (fading) tap = testsignal::FadingTap(kSymbols, 31.25, 0.5, rng);
    QualityEstimator q;
    double sum = 0.0;
    for (std::size_t k = 0; k < kSymbols; ++k) {
        const C h = signal ? tap[k] : C(0.0, 0.0);
        const C y = h * Point(points, rng) + C(gauss(rng), gauss(rng));
        const C unturn = std::abs(h) > 0.0 ? std::conj(h) / std::abs(h) : C(1.0, 0.0);
        q.Execute(y);
        q.Coherent(y, y * unturn, signal, signal, signal, points);
        if (k >= kSymbols / 2) sum += q.SymbolSnrDb();
    }
    return sum / (kSymbols / 2);
}

// On flat Rayleigh fading the moments alone see no signal (E|y|^4 =
// 2 (E|y|^2)^2); with the loop's phase the estimate reads the signal, and on
// noise it still reads none.
TEST(EnhancedQuality, ReadsTheSignalOnRayleighFadingAndNoneOnNoise) {
    for (const int points : {2, 4}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << points << " points, seed " << seed);
            EXPECT_NEAR(MeanReading(points, false, 15.0, true, seed), 15.0, 1.0);
            EXPECT_NEAR(MeanReading(points, true, 15.0, true, seed), 15.0, 2.0);
            EXPECT_LT(MeanReading(points, false, 15.0, false, seed), -10.0);
        }
    }
}

// The gate opens on a locked signal after its hold, stays open through a
// second-long fade to the noise, and shuts on the noise after the signal.
// The bits leaving as it opens come from symbols that carried the signal:
// those of the noise before it do not count.
TEST(EnhancedQualityGate, OpensHoldsThroughAFadeAndShutsAfterTheSignal) {
    for (const int points : {2, 4}) {
        SCOPED_TRACE(points);
        constexpr int kDelay = Decisions::kBitDelay;
        QualityGate gate(kDelay, points);
        std::mt19937_64 rng(5);
        std::normal_distribution<double> gauss(0.0, 0.05);
        const auto step = [&](double amplitude, bool locked) {
            const C y = amplitude * Point(points, rng) + C(gauss(rng), gauss(rng));
            gate.Measure(y);
            gate.Judge(y, y, locked); // the points stand at phase 0: nothing to remove
        };
        for (int k = 0; k < 100; ++k)
            step(0.0, false);
        EXPECT_FALSE(gate.Open());
        int openedAt = -1;
        bool carriedNoise = false;
        for (int k = 0; k < 200; ++k) {
            step(1.0, true);
            if (gate.Open() && openedAt < 0) openedAt = k;
            // The bit leaving now belongs to the symbol kDelay ago.
            if (gate.Open() && k < kDelay && gate.Carried()) carriedNoise = true;
        }
        EXPECT_GE(openedAt, 7); // the eighth symbol
        EXPECT_LT(openedAt, 40);
        EXPECT_FALSE(carriedNoise);
        for (int k = 0; k < 30; ++k) {
            step(0.05, false);
            EXPECT_TRUE(gate.Open()) << "fade, symbol " << k;
        }
        for (int k = 0; k < 200; ++k)
            step(1.0, true);
        int shutAfter = -1;
        for (int k = 0; k < 400 && shutAfter < 0; ++k) {
            step(0.0, false);
            if (!gate.Open()) shutAfter = k;
        }
        EXPECT_GE(shutAfter, 0);
        EXPECT_LT(shutAfter, 100);
    }
}

// A signal fading faster than the loop can hold (5 Hz of Doppler spread, the
// loop never locked) opens the gate on the symbol-to-symbol figure within a
// few seconds; noise alone, unlocked, never opens it.
TEST(EnhancedQualityGate, OpensOnAFastFadeTheLoopNeverHolds) {
    for (const int points : {2, 4}) {
        for (const uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << points << " points, seed " << seed);
            constexpr std::size_t kSymbols = 1500;
            for (const bool signal : {true, false}) {
                std::mt19937_64 rng(seed);
                std::normal_distribution<double> gauss(0.0, std::sqrt(0.5 * 0.01)); // 20 dB
                const std::vector<C> tap = testsignal::FadingTap(kSymbols, 31.25, 5.0, rng);
                QualityGate gate(Decisions::kBitDelay, points);
                int openedAt = -1;
                for (std::size_t k = 0; k < kSymbols && openedAt < 0; ++k) {
                    const C s = signal ? tap[k] * Point(points, rng) : C(0.0, 0.0);
                    const C y = s + C(gauss(rng), gauss(rng));
                    gate.Measure(y);
                    gate.Judge(y, y, false);
                    if (gate.Open()) openedAt = static_cast<int>(k);
                }
                if (signal) {
                    EXPECT_GE(openedAt, 0);
                    EXPECT_LT(openedAt, 400); // 12.8 s
                } else {
                    EXPECT_LT(openedAt, 0);
                }
            }
        }
    }
}

// The bridge keeps the bits of a shut gate in order until it opens again,
// and drops them, ending, once more than its limit have waited.
TEST(EnhancedFadeBridge, HoldsBitsInOrderAndDropsThemPastItsLimit) {
    FadeBridge bridge;
    EXPECT_FALSE(bridge.Hold(1, 1.0)); // not started: nothing waits
    bridge.Start();
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(bridge.Hold(k & 1, k));
    std::vector<double> order;
    bridge.Release([&](int bit, double reliability) {
        EXPECT_EQ(bit, static_cast<int>(reliability) & 1);
        order.push_back(reliability);
    });
    EXPECT_EQ(order, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(bridge.Holding());
    bridge.Start();
    for (std::size_t k = 0; k < FadeBridge::kLimit; ++k)
        EXPECT_TRUE(bridge.Hold(1, 1.0));
    EXPECT_FALSE(bridge.Hold(1, 1.0));
    EXPECT_FALSE(bridge.Holding());
    int released = 0;
    bridge.Release([&](int, double) { ++released; });
    EXPECT_EQ(released, 0);
}

// The pre-roll gives, oldest first, the newest run of bits whose symbols
// carried the signal's energy: not the noise before it, nor more than it
// keeps.
TEST(EnhancedPreRoll, ReleasesTheNewestRunThatCarriedTheSignal) {
    PreRoll roll;
    for (int k = 0; k < 200; ++k) // noise, then the signal's start
        roll.Add(k & 1, k, k < 190 ? 0.01 : 1.0);
    std::vector<double> got;
    roll.Release(0.1, [&](int bit, double reliability) {
        EXPECT_EQ(bit, static_cast<int>(reliability) & 1);
        got.push_back(reliability);
    });
    EXPECT_EQ(got, (std::vector<double>{190, 191, 192, 193, 194, 195, 196, 197, 198, 199}));
    got.clear();
    roll.Release(0.1, [&](int, double r) { got.push_back(r); });
    EXPECT_TRUE(got.empty()); // released once
    for (int k = 0; k < 200; ++k)
        roll.Add(1, k, 1.0);
    roll.Release(0.1, [&](int, double r) { got.push_back(r); });
    ASSERT_EQ(got.size(), PreRoll::kSize);
    EXPECT_EQ(got.front(), 200.0 - PreRoll::kSize);
    EXPECT_EQ(got.back(), 199.0);
}

// BPSK decisions: a bit (1: no phase change) leaves kBitDelay symbols after
// its symbol, the same coherent or differential, with a reliability that
// grows with the signal against the noise.
TEST(EnhancedDecisions, BpskBitsLeaveAfterTheDelayCoherentOrDifferential) {
    for (const bool locked : {true, false}) {
        Decisions d(false, false, 3.0);
        std::mt19937_64 rng(9);
        std::vector<int> sent;
        std::vector<int> got;
        double phase = 0.0;
        for (int k = 0; k < 200; ++k) {
            const int bit = static_cast<int>(rng() & 1u);
            if (!bit) phase += kPi;
            sent.push_back(bit);
            const C rotated = std::polar(1.0, phase);
            // Unlocked, the symbol as received turns 0.3 rad a symbol.
            const C y = locked ? rotated : rotated * std::polar(1.0, 0.3 * k);
            const auto out =
                d.Execute(y, locked ? rotated : y * std::polar(1.0, 1.0), locked, 1.0, 0.1);
            if (k < Decisions::kBitDelay) {
                EXPECT_FALSE(out);
                continue;
            }
            ASSERT_TRUE(out);
            if (k > Decisions::kBitDelay) {
                EXPECT_GT(out->reliability, 5.0);
            }
            got.push_back(out->bit);
        }
        // The first bit compares with the silence before: skip it.
        for (std::size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ(got[i], sent[i]) << (locked ? "coherent" : "differential") << " bit " << i;
    }
}

// Locked, but on a channel whose phase turns faster than the loop follows
// (here the loop removes nothing of a turn of 0.6 rad a symbol), the
// decisions fall back to differential ones and the bits stay right; on a
// steady phase they stay coherent.
TEST(EnhancedDecisions, FallBackToDifferentialWhereTheLoopCannotFollow) {
    for (const double turn : {0.0, 0.6}) {
        Decisions d(false, false, 3.0);
        std::mt19937_64 rng(4);
        std::normal_distribution<double> gauss(0.0, 0.05);
        std::vector<int> sent;
        int wrong = 0;
        double phase = 0.0;
        for (int k = 0; k < 400; ++k) {
            const int bit = static_cast<int>(rng() & 1u);
            if (!bit) phase += kPi;
            sent.push_back(bit);
            const C y = std::polar(1.0, phase + turn * k) + C(gauss(rng), gauss(rng));
            const auto out = d.Execute(y, y, true, 1.0, 0.005);
            const int at = k - Decisions::kBitDelay;
            if (out && at > 100 && out->bit != sent[static_cast<std::size_t>(at)]) ++wrong;
        }
        EXPECT_EQ(d.Coherent(), turn == 0.0) << turn;
        EXPECT_EQ(wrong, 0) << turn;
    }
}

// Acquisition alone, with a phase loop: a BPSK carrier 10 Hz from the
// tuning is pulled in (the mixer ends within 1 Hz of it), and the symbols
// taken while pulling in are marked untrusted, the later ones trusted.
TEST(EnhancedAcquisition, PullsTheMixerOntoACarrierAndMarksThePull) {
    AcquisitionConfig config;
    config.rateHz = 500.0;
    config.samplesPerSymbol = 16.0;
    config.centreHz = 1000.0;
    Acquisition acquisition(config);
    PhaseLoop loop(2, 2.0, 1.0, 0.75 * 31.25 / 4.0);
    QualityGate gate(config.bitDelay, 2);
    std::mt19937_64 rng(3);
    std::normal_distribution<double> gauss(0.0, 0.1);
    const double carrier = 1010.0;
    double mixer = config.centreHz;
    double phase = 0.0;
    double data = 0.0;
    bool sawUntrusted = false;
    bool trustedAtEnd = true;
    for (int k = 0; k < 31 * 12; ++k) {
        if (rng() & 1u) data += kPi; // random reversals
        C symbol{};
        for (int i = 0; i < 16; ++i) {
            phase += 2.0 * kPi * (carrier - mixer) / 500.0;
            const C x = std::polar(1.0, phase + data) + C(gauss(rng), gauss(rng));
            acquisition.Baseband(x, x, mixer);
            symbol += x / 16.0;
        }
        gate.Measure(symbol);
        const auto r = loop.Execute(symbol, acquisition.Aid(gate));
        gate.Judge(symbol, r.rotated, loop.Locked());
        acquisition.Read(loop.Locked(), mixer);
        mixer =
            acquisition.Steer(loop, mixer, loop.Locked(), gate.SignalSeen(), gate.SquelchOpen());
        if (!acquisition.Trusted()) sawUntrusted = true;
        if (k > 31 * 11) trustedAtEnd = trustedAtEnd && acquisition.Trusted();
    }
    EXPECT_NEAR(mixer + loop.OffsetHz(), carrier, 1.0);
    EXPECT_TRUE(sawUntrusted);
    EXPECT_TRUE(trustedAtEnd);
}

} // namespace
} // namespace vorka::enhanced
