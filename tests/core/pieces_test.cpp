// SPDX-License-Identifier: GPL-3.0-or-later
// Capture blocks of any size, fed in any split, give the same decoding.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/station/capture.h"
#include "core/station/station.h"
#include "psk_signal.h"

namespace vorka {
namespace {

// Decodes one generated signal several times, with its bytes cut up differently or with an
// observer attached, and demands identical results. DecodeInCuts feeds the pieces to a fresh
// Station through CaptureBlockDone and gathers the text. It also returns the tuned frequency and
// two phase counters, which would reveal a lost or doubled sample even where the text still
// agrees. The cuts must rise and end at the size of the data, or the tail is not decoded.
struct Decoded {
    std::string text;
    double rxFreq;
    uint16_t bitClock;
    uint16_t ncoPhase;
};

Decoded DecodeInCuts(const std::vector<uint8_t>& bytes, int mode,
                     const std::vector<std::size_t>& cuts, CaptureObserver* observer = nullptr) {
    HeadlessHost host;
    Station st(host);
    st.captureObserver = observer;
    EXPECT_TRUE(st.varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    st.OperatingMode = mode;
    EXPECT_TRUE(st.ComputeRatePlan(11025));
    st.SetFrequency(1002.5, SideBoth); // off the signal, so AFC has work to do
    st.ResetRxAverages();
    Decoded d;
    std::size_t pos = 0;
    for (std::size_t cut : cuts) {
        // Each cut is the end offset of a piece, and two equal cuts give an empty one. After an
        // odd length the next piece still starts at the cut, so the left-out byte is not carried
        // over.
        CaptureBlockDone(st, bytes.data() + pos, static_cast<uint32_t>(cut - pos));
        pos = cut;
        uint8_t c;
        // Emptied after every piece, so the received characters do not pile up in the queue during
        // a long signal.
        while (st.varicode.RxCharPop(c))
            d.text += static_cast<char>(c);
    }
    d.rxFreq = st.RxFreq();
    d.bitClock = st.receiver.front.BitClock;
    d.ncoPhase = st.receiver.front.RxNcoPhase;
    return d;
}

TEST(CaptureBlocks, PiecesDecodeLikeWholeBlocks) {
    const auto alphabet = testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    for (auto mode : {testsignal::Mode::Bpsk, testsignal::Mode::Qpsk}) {
        testsignal::SignalOptions opt;
        opt.mode = mode;
        opt.snrDb = 0.0;
        const std::string text = "pieces of a block decode alike 0123456789";
        const auto pcm = testsignal::ToPcm16(testsignal::Generate(alphabet, text, opt).samples);
        std::vector<uint8_t> bytes;
        for (int16_t s : pcm) {
            // Low byte first, the order in which CaptureBlockDone reads samples.
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
        std::vector<std::size_t> whole, pieces;
        // Stops short of the end, because the final cut is added below; data that fills its last
        // block exactly thus gets no empty extra piece.
        for (std::size_t p = kCaptureBlockBytes; p < bytes.size(); p += kCaptureBlockBytes)
            whole.push_back(p);
        whole.push_back(bytes.size());
        std::mt19937 rng(3);
        std::uniform_int_distribution<std::size_t> len(0, 700);
        for (std::size_t p = 0;;) {
            p += 2 * len(rng); // whole samples, empty pieces included
            if (p >= bytes.size()) break;
            pieces.push_back(p);
        }
        pieces.push_back(bytes.size());

        const int m = mode == testsignal::Mode::Bpsk ? ModeBpsk : ModeQpsk;
        const Decoded a = DecodeInCuts(bytes, m, whole);
        const Decoded b = DecodeInCuts(bytes, m, pieces);
        // Compared with the sent text too, since two equally wrong decodings would pass the other
        // checks.
        EXPECT_EQ(a.text, text);
        EXPECT_EQ(a.text, b.text);
        // Exact equality is intended: the same samples in the same order must steer the AFC
        // through the same steps.
        EXPECT_EQ(a.rxFreq, b.rxFreq);
        EXPECT_EQ(a.bitClock, b.bitClock);
        EXPECT_EQ(a.ncoPhase, b.ncoPhase);
    }
}

struct KeptSamples : CaptureObserver {
    void CaptureSamples(const int16_t* samples, std::size_t count) override {
        EXPECT_LE(count, kCaptureBlockSamples);
        // Copies the samples during the call, so nothing depends on how long the caller's buffer
        // lives.
        kept.insert(kept.end(), samples, samples + count);
    }
    std::vector<int16_t> kept;
};

// The observer hears every whole sample once, in order, in pieces of at most
// a block, whatever the blocks' sizes (one over 512 samples, odd byte counts);
// the receive chain decodes as it does without one.
TEST(CaptureBlocks, ObserverHearsEverySampleAndChangesNothing) {
    const auto alphabet = testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    testsignal::SignalOptions opt;
    opt.snrDb = 0.0;
    const std::string text = "the band hears it too";
    const auto pcm = testsignal::ToPcm16(testsignal::Generate(alphabet, text, opt).samples);
    std::vector<uint8_t> bytes;
    for (int16_t s : pcm) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    std::vector<std::size_t> cuts;
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> len(0, 1500); // up to three blocks, odd ones too
    for (std::size_t p = 0;;) {
        p += len(rng);
        if (p >= bytes.size()) break;
        cuts.push_back(p);
    }
    cuts.push_back(bytes.size());
    // A piece with an odd byte count leaves its last byte out, in both runs.
    std::vector<int16_t> expected;
    // The step sets from to the end of the current piece and only then advances i. With cuts 3 and
    // 8, the first piece gives bytes 0-1 and drops 2; the second starts at 3, gives 3-4 and 5-6,
    // and drops 7.
    for (std::size_t i = 0, from = 0; i < cuts.size(); from = cuts[i++])
        for (std::size_t b = from; b + 1 < cuts[i]; b += 2)
            expected.push_back(static_cast<int16_t>(
                static_cast<uint16_t>(bytes[b] | (static_cast<uint16_t>(bytes[b + 1]) << 8))));

    KeptSamples observer;
    const Decoded with = DecodeInCuts(bytes, ModeBpsk, cuts, &observer);
    // Same cuts as above, so the observer is the only difference between the runs.
    const Decoded without = DecodeInCuts(bytes, ModeBpsk, cuts);
    EXPECT_EQ(observer.kept, expected);
    // Not compared with the sent text: an odd piece makes the following ones start in the middle
    // of a sample, so the decoded text need not match it.
    EXPECT_EQ(with.text, without.text);
    EXPECT_EQ(with.rxFreq, without.rxFreq);
    EXPECT_EQ(with.bitClock, without.bitClock);
    EXPECT_EQ(with.ncoPhase, without.ncoPhase);
}

} // namespace
} // namespace vorka
