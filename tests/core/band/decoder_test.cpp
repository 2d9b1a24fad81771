// The band decoder's management of its receivers, with scripted receivers on
// a synthetic band: what they hear follows the band's true signals, so the
// test checks the decisions (start, drop, re-use, merge, records), not the
// demodulation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "band_signal.h"
#include "band_test_alphabet.h"
#include "core/band/band_decoder.h"

namespace {

using namespace vorka::band;
namespace ts = vorka::testsignal;

using ts::TheAlphabet;

constexpr double kRate = 11025.0;
constexpr double kCharsPerSecond = 5.0;

// What the scripted receivers share: the band's truth and a log of starts.
struct Script {
    const ts::Band* band = nullptr;
    const BandDecoder* decoder = nullptr;
    double lookbackSeconds = 0.0;
    // The first receiver started near this frequency locks 15.6 Hz beside
    // its signal from 1 s to 3 s after its start, printing garbage.
    double mislockNearHz = 0.0;
    bool mislockUsed = false;
    struct Start {
        int receiver;
        double seconds;
        double frequencyHz;
    };
    std::vector<Start> starts;
    int made = 0;
};

// Locks onto the true signal within 8 Hz of where it was started while that
// signal is on: then its squelch is open, it follows the signal's frequency
// and prints the signal's text at five characters a second.
class ScriptedChannel : public ChannelReceiver {
  public:
    explicit ScriptedChannel(Script& script) : script_(script), id_(script.made++) {}

    void Start(double frequencyHz) override {
        const double now = script_.decoder->seconds();
        start_ = now - std::min(now, script_.lookbackSeconds); // it hears the lookback first
        fed_ = 0;
        started_ = frequency_ = frequencyHz;
        open_ = false;
        printed_ = 0;
        mislock_ = false;
        if (!script_.mislockUsed && std::fabs(frequencyHz - script_.mislockNearHz) < 5.0) {
            script_.mislockUsed = true;
            mislock_ = true;
        }
        startedAt_ = now;
        script_.starts.push_back({id_, now, frequencyHz});
    }
    void Feed(const int16_t*, std::size_t count) override {
        fed_ += count;
        const double t = start_ + static_cast<double>(fed_) / kRate;
        open_ = false;
        for (const ts::BandSignal& s : script_.band->signals) {
            if (t < s.startSeconds || t > s.endSeconds) continue;
            if (std::fabs(s.FrequencyAt(t) - started_) > 8.0) continue;
            open_ = true;
            const bool beside = mislock_ && t > startedAt_ + 1.0 && t < startedAt_ + 3.0;
            frequency_ = s.FrequencyAt(t) + (beside ? 15.6 : 0.0);
            const auto due = std::min(
                static_cast<std::size_t>((t - s.startSeconds) * kCharsPerSecond), s.text.size());
            // Beside the signal it prints garbage in place of the text.
            for (; printed_ < due; ++printed_)
                pending_ += beside ? '#' : s.text[printed_];
        }
    }
    double Frequency() const override { return frequency_; }
    double TextDelaySeconds() const override { return 0.0; }
    bool SquelchOpen() const override { return open_; }
    void TakeText(std::string& text) override {
        text += pending_;
        pending_.clear();
    }

