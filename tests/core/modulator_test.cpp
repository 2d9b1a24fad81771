// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tx_rig.h"

namespace vorka {
namespace {

// Opens playback without the sequencer, so codes can be rendered one by one.
struct ModRig : TxRig {
    // Capture is closed before playback opens, as the station goes from receiving to sending.
    // EXPECT is used because ASSERT cannot return from a constructor.
    explicit ModRig(double rate = 11025) : TxRig(rate) {
        st.CloseCapture();
        st.OpenPlayback();
        EXPECT_TRUE(st.Transmitting());
    }
    // Renders one symbol and takes its block from the queue at once, so that the oldest block is
    // always the one just rendered. The tag carries the symbol code and shows that the two belong
    // together.
    std::vector<int16_t> Render(uint8_t code) {
        st.RenderSymbol(code);
        BlockQueuePlayback::Block b;
        EXPECT_TRUE(playback.PlayOldest(b));
        EXPECT_EQ(b.tag, code);
        return b.samples;
    }
};

TEST(RenderSymbol, BlockLengthsFollowTheSymbolClock) {
    ModRig r;
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        lengths.push_back(r.Render(0x19).size());
        total += lengths.back();
        // The blocks are used as a ring of nine, and the length is in bytes, two per sample.
        EXPECT_EQ(r.st.sound.dwBufferLength[static_cast<std::size_t>(i % 9)], 2 * lengths.back());
    }
    // A symbol lasts 11025 / 31.25 = 352.8 samples. The clock carries its fraction over, so five
    // symbols take 4 * 353 + 352 = 1764 samples, exactly 5 * 352.8.
    const std::vector<std::size_t> start = {353, 353, 353, 353, 352};
    EXPECT_EQ(std::vector<std::size_t>(lengths.begin(), lengths.begin() + 5), start);
    for (auto n : lengths)
        EXPECT_TRUE(n == 352 || n == 353) << n;
    // 1000 symbols at 31.25 baud are 32 s: 352800 samples at 11025 Hz.
    EXPECT_NEAR(static_cast<double>(total), 352800.0, 1.0);
    EXPECT_EQ(r.st.sound.NextPlayBlock, 1000 % 9);
}

// Double-precision model of one symbol: the phasor moves from phase index p to
// c with raised-cosine weights while the carrier turns.
struct Model {
    double clock;   // symbol clock, 0..1 per symbol
    double carrier; // carrier phase, turns
    double clockStep, carrierStep;
    // Returns n samples and leaves both clocks where they stopped. Calls must therefore follow the
    // rendered symbols in the same order and with the same lengths, or the model drifts away from
    // the modulator.
    std::vector<double> Symbol(int p, int c, std::size_t n) {
        // Index k stands for k quarter turns ahead of the carrier; index 4 is carrier off and has
        // no amplitude.
        auto iq = [](int k, double& i, double& q) {
            i = k == 4 ? 0 : std::cos(k * std::numbers::pi / 2);
            q = k == 4 ? 0 : -std::sin(k * std::numbers::pi / 2);
        };
        double ip, qp, ic, qc;
        iq(p, ip, qp);
        iq(c, ic, qc);
        std::vector<double> out;
        for (std::size_t s = 0; s < n; ++s) {
            // The new phasor's weight rises from 0 through one half at mid-symbol to 1, and the
            // two weights add up to 1, so a steady phase keeps its full amplitude.
            const double wNew = (1 - std::cos(std::numbers::pi * clock)) / 2;
            const double wOld = 1 - wNew;
            const double th = 2 * std::numbers::pi * carrier;
            out.push_back(32767 * ((ip * wOld + ic * wNew) * std::cos(th) +
                                   (qp * wOld + qc * wNew) * std::sin(th)));
            clock += clockStep;
            // Only the whole turn is dropped. After 353 samples the clock stands at 353 / 352.8 =
            // 1.0006, and the next symbol starts at 0.0006.
            clock -= std::floor(clock);
            carrier += carrierStep;
            carrier -= std::floor(carrier);
        }
        return out;
    }
};

TEST(RenderSymbol, SamplesFollowTheRaisedCosineModel) {
    ModRig r;
    // Uses the station's own rounded increments, not the ideal ratios, so the phase cannot drift
    // apart over the ten symbols.
    Model m{0.0, 0.0, r.st.plan.TxSymbolInc / 4294967296.0, r.st.freq.TxNcoInc / 65536.0};
    // Ramp up to index 0, steady, reversal, QPSK steps, ramp down, silence.
    struct Step {
        uint8_t code;
        int from, to;
    } steps[] = {{0x09, 4, 0}, {0x19, 0, 0}, {0x18, 0, 2}, {0x18, 2, 0}, {0x19, 0, 0},
                 {0x00, 0, 4}, {0x00, 4, 4}, {0x18, 4, 2}, {0x19, 2, 2}, {0x00, 2, 4}};
    int worst = 0;
    for (const auto& s : steps) {
        const auto got = r.Render(s.code);
        const auto want = m.Symbol(s.from, s.to, got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(got[i] - want[i]))));
        EXPECT_EQ(r.st.mod.PrevPhase, s.to);
        if (s.to == 4) {
            EXPECT_LE(std::abs(got.back()), 300) << "ramp down ends near zero";
        }
        // Off to off must be exact silence, with no rounding residue.
        if (s.from == 4 && s.to == 4) {
            for (int16_t v : got)
                ASSERT_EQ(v, 0);
        }
        if (s.from != 4 && s.to != 4 && s.from != s.to) {
            // A reversal passes through zero mid-symbol.
            const std::size_t mid = got.size() / 2;
            // Opposite phasors at half weight cancel. The envelope moves by up to 32767 * pi /
            // 352.8 = 292 per sample here, so 400 lets the middle sample miss the crossing by
            // about one sample.
            EXPECT_LE(std::abs(got[mid]), 400);
        }
    }
    // Table oscillator and weights are each within a few units of the model.
    EXPECT_LE(worst, 12);
}

