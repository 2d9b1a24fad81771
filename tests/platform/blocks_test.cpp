// SPDX-License-Identifier: GPL-3.0-or-later
// What the audio callbacks do with the blocks, without a sound card: capture
// samples packed into 1024-byte blocks, playback blocks cut into buffers of
// whatever size the card asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/tx/modulator.h"
#include "platform/capture_pace.h"
#include "platform/live_device.h"

namespace {

using vorka::CaptureBlocks;
using vorka::kCaptureBlockBytes;
using vorka::kCaptureBlockCount;
using vorka::kCaptureBlockSamples;
using vorka::PlaybackBlocks;

std::vector<int16_t> Ramp(std::size_t n, int start) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(start + static_cast<int>(i) * 37 - 20000);
    return v;
}

// Samples back out of the little-endian bytes of a block.
std::vector<int16_t> Samples(const CaptureBlocks::Block& b) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i + 1 < b.bytes; i += 2)
        out.push_back(static_cast<int16_t>(b.data[i] | (b.data[i + 1] << 8)));
    return out;
}

TEST(CaptureBlocks, PacksSamplesLittleEndianIntoWholeBlocksInOrder) {
    CaptureBlocks blocks;
    std::atomic<uint64_t> overruns{0};
    const std::vector<int16_t> in = Ramp(3 * kCaptureBlockSamples + 100, 5);
    // Callback buffers of an odd size that do not line up with the blocks.
    std::size_t handed = 0;
    for (std::size_t i = 0; i < in.size(); i += 333)
        handed += blocks.Append(in.data() + i, std::min<std::size_t>(333, in.size() - i), overruns);
    EXPECT_EQ(handed, 3u);
    EXPECT_EQ(blocks.Flush(), 1u) << "the part-filled block";
    EXPECT_EQ(blocks.Flush(), 0u);

    std::vector<int16_t> out;
    std::vector<uint32_t> sizes;
    while (const CaptureBlocks::Block* b = blocks.NextFilled()) {
        sizes.push_back(b->bytes);
        const std::vector<int16_t> s = Samples(*b);
        out.insert(out.end(), s.begin(), s.end());
        blocks.GiveBack();
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1024, 1024, 1024, 200}));
    EXPECT_EQ(out, in);
    EXPECT_EQ(overruns.load(), 0u);

    // Byte order made plain: 0x1234 arrives as 34 12.
    const int16_t one = 0x1234;
    for (std::size_t i = 0; i < kCaptureBlockSamples; ++i)
        blocks.Append(&one, 1, overruns);
    const CaptureBlocks::Block* b = blocks.NextFilled();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data[0], 0x34);
    EXPECT_EQ(b->data[1], 0x12);
}

// With every block held by a slow processing thread, audio is dropped (and
// counted), never written over a block that has not been given back.
TEST(CaptureBlocks, FullRingDropsAudioAndCountsOverruns) {
    CaptureBlocks blocks;
    std::atomic<uint64_t> overruns{0};
    std::size_t handed = 0;
    for (std::size_t i = 0; i < kCaptureBlockCount; ++i) {
        const std::vector<int16_t> block = Ramp(kCaptureBlockSamples, static_cast<int>(i));
        handed += blocks.Append(block.data(), block.size(), overruns);
    }
    EXPECT_EQ(handed, kCaptureBlockCount);
    const std::vector<int16_t> late = Ramp(kCaptureBlockSamples, 999);
    EXPECT_EQ(blocks.Append(late.data(), 100, overruns), 0u);
    EXPECT_EQ(blocks.Append(late.data(), 100, overruns), 0u);
    EXPECT_EQ(overruns.load(), 2u);
    EXPECT_EQ(Samples(*blocks.NextFilled()), Ramp(kCaptureBlockSamples, 0)) << "oldest intact";

    blocks.GiveBack(); // one block free again: capture goes on
    EXPECT_EQ(blocks.Append(late.data(), late.size(), overruns), 1u);
    for (std::size_t i = 1; i < kCaptureBlockCount; ++i)
        blocks.GiveBack();
    EXPECT_EQ(Samples(*blocks.NextFilled()), late);
    EXPECT_EQ(overruns.load(), 2u);
}

struct Played {
    std::vector<int16_t> samples;
    std::vector<uint32_t> tags;
    std::vector<std::size_t> finishedPerCall;
};

// Renders `calls` card buffers of `frames` and collects what comes out.
void RenderCalls(PlaybackBlocks& blocks, std::size_t calls, std::size_t frames, Played& out,
                 std::atomic<uint64_t>& underruns) {
    for (std::size_t c = 0; c < calls; ++c) {
        std::vector<int16_t> buffer(frames, 12345);
        out.finishedPerCall.push_back(blocks.Render(buffer.data(), frames, underruns));
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.end());
        uint32_t tag = 0;
        while (blocks.NextDone(tag))
            out.tags.push_back(tag);
    }
}

TEST(PlaybackBlocks, PlaysBlocksBackToBackAndReturnsEachTagWhenItsLastSampleIsOut) {
    PlaybackBlocks blocks;
    std::atomic<uint64_t> underruns{0};
    const std::vector<int16_t> a = Ramp(352, 0);
    const std::vector<int16_t> b = Ramp(353, 1000);
    ASSERT_TRUE(blocks.Write(a.data(), a.size(), 7));
    ASSERT_TRUE(blocks.Write(b.data(), b.size(), 9));

    Played p;
    // 300 + 300: a ends inside the second buffer; b inside the third.
    RenderCalls(blocks, 3, 300, p, underruns);
    EXPECT_EQ(p.finishedPerCall, (std::vector<std::size_t>{0, 1, 1}));
    EXPECT_EQ(p.tags, (std::vector<uint32_t>{7, 9}));
    std::vector<int16_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.resize(900, 0); // the rest of the last buffer is silence
    EXPECT_EQ(p.samples, expected);
}