  private:
    Script& script_;
    int id_;
    double start_ = 0.0;
    double startedAt_ = 0.0;
    std::size_t fed_ = 0;
    double started_ = 0.0;
    double frequency_ = 0.0;
    bool open_ = false;
    bool mislock_ = false;
    std::size_t printed_ = 0;
    std::string pending_;
};

struct Emitted {
    BandRecord record;
    double at; // input seconds when it came out
};

class BandDecoderGone : public ::testing::TestWithParam<double> {};

TEST_P(BandDecoderGone, StartsDropsReusesMergesAndRecords) {
    // A at 800 Hz twice (the second time after A's receiver has been dropped),
    // B at 1300 Hz (its first receiver mislocks for a while), C at 1900 Hz
    // until near the end of the input.
    ts::BandOptions o;
    o.seconds = 50.0;
    o.frequenciesHz = {800.0, 1300.0, 800.0, 1900.0};
    o.startsSeconds = {1.0, 5.0, 30.0, 40.0};
    o.minTextSeconds = 8.0;
    o.maxTextSeconds = 12.0;
    o.minSnrDb = 8.0;
    o.maxSnrDb = 12.0;
    o.maxDriftHzPerSecond = 0.02;
    o.withoutCallEvery = 0;
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    ASSERT_EQ(band.signals.size(), 4u);
    ASSERT_LT(band.signals[0].endSeconds + 8.0, band.signals[2].startSeconds);
    ASSERT_GT(band.signals[3].endSeconds, o.seconds - 4.0);

    BandDecoderOptions options;
    options.goneSeconds = GetParam();
    options.partialRecords = true;
    options.utcOfStart = 1798538151.0;
    Script script;
    script.band = &band;
    script.lookbackSeconds = options.lookbackSeconds;
    script.mislockNearHz = 1300.0;
    std::vector<Emitted> emitted;
    std::unique_ptr<BandDecoder> decoder;
    decoder = std::make_unique<BandDecoder>(
        kRate, options, [&] { return std::make_unique<ScriptedChannel>(script); },
        [&](const BandRecord& r) {
            emitted.push_back({r, decoder->seconds()});
        });
    script.decoder = decoder.get();

    const std::vector<int16_t> pcm = ts::ToPcm16(band.samples);
    for (std::size_t pos = 0; pos < pcm.size(); pos += 512)
        decoder->Feed(pcm.data() + pos, std::min<std::size_t>(512, pcm.size() - pos));
    decoder->Finish();

    // Receivers: one for A (used again for A's return), two for B (the second
    // started while the first was beside the signal), one for C.
    EXPECT_EQ(decoder->made(), 4u);
    ASSERT_EQ(script.starts.size(), 5u);
    EXPECT_EQ(script.starts[0].receiver, script.starts[3].receiver); // A, then A again
    EXPECT_NEAR(script.starts[3].frequencyHz, 800.0, 2.0);

    std::vector<const Emitted*> whole;
    for (const Emitted& e : emitted)
        if (!e.record.partial) whole.push_back(&e);
    ASSERT_EQ(whole.size(), 4u); // one per transmission: B's two receivers were merged

    const std::size_t order[] = {0, 1, 2, 3}; // A, B, A again, C end in this order
    for (std::size_t i = 0; i < 4; ++i) {
        const ts::BandSignal& s = band.signals[order[i]];
        const BandRecord& r = whole[i]->record;
        SCOPED_TRACE("signal at " + std::to_string(s.frequencyHz) + " Hz from " +
                     std::to_string(s.startSeconds) + " s");
        EXPECT_NEAR(r.frequencyHz, s.FrequencyAt(0.5 * (s.startSeconds + s.endSeconds)), 2.0);
        // The receiver heard the seconds before it was started: the whole transmission.
        EXPECT_NEAR(r.startSeconds, s.startSeconds, 0.05);
        EXPECT_NEAR(r.endSeconds, s.endSeconds, 0.05);
        EXPECT_NEAR(r.snrDb, s.snrDb, 3.0);
        EXPECT_EQ(r.call, std::optional<std::string>(s.call));
        EXPECT_EQ(*r.utc, UtcText(*options.utcOfStart + r.startSeconds));
        // Its own signal's text, all of it: for B too, since the receiver
        // kept was the one that stayed on the signal.
        EXPECT_EQ(r.text, s.text);
        if (i < 3) {
            // Out once the carrier had been gone carrierGoneSeconds (as the
            // spectra tell its end), within a spectrum more; long before the
            // finder's average has let it go.
            EXPECT_GE(whole[i]->at, s.endSeconds + options.carrierGoneSeconds - 0.05);
            EXPECT_LE(whole[i]->at, s.endSeconds + options.carrierGoneSeconds + 0.3);
        }
    }

    // Partial records come as text arrives, each a start of the whole one.
    std::size_t partials = 0;
    for (const Emitted& e : emitted) {
        if (!e.record.partial) continue;
        ++partials;
        // (B's mislocked receiver printed garbage before it was merged away.)
        const bool prefix = std::any_of(whole.begin(), whole.end(), [&](const Emitted* w) {
            return w->record.text.rfind(e.record.text, 0) == 0;
        });
        if (e.record.text.find('#') == std::string::npos) {
            EXPECT_TRUE(prefix) << e.record.text;
        }
    }
    EXPECT_GT(partials, 20u);
}

// Partial records at most once a second per signal, each with the whole
// text so far and only when it has changed; the whole records as without
// the limit.
TEST(BandDecoderPartial, AtMostOncePerSecondPerSignalAndOnlyOnAChange) {
    ts::BandOptions o;
    o.seconds = 30.0;
    o.frequenciesHz = {700.0, 1500.0};
    o.startsSeconds = {1.0, 4.0};
    o.minTextSeconds = 15.0;
    o.maxTextSeconds = 20.0;
    o.minSnrDb = 8.0;
    o.maxSnrDb = 12.0;
    o.withoutCallEvery = 0;
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    const std::vector<int16_t> pcm = ts::ToPcm16(band.samples);

    auto run = [&](double partialSeconds) {
        BandDecoderOptions options;
        options.partialRecords = true;
        options.partialSeconds = partialSeconds;
        Script script;
        script.band = &band;
        script.lookbackSeconds = options.lookbackSeconds;
        std::vector<Emitted> emitted;
        std::unique_ptr<BandDecoder> decoder;
        decoder = std::make_unique<BandDecoder>(
            kRate, options, [&] { return std::make_unique<ScriptedChannel>(script); },
            [&](const BandRecord& r) {
                emitted.push_back({r, decoder->seconds()});
            });
        script.decoder = decoder.get();
        for (std::size_t pos = 0; pos < pcm.size(); pos += 512)
            decoder->Feed(pcm.data() + pos, std::min<std::size_t>(512, pcm.size() - pos));
        decoder->Finish();
        return emitted;
    };
    const std::vector<Emitted> every = run(0.0);
    const std::vector<Emitted> limited = run(1.0);

    auto whole = [](const std::vector<Emitted>& emitted) {
        std::vector<std::string> texts;
        for (const Emitted& e : emitted)
            if (!e.record.partial) texts.push_back(e.record.text);
        return texts;
    };
    ASSERT_EQ(whole(limited).size(), 2u);
    EXPECT_EQ(whole(limited), whole(every));

    for (const ts::BandSignal& s : band.signals) {
        SCOPED_TRACE("signal at " + std::to_string(s.frequencyHz) + " Hz");
        std::vector<const Emitted*> partials;
        for (const Emitted& e : limited)
            if (e.record.partial && std::fabs(e.record.frequencyHz - s.frequencyHz) < 3.0)
                partials.push_back(&e);
        // Five characters a second for 15 s or more: one a second, not one a character.
        const double seconds = s.textEndSeconds - s.textStartSeconds;
        EXPECT_GE(static_cast<double>(partials.size()), seconds - 2.0);
        EXPECT_LE(static_cast<double>(partials.size()), seconds + 2.0);
        for (std::size_t i = 1; i < partials.size(); ++i) {
            EXPECT_GE(partials[i]->at - partials[i - 1]->at, 1.0 - 1e-9);
            EXPECT_NE(partials[i]->record.text, partials[i - 1]->record.text);
            EXPECT_EQ(partials[i]->record.text.rfind(partials[i - 1]->record.text, 0), 0u);
        }
        EXPECT_EQ(s.text.rfind(partials.back()->record.text, 0), 0u);
    }
}

// The gone timeout is the operator's: a B mislock of 2 s must not end B's
// transmission at either.
INSTANTIATE_TEST_SUITE_P(Timeouts, BandDecoderGone, ::testing::Values(3.0, 6.0));

} // namespace
