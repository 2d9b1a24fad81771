// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/station/station.h"

namespace vorka {
namespace {

// Checks that a frequency set on a Station reaches the stored value, the host's text and the phase
// increment of the chosen side. The tests read all three back after each call. Frequency and rate
// plan may come in either order, because the increment is worked out again when either changes.
TEST(SetFrequency, StoresFractionShowsRoundedAndSkipsUnchangedText) {
    HeadlessHost host;
    Station st(host);
    ASSERT_TRUE(st.ComputeRatePlan(11025));
    st.SetFrequency(1000.37, SideReceive);
    EXPECT_EQ(st.RxFreq(), 1000.37);
    EXPECT_EQ(host.rxText, "1000");
    EXPECT_EQ(st.receiver.NcoInc(), PhaseIncrement(1000.37, 11025));
    EXPECT_EQ(host.txText, "");
    // Counted after the first call, so the next two calls must add no text update although the
    // stored value moves.
    const int changes = host.frequencyTextChanges;
    st.SetFrequency(1000.4, SideReceive);
    EXPECT_EQ(host.frequencyTextChanges, changes);
    EXPECT_EQ(st.RxFreq(), 1000.4);
    st.SetFrequency(1000.5, SideReceive); // halves to even: still 1000
    EXPECT_EQ(host.frequencyTextChanges, changes);
    st.SetFrequency(1001.5, SideReceive);
    EXPECT_EQ(host.rxText, "1002");
}

TEST(SetFrequency, SidesAreIndependent) {
    HeadlessHost host;
    Station st(host);
    ASSERT_TRUE(st.ComputeRatePlan(11025));
    st.SetFrequency(1500, SideBoth);
    EXPECT_EQ(host.rxText, "1500");
    EXPECT_EQ(host.txText, "1500");
    st.SetFrequency(1000, SideTransmit);
    EXPECT_EQ(st.RxFreq(), 1500);
    EXPECT_EQ(st.freq.TxFreq, 1000);
    // 1000 / 11025 * 65536 = 5944.3, rounded to 5944.
    EXPECT_EQ(st.freq.TxNcoInc, 5944);
    EXPECT_EQ(host.rxText, "1500");
    EXPECT_EQ(host.txText, "1000");
}

TEST(SetFrequency, IncrementsWithoutRateZeroAndWrapping) {
    HeadlessHost host;
    Station st(host);
    st.SetFrequency(1000, SideBoth);
    EXPECT_EQ(st.receiver.NcoInc(), 0);
    EXPECT_EQ(st.freq.TxNcoInc, 0);
    EXPECT_EQ(host.rxText, "1000");
    ASSERT_TRUE(st.ComputeRatePlan(11025));
    EXPECT_EQ(st.receiver.NcoInc(), 5944); // the plan recomputes from the stored frequency
    st.SetFrequency(0, SideReceive);
    EXPECT_EQ(st.receiver.NcoInc(), 0);
    // The increment is kept modulo 65536, so a negative frequency turns the phase backwards and
    // one full rate too high aliases to the same step as 1000 Hz.
    st.SetFrequency(-1000, SideReceive);
    EXPECT_EQ(st.receiver.NcoInc(), 65536 - 5944);
    st.SetFrequency(11025 + 1000, SideReceive);
    EXPECT_EQ(st.receiver.NcoInc(), 5944);
}

} // namespace
} // namespace vorka