// Silence while nothing is queued. Running dry between blocks of a
// transmission is an underrun (counted once per dry spell); before the first
// block and after the end-marked one it is not, and nothing after the end
// mark is played.
TEST(PlaybackBlocks, UnderrunsOnlyInsideATransmissionAndNothingAfterTheEnd) {
    PlaybackBlocks blocks;
    std::atomic<uint64_t> underruns{0};
    Played p;
    RenderCalls(blocks, 2, 100, p, underruns);
    EXPECT_EQ(underruns.load(), 0u) << "not started yet";
    EXPECT_EQ(p.samples, std::vector<int16_t>(200, 0));

    const std::vector<int16_t> a = Ramp(100, 0);
    blocks.Write(a.data(), a.size(), 1);
    RenderCalls(blocks, 3, 100, p, underruns);
    EXPECT_EQ(underruns.load(), 1u) << "one dry spell, however long";

    blocks.Write(a.data(), a.size(), vorka::SymEnd);
    blocks.Write(a.data(), a.size(), 2); // rendered after the end mark
    RenderCalls(blocks, 3, 100, p, underruns);
    EXPECT_EQ(underruns.load(), 1u);
    EXPECT_EQ(p.tags, (std::vector<uint32_t>{1, vorka::SymEnd}));
    std::vector<int16_t> expected(200, 0);
    expected.insert(expected.end(), a.begin(), a.end());
    expected.resize(500, 0);
    expected.insert(expected.end(), a.begin(), a.end());
    expected.resize(800, 0);
    EXPECT_EQ(p.samples, expected);

    blocks.Reset(); // the next transmission starts afresh
    blocks.Write(a.data(), a.size(), 3);
    Played q;
    RenderCalls(blocks, 1, 100, q, underruns);
    EXPECT_EQ(q.tags, (std::vector<uint32_t>{3}));
    EXPECT_EQ(q.samples, a);
}

// The tag ring is as large as the block ring; should the processing thread
// leave tags untaken, a played-out block waits for room instead of losing
// its tag.
TEST(PlaybackBlocks, WaitsForRoomForTagsInsteadOfDroppingThem) {
    PlaybackBlocks blocks;
    std::atomic<uint64_t> underruns{0};
    const std::vector<int16_t> a = Ramp(10, 0);
    std::vector<int16_t> buffer(10);
    for (uint32_t t = 0; t < PlaybackBlocks::kSlots; ++t) {
        ASSERT_TRUE(blocks.Write(a.data(), a.size(), t));
        EXPECT_EQ(blocks.Render(buffer.data(), buffer.size(), underruns), 1u);
    }
    ASSERT_TRUE(blocks.Write(a.data(), a.size(), 100));
    EXPECT_EQ(blocks.Render(buffer.data(), buffer.size(), underruns), 0u)
        << "all tags untaken: the block is out but not finished";
    uint32_t tag = 0;
    std::vector<uint32_t> tags;
    while (blocks.NextDone(tag))
        tags.push_back(tag);
    EXPECT_EQ(tags.size(), PlaybackBlocks::kSlots);
    EXPECT_EQ(blocks.Render(buffer.data(), buffer.size(), underruns), 1u);
    ASSERT_TRUE(blocks.NextDone(tag));
    EXPECT_EQ(tag, 100u);
}

} // namespace

// The pace of the capture: a processing thread that keeps up shows a lag
// that stays put; one that falls behind, a lag that grows with the blocks
// left waiting.
TEST(CapturePace, LagStaysWhileKeptUpAndGrowsWhenBehind) {
    using std::chrono::milliseconds;
    using vorka::CapturePace;
    const double rate = 11025.0;
    const auto block = std::chrono::duration_cast<CapturePace::Clock::duration>(
        std::chrono::duration<double>(kCaptureBlockSamples / rate));
    CapturePace pace(1.0);
    CapturePace::Clock::time_point t{};
    // Kept up: one block as each falls due, processed in 2 ms.
    for (int i = 0; i < 50; ++i) {
        t += block;
        pace.Pumped(1, kCaptureBlockSamples, rate, t + milliseconds(2), milliseconds(2), 0);
    }
    EXPECT_NEAR(pace.lagSeconds(), 0.0, 1e-6);
    ASSERT_TRUE(pace.Due(t + milliseconds(2)));
    const std::string kept = pace.Report(t + milliseconds(2));
    EXPECT_NE(kept.find("50 blocks"), std::string::npos) << kept;
    EXPECT_NE(kept.find("at most 1 blocks waiting"), std::string::npos) << kept;
    EXPECT_NE(kept.find("0 overruns"), std::string::npos) << kept;
    // Behind: the pumps come every four blocks' time and take three blocks
    // each, so one more block waits at every pump.
    double lag = pace.lagSeconds();
    for (int i = 0; i < 10; ++i) {
        t += 4 * block;
        pace.Pumped(3, 3 * kCaptureBlockSamples, rate, t, milliseconds(30), 2);
        EXPECT_GT(pace.lagSeconds(), lag + 0.9 * kCaptureBlockSamples / rate);
        lag = pace.lagSeconds();
    }
    EXPECT_TRUE(pace.Due(t));
    const std::string behind = pace.Report(t);
    EXPECT_NE(behind.find("at most 3 blocks waiting"), std::string::npos) << behind;
    EXPECT_NE(behind.find("longest pump 30.0 ms"), std::string::npos) << behind;
    EXPECT_NE(behind.find("2 overruns"), std::string::npos) << behind;
}
