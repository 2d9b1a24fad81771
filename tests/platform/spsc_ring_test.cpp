// SPDX-License-Identifier: GPL-3.0-or-later
// The single-producer single-consumer ring: order, full and empty, and two
// threads passing a long run of items through a small ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/spsc_ring.h"

namespace {

using vorka::SpscRing;

TEST(SpscRing, KeepsOrderAndUsesEveryItsSlots) {
    SpscRing<int, 4> ring;
    int out = 0;
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Pop(out));
    EXPECT_EQ(ring.Front(), nullptr);

    // Wrapping round several times: the free-running counts pass the capacity.
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 5; ++round) {
        while (ring.Push(next))
            ++next;
        EXPECT_EQ(ring.Size(), 4u) << "round " << round;
        EXPECT_EQ(ring.Back(), nullptr);
        EXPECT_FALSE(ring.Push(-1)) << "a full ring stores nothing";
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(ring.Pop(out));
            EXPECT_EQ(out, expected++);
        }
        EXPECT_EQ(ring.Size(), 1u);
    }
    ASSERT_NE(ring.Front(), nullptr);
    EXPECT_EQ(*ring.Front(), expected) << "Front looks without taking";
    EXPECT_EQ(*ring.Front(), expected);
    ring.PopFront();
    EXPECT_TRUE(ring.Empty());

    // Filled in place through Back/Publish.
    *ring.Back() = 42;
    EXPECT_TRUE(ring.Empty()) << "nothing is visible before Publish";
    ring.Publish();
    ASSERT_TRUE(ring.Pop(out));
    EXPECT_EQ(out, 42);

    ring.Push(1);
    ring.Clear();
    EXPECT_TRUE(ring.Empty());
}

// Every item arrives exactly once and in order although the consumer often
// finds the ring empty and the producer often finds it full.
TEST(SpscRing, TwoThreadsPassEveryItemOnceInOrder) {
    struct Item {
        uint32_t seq;
        uint32_t check;
    };
    constexpr uint32_t kItems = 300000;
    SpscRing<Item, 8> ring;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kItems;) {
            if (ring.Push({i, ~i}))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::vector<uint32_t> bad;
    uint32_t expected = 0;
    while (expected < kItems) {
        const Item* item = ring.Front();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        if (item->seq != expected || item->check != ~expected) {
            if (bad.size() < 10) bad.push_back(expected);
        }
        ring.PopFront();
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(ring.Empty());
    EXPECT_TRUE(bad.empty()) << "first bad position " << bad.front();
}

} // namespace
