// Whole bands through the band decoder with the receive chain on every
// signal: every signal's text, its frequency and its callsign.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "band_signal.h"
#include "band_test_alphabet.h"
#include "core/band/band_decoder.h"
#include "core/band/enhanced_channel.h"
#include "core/band/receiver_channel.h"
#include "tests/e2e/decode_run.h"

namespace {

using namespace vorka::band;
namespace ts = vorka::testsignal;

using ts::TheAlphabet;

using vorka::e2e::Levenshtein;

std::vector<BandRecord> DecodeBand(const ts::Band& band, SignalMode mode, int rate,
                                   bool enhanced = false, std::size_t findEvery = 1) {
    vorka::Varicode alphabet;
    EXPECT_TRUE(alphabet.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    BandDecoderOptions options;
    options.mode = mode;
    options.findEvery = findEvery;
    std::vector<BandRecord> records;
    BandDecoder decoder(rate, options,
                        enhanced ? EnhancedChannelFactory(rate, mode, alphabet)
                                 : ReceiverChannelFactory(rate, mode, alphabet),
                        [&](const BandRecord& r) { records.push_back(r); });
    const std::vector<int16_t> pcm = ts::ToPcm16(band.samples);
    for (std::size_t pos = 0; pos < pcm.size(); pos += 512)
        decoder.Feed(pcm.data() + pos, std::min<std::size_t>(512, pcm.size() - pos));
    decoder.Finish();
    return records;
}

// Every signal of a generated band has one record with its text (within 5%),
// its call and its times, and no record comes from nothing.
void CheckEverySignal(ts::Mode mode, bool enhanced, int signals = 22, double spacingHz = 60.0,
                      std::size_t findEvery = 1) {
    const bool qpsk = mode == ts::Mode::Qpsk;
    ts::BandOptions o;
    o.mode = mode;
    o.signals = signals;
    o.minSpacingHz = spacingHz;
    o.seed = 5;
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    const std::vector<BandRecord> records = DecodeBand(
        band, qpsk ? SignalMode::Qpsk : SignalMode::Bpsk, o.sampleRate, enhanced, findEvery);

    std::vector<bool> used(records.size(), false);
    std::size_t errors = 0;
    std::size_t characters = 0;
    for (const ts::BandSignal& s : band.signals) {
        SCOPED_TRACE("signal at " + std::to_string(s.frequencyHz) + " Hz, " +
                     std::to_string(s.snrDb) + " dB");
        // Its record: the one nearest in frequency among those overlapping it in time.
        std::optional<std::size_t> mine;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const BandRecord& r = records[i];
            if (r.endSeconds < s.startSeconds || r.startSeconds > s.endSeconds) continue;
            if (std::fabs(r.frequencyHz - s.frequencyHz) > 3.0) continue;
            EXPECT_FALSE(mine) << "two records for one transmission";
            mine = i;
        }
        ASSERT_TRUE(mine) << "no record";
        used[*mine] = true;
        const BandRecord& r = records[*mine];
        const std::size_t e = Levenshtein(r.text, s.text);
        EXPECT_LE(e, s.text.size() / 20) << r.text << "\nsent: " << s.text;
        errors += e;
        characters += s.text.size();
        if (!s.call.empty()) {
            EXPECT_EQ(r.call, std::optional<std::string>(s.call)) << r.text;
        }
        EXPECT_NEAR(r.startSeconds, s.startSeconds, 3.0);
        EXPECT_NEAR(r.endSeconds, s.endSeconds, 3.0);
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(used[i]) << "record from no signal at " << records[i].frequencyHz
                             << " Hz: " << records[i].text;
    const double cer = static_cast<double>(errors) / static_cast<double>(characters);
    std::printf("%s band, %s receiver: %zu signals, %zu records, character error rate %.4f\n",
                qpsk ? "QPSK" : "BPSK", enhanced ? "enhanced" : "standard", band.signals.size(),
                records.size(), cer);
    EXPECT_LE(cer, 0.02);
}

class ReceiverBand : public ::testing::TestWithParam<ts::Mode> {};

TEST_P(ReceiverBand, EverySignalDecodedWithItsCall) {
    CheckEverySignal(GetParam(), false);
}

// A band with the enhanced receiver on every signal: BPSK, 12 signals at
// least 150 Hz apart; and the crowded band above, BPSK and QPSK. On QPSK a
// neighbour 8 dB stronger beginning 61 Hz above a locked signal pulled the
// discriminator's reading through a false lock's distance, and the receiver
// was steered off its signal (which then had no record).
TEST(EnhancedBand, EverySignalDecodedWithItsCall) {
    CheckEverySignal(ts::Mode::Bpsk, true, 12, 150.0);
}

TEST(EnhancedBand, CrowdedBandEverySignalDecoded) {
    for (const ts::Mode mode : {ts::Mode::Bpsk, ts::Mode::Qpsk}) {
        SCOPED_TRACE(mode == ts::Mode::Bpsk ? "BPSK" : "QPSK");
        CheckEverySignal(mode, true);
    }
}

// The finder at every second or third spectrum only (the window runs it at
// every third): the same band is decoded all the same, every signal with its
// text, call and times.
TEST(ReceiverBandFindEvery, EverySignalDecodedWithItsCall) {
    for (const std::size_t every : {2, 3}) {
        for (const ts::Mode mode : {ts::Mode::Bpsk, ts::Mode::Qpsk}) {
            SCOPED_TRACE(std::string(mode == ts::Mode::Bpsk ? "BPSK" : "QPSK") + ", finder every " +
                         std::to_string(every));
            CheckEverySignal(mode, false, 22, 60.0, every);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReceiverBand, ::testing::Values(ts::Mode::Bpsk, ts::Mode::Qpsk),
                         [](const ::testing::TestParamInfo<ts::Mode>& param) {
                             return param.param == ts::Mode::Bpsk ? "Bpsk" : "Qpsk";
                         });

// A recording made without a receiver (no noise: only 16-bit rounding under
// the signal) holds the signal's skirts and spurs far above its floor: they
// are not signals. One record per transmission, its text exact, with either
// receiver; a second station 40 dB below the first is still one.
TEST(ReceiverBandClean, OneRecordPerSignalWithoutNoise) {
    struct Case {
        SignalMode mode;
        std::vector<double> frequenciesHz; // the first at amplitude 0.5, the others 40 dB down
        const char* text;
    };
    const Case cases[] = {
        {SignalMode::Bpsk, {1000.0}, "CQ CQ de T3ST T3ST pse k"},
        {SignalMode::Bpsk,
         {1500.0},
         "cq cq de g4abc g4abc the quick brown fox jumps over the "
         "lazy dog 0123456789 and back again pse k"},
        {SignalMode::Qpsk, {700.0}, "CQ CQ de T3ST T3ST pse k"},
        {SignalMode::Bpsk, {1000.0, 1600.0}, "cq de t3st t3st test test k"},
    };
    const int rate = 11025;
    for (const Case& c : cases) {
        std::vector<double> mix;
        for (std::size_t i = 0; i < c.frequenciesHz.size(); ++i) {
            ts::SignalOptions o;
            o.mode = c.mode == SignalMode::Qpsk ? ts::Mode::Qpsk : ts::Mode::Bpsk;
            o.frequencyHz = c.frequenciesHz[i];
            o.sampleRate = rate;
            o.amplitude = i == 0 ? 0.5 : 0.005;
            const ts::Signal s = ts::Generate(TheAlphabet(), c.text, o);
            mix.resize(std::max(mix.size(), s.samples.size()), 0.0);
            for (std::size_t n = 0; n < s.samples.size(); ++n)
                mix[n] += s.samples[n];
        }
        ts::Band band;
        band.samples = mix;
        for (const bool enhanced : {false, true}) {
            SCOPED_TRACE(std::string(ModeName(c.mode)) + (enhanced ? " enhanced, " : ", ") +
                         std::to_string(c.frequenciesHz.size()) + " at " +
                         std::to_string(c.frequenciesHz[0]) + " Hz: " + c.text);
            const std::vector<BandRecord> records = DecodeBand(band, c.mode, rate, enhanced);
            EXPECT_EQ(records.size(), c.frequenciesHz.size());
            for (const BandRecord& r : records) {
                const bool near =
                    std::any_of(c.frequenciesHz.begin(), c.frequenciesHz.end(),
                                [&](double f) { return std::fabs(r.frequencyHz - f) < 1.0; });
                EXPECT_TRUE(near) << "record at " << r.frequencyHz << " Hz: " << r.text;
                // (The enhanced receiver on QPSK may print one stray
                // character as the preamble ends.)
                if (near) {
                    EXPECT_LE(Levenshtein(r.text, c.text), 1u) << r.text;
                }
            }
        }
    }
}

// One stretch of band: transmissions at the times given, in white noise;
// the stretch repeats without a seam (the noise too).
struct Transmission {
    double frequencyHz;
    double startSeconds; // carrier on, in the stretch
    const char* text;
};

std::vector<double> Stretch(const std::vector<Transmission>& sent, double seconds, int rate,
                            double snrDb, std::vector<double>& ends) {
    std::vector<double> out(static_cast<std::size_t>(std::lround(seconds * rate)), 0.0);
    const double amplitude = 0.1;
    ends.clear();
    for (const Transmission& t : sent) {
        ts::SignalOptions o;
        o.frequencyHz = t.frequencyHz;
        o.sampleRate = rate;
        o.amplitude = amplitude;
        o.preambleSymbols = 32;
        o.postambleSymbols = 32;
        o.leadSilenceSymbols = 0;
        o.tailSilenceSymbols = 0;
        const ts::Signal s = ts::Generate(TheAlphabet(), t.text, o);
        const auto first = static_cast<std::size_t>(std::lround(t.startSeconds * rate));
        EXPECT_LE(first + s.samples.size(), out.size()) << t.text;
        for (std::size_t n = 0; n < s.samples.size() && first + n < out.size(); ++n)
            out[first + n] += s.samples[n];
        ends.push_back(static_cast<double>(first + s.samples.size()) / rate);
    }
    // The carrier's power is amplitude^2 / 2; the noise's in 2500 Hz is snrDb below.
    const double sigma =
        std::sqrt(amplitude * amplitude / 2.0 / std::pow(10.0, snrDb / 10.0) * rate / 2.0 / 2500.0);
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, sigma);
    for (double& v : out)
        v += noise(rng);
    return out;
}

// A stretch of band repeated many times gives the same records each time,
// shifted by the stretch's length: a transmission ends when its carrier has
// gone for about a second, however short the gap to the next one and however
// the spectra fall on it (the stretch is not a whole number of them).
TEST(ReceiverBandRepeated, SameRecordsEachTimeTimesShifted) {
    const int rate = 11025;
    const double seconds = 20.0; // 220500 samples: 107 spectra and 1364 samples
    const std::vector<Transmission> sent = {
        {700.0, 0.5, "cq cq de g4abc g4abc pse k"},
        {700.0, 10.504, "g4abc de ok1xyz ok1xyz k"},
        {1300.0, 1.0, "de dl1xyz dl1xyz"},
        {1300.0, 9.71, "dl1xyz de k1abc ur 599"},
        {2000.0, 2.0, "qrz de 9a1aa k"},
        {2000.0, 11.016, "9a1aa de w1aw k"},
    };
    std::vector<double> ends;
    const std::vector<double> once = Stretch(sent, seconds, rate, 6.0, ends);
    // The gaps between carriers: 2.1 s, 2.5 s and 3.8 s; across the seam
    // 2.0, 3.7 and 5.6 s.
    const double gaps[] = {2.1, 2.5, 3.8};
    const double seam[] = {1.96, 3.74, 5.61};
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_NEAR(sent[2 * k + 1].startSeconds - ends[2 * k], gaps[k], 0.1);
        ASSERT_NEAR(sent[2 * k].startSeconds + seconds - ends[2 * k + 1], seam[k], 0.1);
    }

    const int times = 10;
    ts::Band band;
    for (int i = 0; i < times; ++i)
        band.samples.insert(band.samples.end(), once.begin(), once.end());
    const std::vector<BandRecord> records = DecodeBand(band, SignalMode::Bpsk, rate);

    // Each record by the stretch it started in and the transmission it is.
    std::vector<std::vector<const BandRecord*>> mine(sent.size() * times);
    for (const BandRecord& r : records) {
        const int copy = static_cast<int>(std::floor((r.startSeconds + 1.0) / seconds));
        const double at = r.startSeconds - copy * seconds;
        std::optional<std::size_t> which;
        for (std::size_t k = 0; k < sent.size(); ++k)
            if (std::fabs(r.frequencyHz - sent[k].frequencyHz) < 3.0 &&
                std::fabs(at - sent[k].startSeconds) < 1.0)
                which = k;
        if (!which || copy < 0 || copy >= times) {
            ADD_FAILURE() << "record at " << r.frequencyHz << " Hz from " << r.startSeconds
                          << " s to " << r.endSeconds << " s: " << r.text;
            continue;
        }
        mine[static_cast<std::size_t>(copy) * sent.size() + *which].push_back(&r);
    }
    for (int copy = 0; copy < times; ++copy) {
        for (std::size_t k = 0; k < sent.size(); ++k) {
            SCOPED_TRACE("copy " + std::to_string(copy) + ", " + sent[k].text);
            const auto& got = mine[static_cast<std::size_t>(copy) * sent.size() + k];
            ASSERT_EQ(got.size(), 1u);
            const BandRecord& r = *got[0];
            const BandRecord& first = *mine[k][0];
            // A character the chain decodes from the noise as the carrier
            // goes may fall either side of where the record is cut (the
            // pieces the receivers are fed in fall differently on each copy).
            EXPECT_LE(Levenshtein(r.text, first.text), 1u) << r.text << "\nfirst: " << first.text;
            EXPECT_LE(Levenshtein(r.text, sent[k].text), 2u) << r.text;
            EXPECT_NEAR(r.frequencyHz, first.frequencyHz, 0.3);
            EXPECT_NEAR(r.startSeconds - copy * seconds, first.startSeconds, 0.3);
            EXPECT_NEAR(r.endSeconds - copy * seconds, first.endSeconds, 0.3);
            EXPECT_NEAR(r.endSeconds - copy * seconds, ends[k], 0.5);
        }
    }
}

// Capture lost for 10 s in the middle of two long transmissions: what was
// on the air is written as it stands when the capture goes, and what comes
// after the gap is new records, timed with the gap counted, with nothing
// from before it.
TEST(ReceiverBandGap, RecordsEndAtACaptureGapAndStartAfreshAfterIt) {
    const int rate = 11025;
    const double utcOfStart = 1798538151.0;
    const std::string before = "cq cq de g4abc g4abc g4abc cq cq de g4abc g4abc g4abc ";
    const std::string after = "name is bob qth boston name is bob qth boston name is bob ";
    std::vector<double> mix;
    for (const double hz : {800.0, 1500.0}) {
        ts::SignalOptions o;
        o.frequencyHz = hz;
        o.sampleRate = rate;
        o.amplitude = 0.1;
        o.snrDb = 10.0;
        o.seed = static_cast<uint64_t>(hz);
        const ts::Signal s = ts::Generate(TheAlphabet(), before + after + after + after, o);
        mix.resize(std::max(mix.size(), s.samples.size()), 0.0);
        for (std::size_t n = 0; n < s.samples.size(); ++n)
            mix[n] += s.samples[n];
    }
    const std::vector<int16_t> pcm = ts::ToPcm16(mix);
    // Heard: the first 14 s (in "before"), then from 24 s on (in "after").
    const std::size_t lost = 14 * rate;
    const std::size_t back = 24 * rate;
    ASSERT_GT(pcm.size(), back + 12 * rate);

    vorka::Varicode alphabet;
    ASSERT_TRUE(alphabet.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    BandDecoderOptions options;
    options.utcOfStart = utcOfStart;
    std::vector<BandRecord> records;
    std::vector<double> emittedAt;
    std::unique_ptr<BandDecoder> decoder;
    decoder = std::make_unique<BandDecoder>(
        rate, options, ReceiverChannelFactory(rate, SignalMode::Bpsk, alphabet),
        [&](const BandRecord& r) {
            records.push_back(r);
            emittedAt.push_back(decoder->seconds());
        });
    auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t pos = from; pos < to; pos += 512)
            decoder->Feed(pcm.data() + pos, std::min<std::size_t>(512, to - pos));
    };
    feed(0, lost);
    decoder->Interrupt();
    ASSERT_EQ(records.size(), 2u) << "both written when the capture went";
    decoder->Skip(10.0);
    feed(back, pcm.size());
    decoder->Finish();

    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BandRecord& r = records[i];
        SCOPED_TRACE(std::to_string(r.frequencyHz) + " Hz from " + std::to_string(r.startSeconds) +
                     " s: " + r.text);
        EXPECT_EQ(*r.utc, UtcText(utcOfStart + r.startSeconds));
        if (i < 2) {
            // As it stood at 14 s: the start of "before", nothing else.
            EXPECT_LE(r.endSeconds, 14.0);
            EXPECT_EQ(emittedAt[i], 14.0);
            EXPECT_GT(r.text.size(), 20u);
            EXPECT_LE(Levenshtein(r.text, before.substr(0, r.text.size())), 1u);
        } else {
            // After the gap: counted from the samples plus the 10 s lost, and
            // only "after" in it.
            EXPECT_GE(r.startSeconds, 24.0);
            EXPECT_LE(r.startSeconds, 27.0);
            EXPECT_GT(r.text.size(), 40u);
            EXPECT_EQ(r.text.find("g4abc"), std::string::npos);
            EXPECT_NE(r.text.find("qth boston name is bob"), std::string::npos);
        }
    }
}

TEST(ReceiverBandQuiet, NoRecordsFromNoiseOrCarriers) {
    ts::BandOptions o;
    o.signals = 0;
    o.carriers = {{700.0, 25.0}, {1500.3, 5.0}, {2300.7, -5.0}};
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    for (const bool enhanced : {false, true})
        for (const SignalMode mode : {SignalMode::Bpsk, SignalMode::Qpsk}) {
            const std::vector<BandRecord> records = DecodeBand(band, mode, o.sampleRate, enhanced);
            for (const BandRecord& r : records)
                ADD_FAILURE() << ModeName(mode) << (enhanced ? " enhanced" : "") << " record at "
                              << r.frequencyHz << " Hz: " << r.text;
        }
}

} // namespace