TEST(RenderSymbol, QpskFromThePreamble) {
    ModRig r;
    // Each reversal shifts a one into the five-bit register, so 37 of them fill it (31) well
    // before the check.
    for (int i = 0; i < 37; ++i)
        r.Render(0x18);
    EXPECT_EQ(r.st.mod.ConvShift, 31);
    r.host.vectors.clear();
    const uint8_t before = r.st.mod.PrevPhase;
    r.Render(0x1C); // data 0 keeps the register at 31: step 2, a reversal
    // Drawn angles have 256 units to the turn, so a step of 2 is 2 * 64 = 128.
    EXPECT_EQ(r.host.vectors.back().angle, 128);
    EXPECT_EQ(r.host.vectors.back().length, 160);
    EXPECT_EQ(r.host.vectors.back().colour, kGreen);
    EXPECT_EQ(r.st.mod.PrevPhase, (before + 2) & 3);
}

TEST(RenderSymbol, InvertedQpskMirrorsTheStep) {
    // Bit 0x02 of the code asks for inversion, which turns step s into (4 - s) & 3. The low bit is
    // the data, and it enters the register complemented: 1 followed by data 1 gives 2, 0 followed
    // by data 1 stays 0.
    struct {
        uint8_t conv;
        uint8_t code;
        uint8_t angle;
        int turn;
    } cases[] = {
        {1, 0x1F, 192, 3}, // register 2 gives step 1, inverted to 3
        {0, 0x1F, 0, 0},   // register 0 gives step 0, inverted to 4: unchanged
        {1, 0x1D, 64, 1},  // not inverted
    };
    for (const auto& c : cases) {
        ModRig r;
        r.Render(0x09); // carrier at index 0
        // Set after the carrier symbol, so the next symbol starts from exactly this register. As
        // the phase is at index 0, PrevPhase then equals the step taken.
        r.st.mod.ConvShift = c.conv;
        r.Render(c.code);
        EXPECT_EQ(r.host.vectors.back().angle, c.angle) << int(c.code);
        EXPECT_EQ(r.st.mod.PrevPhase, c.turn) << int(c.code);
    }
}

TEST(RenderSymbol, EchoesOnlyMarkedSymbols) {
    ModRig r;
    // These codes lack bit 0x10, so they must not reach the receiver's decoder; the two 0x09
    // symbols would otherwise leave ones in its shift register.
    for (uint8_t code : {0x09, 0x09, 0x00})
        r.Render(code);
    EXPECT_EQ(r.st.receiver.decoder.RxBitShift, 0);
    for (uint8_t code : {0x19, 0x19, 0x18, 0x18})
        r.Render(code); // "11" then two 0s: 'e'
    uint8_t c = 0;
    ASSERT_TRUE(r.st.varicode.RxCharPop(c));
    EXPECT_EQ(c, 'e');
}

TEST(RenderSymbol, ClosedPlaybackChangesNothing) {
    // A plain TxRig whose playback was never opened. The fields are given non-zero values first,
    // so that a reset would show as well as an advance.
    TxRig r;
    r.st.mod.ConvShift = 5;
    r.st.mod.PrevPhase = 2;
    r.st.sound.NextPlayBlock = 3;
    r.st.RenderSymbol(0x19);
    EXPECT_EQ(r.st.mod.ConvShift, 5);
    EXPECT_EQ(r.st.mod.PrevPhase, 2);
    EXPECT_EQ(r.st.sound.NextPlayBlock, 3);
    EXPECT_EQ(r.st.mod.SymbolClock, 0u);
    EXPECT_EQ(r.st.receiver.decoder.RxBitShift, 0);
    EXPECT_TRUE(r.host.vectors.empty());
}

