// The receive chain and the modulator driven alone, without a Station, give
// what the station's own paths give; receivers side by side stay apart.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rx/receiver.h"
#include "core/tx/modulator.h"
#include "psk_signal.h"
#include "recording_host.h"
#include "tx_rig.h"

namespace vorka {
namespace {

struct TextSink : RxCharSink {
    std::string text;
    void RxChar(uint8_t c) override { text += static_cast<char>(c); }
};

struct RecordingObserver : ReceiverObserver {
    struct Symbol {
        uint8_t delta;
        uint16_t amplitude;
        bool open;
    };
    std::vector<Symbol> symbols;
    std::vector<double> afcMoves;
    int frontEndCalls = 0;
    void SymbolFrontEnd(FrontEnd&) override { ++frontEndCalls; }
    void SymbolDecoded(uint8_t delta, uint16_t amplitude, bool open) override {
        symbols.push_back({delta, amplitude, open});
    }
    void AfcMoving(double hz) override { afcMoves.push_back(hz); }
};

// What a receiver shares: the plan, the tables and the alphabet.
struct Shared {
    RatePlan plan = MakeRatePlan(11025);
    DspTables tables;
    Varicode alphabet;
    Shared() {
        tables.BuildDspTables();
        EXPECT_TRUE(alphabet.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    }
};

const testsignal::Alphabet& TestAlphabet() {
    static const auto a = testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    return a;
}

std::vector<int16_t> Pcm(std::string_view text, testsignal::Mode mode, double hz,
                         std::optional<double> snr, bool inverted = false) {
    testsignal::SignalOptions o;
    o.mode = mode;
    o.inverted = inverted;
    o.frequencyHz = hz;
    o.snrDb = snr;
    return testsignal::ToPcm16(testsignal::Generate(TestAlphabet(), text, o).samples);
}

void ExpectSameState(const Receiver& a, const Receiver& b, const std::string& what) {
    EXPECT_EQ(a.Frequency(), b.Frequency()) << what;
    EXPECT_EQ(a.NcoInc(), b.NcoInc()) << what;
    EXPECT_TRUE(a.front == b.front) << what;
    EXPECT_TRUE(a.sym == b.sym) << what;
    EXPECT_TRUE(a.viterbi == b.viterbi) << what;
    EXPECT_TRUE(a.decoder == b.decoder) << what;
}

struct ChainCase {
    const char* name;
    testsignal::Mode mode;
    bool inverted;
    bool narrow;
};

class ReceiverAlone : public ::testing::TestWithParam<ChainCase> {};

// The same noisy samples through a receiver of its own and through the
// station: the same characters, the same AFC track, the same scope vectors,
// the same state at the end. Tuned 2.5 Hz off so the AFC has work to do (the
// station's lock guard, which would retune it before the AFC, is off: a
// receiver alone has none).
TEST_P(ReceiverAlone, DecodesLikeTheStation) {
    const ChainCase& c = GetParam();
    const std::string text = "the quick brown fox 0123456789 CQ DE TEST";
    const auto pcm = Pcm(text, c.mode, 1000.0, 6.0, c.inverted);
    const int mode = c.mode == testsignal::Mode::Qpsk ? ModeQpsk : ModeBpsk;

    RecordingHost host;
    Station st(host);
    ASSERT_TRUE(st.varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    st.OperatingMode = mode;
    st.settings.InvertQpsk = c.inverted;
    st.settings.NarrowFilter = c.narrow;
    st.settings.LockGuardOn = false;
    ASSERT_TRUE(st.ComputeRatePlan(11025));
    st.SetFrequency(1002.5, SideBoth);
    std::string stationText;
    for (int16_t x : pcm) {
        st.RxSample(x);
        uint8_t ch;
        while (st.varicode.RxCharPop(ch))
            stationText += static_cast<char>(ch);
    }

    Shared sh;
    ReceiverOptions opt;
    opt.mode = mode;
    opt.invertQpsk = c.inverted;
    opt.narrow = c.narrow;
    TextSink sink;
    RecordingObserver seen;
    Receiver rx(sh.plan, sh.tables, sh.alphabet, opt, sink, 1002.5);
    rx.SetObserver(&seen);
    rx.Execute(pcm.data(), pcm.size());

    EXPECT_NE(sink.text.find(text), std::string::npos) << sink.text;
    EXPECT_EQ(sink.text, stationText);
    ExpectSameState(rx, st.receiver, c.name);
    EXPECT_NE(rx.Frequency(), 1002.5);
    EXPECT_LT(std::fabs(rx.Frequency() - 1000.0), 1.0);

    ASSERT_EQ(seen.symbols.size(), host.vectors.size());
    EXPECT_EQ(seen.frontEndCalls, static_cast<int>(seen.symbols.size()));
    for (std::size_t i = 0; i < seen.symbols.size(); ++i) {
        const auto& s = seen.symbols[i];
        const auto& v = host.vectors[i];
        ASSERT_EQ(s.delta, v.angle) << i;
        ASSERT_EQ(s.amplitude >> 8, v.length) << i;
        ASSERT_EQ(s.open ? kYellow : kRed, v.colour) << i;
    }
    ASSERT_FALSE(seen.afcMoves.empty());
    EXPECT_EQ(seen.afcMoves.back(), rx.Frequency());
    EXPECT_EQ(host.rxText, WholeNumberText(rx.Frequency()));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ReceiverAlone,
    ::testing::Values(ChainCase{"Bpsk", testsignal::Mode::Bpsk, false, false},
                      ChainCase{"BpskNarrow", testsignal::Mode::Bpsk, false, true},
                      ChainCase{"Qpsk", testsignal::Mode::Qpsk, false, false},
                      ChainCase{"QpskInverted", testsignal::Mode::Qpsk, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Two signals in one passband, a receiver on each with options of its own:
// each decodes its own text, and each ends exactly as it would have alone on
// the same input, so neither touches the other.
TEST(ReceiversSideBySide, EachDecodesItsOwnSignal) {
    const std::string textA = "first signal in BPSK at 800 Hz";
    const std::string textB = "second signal in QPSK at 1500 Hz";
    const auto a = Pcm(textA, testsignal::Mode::Bpsk, 800.0, std::nullopt);
    const auto b = Pcm(textB, testsignal::Mode::Qpsk, 1500.0, std::nullopt);
    std::vector<int16_t> mix(std::max(a.size(), b.size()), 0);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const int sa = i < a.size() ? a[i] : 0;
        const int sb = i < b.size() ? b[i] : 0;
        mix[i] = static_cast<int16_t>((sa + sb) / 2);
    }

    Shared sh;
    ReceiverOptions optA, optB;
    optB.mode = ModeQpsk;
    TextSink sinkA, sinkB, aloneSink;
    Receiver ra(sh.plan, sh.tables, sh.alphabet, optA, sinkA, 801.0);
    Receiver rb(sh.plan, sh.tables, sh.alphabet, optB, sinkB, 1499.0);
    for (int16_t x : mix) {
        ra.Execute(x);
        rb.Execute(x);
    }
    EXPECT_NE(sinkA.text.find(textA), std::string::npos) << sinkA.text;
    EXPECT_NE(sinkB.text.find(textB), std::string::npos) << sinkB.text;
    EXPECT_EQ(sinkA.text.find("QPSK"), std::string::npos) << sinkA.text;
    EXPECT_EQ(sinkB.text.find("BPSK"), std::string::npos) << sinkB.text;
    EXPECT_LT(std::fabs(ra.Frequency() - 800.0), 1.0);
    EXPECT_LT(std::fabs(rb.Frequency() - 1500.0), 1.0);

    Receiver alone(sh.plan, sh.tables, sh.alphabet, optB, aloneSink, 1499.0);
    alone.Execute(mix.data(), mix.size());
    EXPECT_EQ(aloneSink.text, sinkB.text);
    ExpectSameState(alone, rb, "alone vs side by side");
}

// Reset brings every stage back to a fresh receiver's state at the same
// frequency, and from there both decode the same input alike.
TEST(ReceiverReset, EqualsAFreshOne) {
    Shared sh;
    for (int mode : {ModeBpsk, ModeQpsk}) {
        ReceiverOptions opt;
        opt.mode = mode;
        const auto tm = mode == ModeQpsk ? testsignal::Mode::Qpsk : testsignal::Mode::Bpsk;
        const auto pcm = Pcm("reset me", tm, 1000.0, 3.0);
        TextSink used, fresh;
        Receiver r(sh.plan, sh.tables, sh.alphabet, opt, used, 1001.0);
        r.Execute(pcm.data(), pcm.size());
        ASSERT_FALSE(used.text.empty());
        ASSERT_NE(r.Frequency(), 1001.0); // the AFC moved it
        r.Reset();
        Receiver f(sh.plan, sh.tables, sh.alphabet, opt, fresh, r.Frequency());
        ExpectSameState(r, f, "after reset");

        used.text.clear();
        r.Execute(pcm.data(), pcm.size());
        f.Execute(pcm.data(), pcm.size());
        EXPECT_EQ(used.text, fresh.text);
        ExpectSameState(r, f, "after decoding again");
    }
}

// A copy made mid-stream carries on exactly as the original: all of a
// receiver's state is in the receiver.
TEST(ReceiverCopy, MidStreamCopyDecodesAlike) {
    Shared sh;
    ReceiverOptions opt;
    opt.mode = ModeQpsk;
    const auto pcm = Pcm("copied half way through the text", testsignal::Mode::Qpsk, 1000.0, 2.0);
    TextSink first, second;
    Receiver r(sh.plan, sh.tables, sh.alphabet, opt, first, 1001.0);
    const std::size_t half = pcm.size() / 2;
    r.Execute(pcm.data(), half);
    Receiver copy = r;
    copy.SetSink(second);
    first.text.clear();
    r.Execute(pcm.data() + half, pcm.size() - half);
    copy.Execute(pcm.data() + half, pcm.size() - half);
    EXPECT_FALSE(first.text.empty());
    EXPECT_EQ(first.text, second.text);
    ExpectSameState(r, copy, "copy");
}

// Retuning changes the frequency and its oscillator step only; a receiver
// retuned onto a signal decodes it. A new rate plan moves the step too.
TEST(ReceiverRetune, MovesOnlyTheFrequency) {
    Shared sh;
    ReceiverOptions opt;
    TextSink sink;
    Receiver r(sh.plan, sh.tables, sh.alphabet, opt, sink, 700.0);
    const auto other = Pcm("not this one", testsignal::Mode::Bpsk, 1500.0, std::nullopt);
    r.Execute(other.data(), other.size() / 3);
    const Receiver before = r;
    r.SetFrequency(1500.0);
    EXPECT_EQ(r.Frequency(), 1500.0);
    EXPECT_EQ(r.NcoInc(), PhaseIncrement(1500.0, 11025));
    EXPECT_TRUE(r.front == before.front);
    EXPECT_TRUE(r.sym == before.sym);
    EXPECT_TRUE(r.viterbi == before.viterbi);

    r.Reset();
    sink.text.clear();
    const std::string text = "found after the retune";
    const auto pcm = Pcm(text, testsignal::Mode::Bpsk, 1500.0, std::nullopt);
    r.Execute(pcm.data(), pcm.size());
    EXPECT_NE(sink.text.find(text), std::string::npos) << sink.text;

    RatePlan plan = MakeRatePlan(8000);
    Receiver r8(plan, sh.tables, sh.alphabet, opt, sink, 1000.0);
    EXPECT_EQ(r8.NcoInc(), PhaseIncrement(1000.0, 8000));
    r8.front.CombIndex = 3;
    plan = MakeRatePlan(11025);
    r8.RatePlanChanged();
    EXPECT_EQ(r8.NcoInc(), PhaseIncrement(1000.0, 11025));
    EXPECT_EQ(r8.front.CombIndex, 0);
}

// The front end alone, given the step the station's receiver uses at each
// sample (the AFC moves it), stays in the same state sample by sample and
// ends each symbol where the station's symbol processing takes it up.
TEST(FrontEndAlone, SameSymbolsAsTheStation) {
    const auto pcm = Pcm("front end", testsignal::Mode::Bpsk, 1000.0, 0.0);
    for (bool narrow : {false, true}) {
        HeadlessHost host;
        Station st(host);
        st.settings.NarrowFilter = narrow;
        ASSERT_TRUE(st.ComputeRatePlan(11025));
        st.SetFrequency(1001.5, SideBoth);
        FrontEnd f;
        int symbols = 0;
        for (int16_t x : pcm) {
            RxSymbol s{};
            const bool ended = f.Execute(x, st.plan, st.tables, st.receiver.NcoInc(), narrow, s);
            st.RxSample(x);
            // The station's waterfall takes the overload flag; all else must agree.
            FrontEnd g = f;
            g.OverloadFlag = st.receiver.front.OverloadFlag;
            ASSERT_TRUE(g == st.receiver.front) << symbols;
            if (ended) {
                ++symbols;
                ASSERT_EQ(s.phase, st.receiver.sym.PrevSymbolPhase) << symbols;
            }
        }
        EXPECT_GT(symbols, 100);
    }
}

// The rate plan maker alone gives the plan the station keeps.
TEST(RatePlanMaker, IsTheStationsPlan) {
    for (double rate : {8000.0, 11025.0, 11025.4, 12000.0, 750.0, 16000.0}) {
        HeadlessHost host;
        Station st(host);
        ASSERT_TRUE(st.ComputeRatePlan(rate));
        EXPECT_TRUE(MakeRatePlan(rate) == st.plan) << rate;
    }
    for (double rate : {0.0, 700.0, 16001.0, std::nan("")})
        EXPECT_TRUE(MakeRatePlan(rate) == RatePlan{}) << rate;
}

// A whole QPSK transmission: the modulator alone renders every block the
// station played, sample for sample. (The station renders a few blocks past
// the end mark that are never played, so only the played ones compare.)
TEST(ModulatorAlone, RendersWhatTheStationPlays) {
    for (bool inverted : {false, true}) {
        TxRig r;
        r.st.settings.InvertQpsk = inverted;
        r.st.OperatingMode = ModeQpsk;
        r.Type("modulator alone");
        r.st.TxOff();
        r.PumpToEnd();
        ASSERT_GT(r.played.size(), 100u);

        Modulator m;
        std::vector<int16_t> block(kPlaybackBlockSamples);
        for (std::size_t i = 0; i < r.played.size(); ++i) {
            const std::size_t n =
                RenderSymbol(m, r.st.tables, r.st.freq.TxNcoInc, r.st.plan.TxSymbolInc, r.played[i],
                             block.data(), block.size());
            ASSERT_EQ(std::vector<int16_t>(block.begin(), block.begin() + static_cast<long>(n)),
                      r.playedSamples[i])
                << i;
        }
    }
}

} // namespace
} // namespace vorka
