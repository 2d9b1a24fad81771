// The operator's receiver choice inside the station: with the enhanced
// receiver chosen its characters fill the ring the window drains, while the
// chain beside it, retuned to follow it, still draws the scope and the waterfall.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/station/station.h"
#include "psk_signal.h"
#include "recording_host.h"

namespace vorka {
namespace {

struct Received {
    std::string text;
    std::vector<RecordingHost::Vector> vectors;
    std::size_t rows = 0;
    bool enhancedRan = false;
    double rxFreq = 0.0; // the station's receive frequency at the end
};

// Feeds pcm as capture blocks of 512 samples; after switchAt samples the
// choice flips to the standard chain.
Received Receive(const std::vector<int16_t>& pcm, ReceiverKind kind, int mode, double tunedHz,
                 std::size_t switchAt = SIZE_MAX, bool lockGuard = true) {
    RecordingHost host;
    Station st(host);
    EXPECT_TRUE(st.varicode.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    st.OperatingMode = mode;
    st.settings.Receiver = kind;
    st.settings.LockGuardOn = lockGuard;
    EXPECT_TRUE(st.ComputeRatePlan(11025));
    st.SetFrequency(tunedHz, SideBoth);
    Received run;
    std::vector<uint8_t> bytes;
    for (std::size_t at = 0; at < pcm.size(); at += 512) {
        if (at >= switchAt) st.settings.Receiver = ReceiverKind::Standard;
        bytes.clear();
        for (std::size_t i = at; i < std::min(pcm.size(), at + 512); ++i) {
            const auto u = static_cast<uint16_t>(pcm[i]);
            bytes.push_back(static_cast<uint8_t>(u & 0xFFu));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        st.ReceiveBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
        run.enhancedRan = run.enhancedRan || st.Enhanced() != nullptr;
        uint8_t c = 0;
        while (st.varicode.RxCharPop(c))
            run.text += static_cast<char>(c);
    }
    EXPECT_EQ(st.Enhanced() != nullptr, kind == ReceiverKind::Enhanced && switchAt == SIZE_MAX);
    run.vectors = host.vectors;
    run.rxFreq = st.RxFreq();
    run.rows = host.rows.size();
    return run;
}

std::vector<int16_t> Signal(const std::string& text, testsignal::Mode mode, double hz) {
    static const auto alphabet = testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
    testsignal::SignalOptions o;
    o.mode = mode;
    o.frequencyHz = hz;
    o.snrDb = 10.0;
    o.seed = 77;
    return testsignal::ToPcm16(testsignal::Generate(alphabet, text, o).samples);
}

// Tuned 10 Hz beside a 1200 Hz signal, where the chain's AFC alone (the lock
// guard off) settles half the symbol rate away and prints garbage, while the
// enhanced receiver pulls in and the chain, following it, ends on the signal
// too. The lock guard takes the chain alone there as well.
TEST(StationReceiverChoice, EnhancedTextIntoTheRingChainStillOnTheDisplays) {
    const std::string text = "cq cq de test test the quick brown fox 0123456789 pse k";
    for (const auto& [mode, stationMode] : {std::pair{testsignal::Mode::Bpsk, ModeBpsk},
                                            std::pair{testsignal::Mode::Qpsk, ModeQpsk}}) {
        const auto pcm = Signal(text, mode, 1200.0);
        const Received standard =
            Receive(pcm, ReceiverKind::Standard, stationMode, 1190.0, SIZE_MAX, false);
        const Received enhanced = Receive(pcm, ReceiverKind::Enhanced, stationMode, 1190.0);
        const Received guarded = Receive(pcm, ReceiverKind::Standard, stationMode, 1190.0);
        EXPECT_NE(guarded.text.find(text), std::string::npos) << guarded.text;
        EXPECT_NEAR(guarded.rxFreq, 1200.0, 0.5);
        EXPECT_TRUE(enhanced.enhancedRan);
        EXPECT_NE(enhanced.text.find(text), std::string::npos) << enhanced.text;
        EXPECT_EQ(standard.text.find(text), std::string::npos) << standard.text;
        // The displays are the chain's, whichever receiver writes the text:
        // one vector per symbol and the waterfall rows (a symbol more or less
        // on a retuned chain).
        EXPECT_FALSE(standard.vectors.empty());
        EXPECT_NEAR(static_cast<double>(standard.vectors.size()),
                    static_cast<double>(enhanced.vectors.size()), 2.0);
        EXPECT_NEAR(static_cast<double>(standard.rows), static_cast<double>(enhanced.rows), 2.0);
        EXPECT_NEAR(enhanced.rxFreq, 1200.0, 0.5);
        EXPECT_GT(std::abs(standard.rxFreq - 1200.0), 5.0);
    }
}

// Chosen back to the standard chain mid-stream: the enhanced receiver is
// dropped and the chain's characters reach the ring again, as if it had
// never been chosen (the chain ran all along).
TEST(StationReceiverChoice, SwitchingBackGivesTheChainsText) {
    const std::string text = "the quick brown fox jumps over the lazy dog 0123456789";
    const auto pcm = Signal(text + " " + text, testsignal::Mode::Bpsk, 1000.0);
    const Received standard = Receive(pcm, ReceiverKind::Standard, ModeBpsk, 1000.0);
    const Received switched =
        Receive(pcm, ReceiverKind::Enhanced, ModeBpsk, 1000.0, pcm.size() / 2);
    EXPECT_TRUE(switched.enhancedRan);
    ASSERT_GE(standard.text.size(), text.size());
    const std::string tail = standard.text.substr(standard.text.size() - text.size() / 2);
    EXPECT_EQ(switched.text.substr(switched.text.size() - tail.size()), tail);
    EXPECT_NE(standard.text.find(text), std::string::npos) << standard.text;
}

} // namespace
} // namespace vorka