TEST(RenderSymbol, CarrierOffIsDrawnAsNoVector) {
    ModRig r;
    // A vector is still reported for the silent symbol, with length 0.
    r.Render(0x00);
    EXPECT_EQ(r.host.vectors.back().angle, 0);
    EXPECT_EQ(r.host.vectors.back().length, 0);
}

// Expanders: the codes each character produces.
std::vector<uint8_t> Expand(char mode, uint8_t c, bool inverted = false, bool alphabet = true) {
    TxRig r;
    // A default Varicode takes the place of the one the rig set up, which leaves the station
    // without an alphabet.
    if (!alphabet) r.st.varicode = Varicode{};
    r.st.CloseCapture();
    r.st.OpenPlayback(); // no priming: every code stays in the FIFO
    r.st.settings.InvertQpsk = inverted;
    if (mode == 'b') r.st.SendCharBpsk(c);
    if (mode == 'q') r.st.SendCharQpsk(c);
    if (mode == 'm') r.st.SendCharMorse(c);
    return r.Pending();
}

TEST(Expanders, VaricodeBitsThenTwoZeros) {
    // 'a' is 1011 in varicode. Bit 0x01 of each code carries the data, so it becomes 0x19, 0x18,
    // 0x19, 0x19, and the two closing 0x18 are the gap that ends a character.
    EXPECT_EQ(Expand('b', 'a'), (std::vector<uint8_t>{0x19, 0x18, 0x19, 0x19, 0x18, 0x18}));
    EXPECT_EQ(Expand('q', 'e'), (std::vector<uint8_t>{0x1D, 0x1D, 0x1C, 0x1C}));
    EXPECT_EQ(Expand('q', 'e', true), (std::vector<uint8_t>{0x1F, 0x1F, 0x1E, 0x1E}));
    // Without an alphabet every word is the separator alone: two zero bits.
    EXPECT_EQ(Expand('b', 'x', false, false), (std::vector<uint8_t>{0x18, 0x18}));
    // A word of 0 still sends one symbol.
    TxRig r;
    r.st.varicode.VaricodeEnc['x'] = 0;
    r.st.CloseCapture();
    r.st.OpenPlayback();
    r.st.SendCharBpsk('x');
    EXPECT_EQ(r.Pending(), (std::vector<uint8_t>{0x18}));
}

TEST(Expanders, MorseElementTiming) {
    // A dot is 2 symbols, 64 ms at 31.25 baud, and a dash is three times that. Each element is
    // followed by a 2-symbol gap, and the 4 more after the last one make the pause between letters
    // three dots long.
    const auto dot = Repeat(2, 0x09), dash = Repeat(6, 0x09), gap = Repeat(2, 0x00);
    EXPECT_EQ(Expand('m', 'E'), Cat({dot, gap, Repeat(4, 0x00)}));
    EXPECT_EQ(Expand('m', 'T'), Cat({dash, gap, Repeat(4, 0x00)}));
    EXPECT_EQ(Expand('m', 'A'), Cat({dot, gap, dash, gap, Repeat(4, 0x00)}));
    EXPECT_EQ(Expand('m', '0'),
              Cat({dash, gap, dash, gap, dash, gap, dash, gap, dash, gap, Repeat(4, 0x00)}));
    EXPECT_EQ(Expand('m', ' '), Repeat(4, 0x00));
    // Characters with no Morse entry, below the table's start at 0x20 or in lower case send
    // nothing at all, not even a pause.
    for (uint8_t none :
         {uint8_t{'$'}, uint8_t{'@'}, uint8_t{':'}, uint8_t{0x1F}, uint8_t{0x5E}, uint8_t{'e'}})
        EXPECT_TRUE(Expand('m', none).empty());
    // Elements are read from the top bit, 0 for a dot and 1 for a dash, and the last 1 marks the
    // end. 'A' is dot, dash, marker: 011 and padding, 0x60. '?' is 001100, marker, padding: 0x32.
    EXPECT_EQ(MorseTable['A' - 0x20], 0x60);
    EXPECT_EQ(MorseTable['0' - 0x20], 0xFC);
    EXPECT_EQ(MorseTable['/' - 0x20], 0x94);
    EXPECT_EQ(MorseTable['?' - 0x20], 0x32);
}

} // namespace
} // namespace vorka
