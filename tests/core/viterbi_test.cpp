// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "core/station/station.h"
#include "recording_host.h"

namespace vorka {
namespace {

TEST(SymbolDistance, Circular) {
    EXPECT_EQ(SymbolDistance(0, 192), 64);
    EXPECT_EQ(SymbolDistance(10, 250), 16);
    EXPECT_EQ(SymbolDistance(0, 128), 128);
    EXPECT_EQ(SymbolDistance(200, 70), 126);
    EXPECT_EQ(SymbolDistance(70, 200), 126);
}

TEST(ViterbiInit, TableAndStartMetrics) {
    Viterbi v;
    v.ViterbiInit();
    const int quarters[32] = {0, 3, 1, 2, 1, 2, 0, 3, 2, 1, 3, 0, 3, 0, 2, 1,
                              3, 0, 2, 1, 2, 1, 3, 0, 1, 2, 0, 3, 0, 3, 1, 2};
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(QpskSymbolTable[i], 64 * quarters[i]) << i;
    EXPECT_EQ(v.PathMetric, ViterbiInitMetrics);
    for (auto r : v.PathRegister)
        EXPECT_EQ(r, 0u);
}

// Encodes data bits the way the transmitter does: the register takes the
// complement of each bit, and the step is the table entry of the register.
std::vector<uint8_t> Encode(const std::vector<int>& bits) {
    unsigned reg = 0;
    std::vector<uint8_t> deltas;
    for (int b : bits) {
        reg = ((reg << 1) | static_cast<unsigned>(1 - b)) & 31u;
        deltas.push_back(QpskSymbolTable[reg]);
    }
    return deltas;
}

TEST(Viterbi, NoiselessStreamDecodesTwentySymbolsLate) {
    Viterbi v;
    v.ViterbiInit();
    std::vector<int> bits;
    uint32_t lfsr = 0xACE1u;
    for (int i = 0; i < 300; ++i) {
        lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
        bits.push_back(static_cast<int>(lfsr & 1u));
    }
    const auto deltas = Encode(bits);
    for (std::size_t k = 0; k < deltas.size(); ++k) {
        const Viterbi::Step s = v.Advance(deltas[k]);
        EXPECT_EQ(s.best, 0) << k;
        if (k < 20)
            EXPECT_EQ(s.bit, 1) << k;
        else
            EXPECT_EQ(s.bit, bits[k - 20]) << k;
    }
}

TEST(Viterbi, IdleStreamQualityOpensTheDetectOnSymbol25) {
    RecordingHost host;
    Station st(host);
    st.OperatingMode = ModeQpsk;
    st.controls.AfcChecked = false;
    const auto deltas = Encode(std::vector<int>(40, 0));
    for (std::size_t k = 0; k < 25; ++k) {
        st.receiver.sym.BitHistory = 0x15555; // keep the bit-run rules out of this test
        st.ViterbiDecode(deltas[k]);
        if (k == 23) {
            EXPECT_NEAR(st.receiver.sym.QpskQuality, 12.01, 0.005);
            EXPECT_FALSE(st.receiver.sym.DcdOpen);
        }
    }
    EXPECT_NEAR(st.receiver.sym.QpskQuality, 11.53, 0.005);
    EXPECT_TRUE(st.receiver.sym.DcdOpen);
    // Poor symbols push the quality above 25 and close it.
    for (int k = 0; k < 40 && st.receiver.sym.DcdOpen; ++k) {
        st.receiver.sym.BitHistory = 0x15555;
        st.ViterbiDecode(static_cast<uint8_t>(32 + 64 * k));
    }
    EXPECT_FALSE(st.receiver.sym.DcdOpen);
    EXPECT_GT(st.receiver.sym.QpskQuality, 25.0);
}

TEST(Viterbi, InvertedSenseMirrorsTheSteps) {
    // Decoding mirrored steps with the inverted setting equals decoding the
    // originals without it; 0 and 128 are their own mirrors.
    for (uint8_t delta : {0, 64, 128, 192, 10}) {
        HeadlessHost h1, h2;
        Station a(h1), b(h2);
        a.OperatingMode = b.OperatingMode = ModeQpsk;
        b.settings.InvertQpsk = true;
        a.ViterbiDecode(delta);
        b.ViterbiDecode(static_cast<uint8_t>(256 - delta));
        EXPECT_EQ(a.receiver.viterbi.PathMetric, b.receiver.viterbi.PathMetric) << int(delta);
        EXPECT_EQ(a.receiver.sym.QpskQuality, b.receiver.sym.QpskQuality) << int(delta);
    }
}

TEST(Viterbi, EqualMetricsKeepTheUpperTransition) {
    Viterbi v;
    v.ViterbiInit();
    v.PathMetric.fill(0);
    for (uint32_t k = 0; k < 16; ++k)
        v.PathRegister[k] = 0x100u * k;
    // The two transitions into a state expect steps s and 3 - s quarter turns:
    // 0 and 192, or 64 and 128. Delta 96 is 96 from both of the first pair and
    // 32 from both of the second, so every state sees a tie.
    v.Advance(96);
    for (unsigned j = 0; j < 16; ++j) {
        const uint32_t fromUpper = 0x100u * ((j + 16) >> 1);
        EXPECT_EQ(v.PathRegister[j], (fromUpper << 1) | (j & 1u)) << j;
    }
}

// Survivors all come from the lower half here (upper metrics are far worse), so
// each of the eight source registers feeds two states.
int DecideWithSources(unsigned setSources) {
    Viterbi v;
    v.ViterbiInit();
    for (unsigned k = 0; k < 16; ++k) {
        v.PathMetric[k] = k < 8 ? 0 : 1000;
        v.PathRegister[k] = (k < 8 && k < setSources) ? (1u << 19) : 0u;
    }
    return v.Advance(0).bit;
}

TEST(Viterbi, MajorityOfComplementedBitsWithCoinOnTie) {
    EXPECT_EQ(DecideWithSources(3), 1); // 6 of 16 set
    EXPECT_EQ(DecideWithSources(5), 0); // 10 of 16
    Viterbi v;
    v.ViterbiInit();
    int ones = 0;
    for (int n = 0; n < 400; ++n) {
        for (unsigned k = 0; k < 16; ++k) {
            v.PathMetric[k] = k < 8 ? 0 : 1000;
            v.PathRegister[k] = k < 4 ? (1u << 19) : 0u; // 8 of 16
        }
        ones += v.Advance(0).bit;
    }
    EXPECT_GT(ones, 140); // a fair coin: 200 +- 3 sigma (30)
    EXPECT_LT(ones, 260);
}

} // namespace
} // namespace vorka
