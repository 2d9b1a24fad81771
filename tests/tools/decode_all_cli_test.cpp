// vorka-decode --all run as a user runs it, on synthetic bands written to
// files: the records in both formats, the frequency limits, standard input,
// a live file device, quiet bands and bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "band_signal.h"
#include "decode_run.h"
#include "tests/platform/rig/rig_process.h"
#include "tests/tools/cli_run.h"
#include "tests/tools/error_line.h"

namespace fs = std::filesystem;
namespace ts = vorka::testsignal;

namespace {

using vorka::test::RunResult;

struct Record {
    double freq = 0.0;
    double start = 0.0;
    std::string call; // "-" for none
    std::string text; // CR and LF as spaces, as the text format shows them
    bool partial = false;
};

// "FREQ START CALL TEXT"; false when the line is not of that form.
bool ParseTextLine(const std::string& line, Record& r) {
    std::istringstream in(line);
    if (!(in >> r.freq >> r.start >> r.call)) return false;
    if (in.get() != ' ') return false;
    std::getline(in, r.text);
    return true;
}

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "last line unterminated";
    return lines;
}

std::vector<Record> ParseText(const std::string& out) {
    std::vector<Record> records;
    for (const std::string& line : Lines(out)) {
        Record r;
        EXPECT_TRUE(ParseTextLine(line, r)) << line;
        records.push_back(r);
    }
    return records;
}

// Every line one JSON object with exactly these keys (and utc, partial live).
std::vector<Record> ParseJson(const std::string& out, bool live) {
    std::set<std::string> keys = {"freq", "start", "end", "snr", "mode", "call", "text"};
    if (live) keys.insert({"utc", "partial"});
    std::vector<Record> records;
    for (const std::string& line : Lines(out)) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) {
            ADD_FAILURE() << "not a JSON object: " << line;
            continue;
        }
        std::set<std::string> got;
        for (const auto& item : j.items())
            got.insert(item.key());
        EXPECT_EQ(got, keys) << line;
        if (got != keys) continue;
        Record r;
        r.freq = j["freq"].get<double>();
        r.start = j["start"].get<double>();
        EXPECT_GE(j["end"].get<double>(), r.start) << line;
        EXPECT_TRUE(j["snr"].is_number()) << line;
        r.call = j["call"].is_null() ? "-" : j["call"].get<std::string>();
        r.text = j["text"].get<std::string>();
        std::replace(r.text.begin(), r.text.end(), '\r', ' ');
        std::replace(r.text.begin(), r.text.end(), '\n', ' ');
        if (live) {
            r.partial = j["partial"].get<bool>();
            EXPECT_EQ(j["utc"].get<std::string>().size(), 24u) << line; // 2026-12-22T09:55:51.250Z
        }
        records.push_back(r);
    }
    return records;
}

std::string Shown(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

const ts::Alphabet& TheAlphabet() {
    static const ts::Alphabet alphabet = ts::LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

// Checks records against the band's signals (those centred inside
// [loHz, hiHz] must each have one): every record within 3 Hz of a true
// signal, the call of each signal that sends one, at most maxErrorRate
// character errors over the band.
void ExpectBandRecords(const ts::Band& band, const std::vector<Record>& records,
                       const std::string& mode, double loHz = 0.0, double hiHz = 1e9,
                       double maxErrorRate = 0.02) {
    std::size_t errors = 0;
    std::size_t characters = 0;
    std::vector<bool> used(records.size(), false);
    for (const ts::BandSignal& s : band.signals) {
        const bool wanted = s.frequencyHz >= loHz && s.frequencyHz <= hiHz;
        std::optional<std::size_t> mine;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (std::fabs(records[i].freq - s.FrequencyAt(records[i].start)) > 3.0) continue;
            if (records[i].start > s.endSeconds || records[i].start + 3.0 < s.startSeconds)
                continue;
            used[i] = true;
            mine = i;
        }
        if (!wanted) continue;
        SCOPED_TRACE(mode + " signal at " + std::to_string(s.frequencyHz) + " Hz");
        ASSERT_TRUE(mine) << "no record";
        const Record& r = records[*mine];
        errors += vorka::e2e::Levenshtein(r.text, Shown(s.text));
        characters += s.text.size();
        if (!s.call.empty()) {
            EXPECT_EQ(r.call, s.call) << r.text;
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(used[i]) << "record from no signal at " << records[i].freq
                             << " Hz: " << records[i].text;
    // The receive chain on its own makes about 1% errors on bands like these.
    EXPECT_LE(static_cast<double>(errors), maxErrorRate * static_cast<double>(characters));
}

ts::Band MakeBand(ts::Mode mode, int signals, double seconds, uint64_t seed) {
    ts::BandOptions o;
    o.mode = mode;
    o.signals = signals;
    o.seconds = seconds;
    o.maxStartSeconds = 5.0;
    o.minTextSeconds = seconds / 3.0;
    o.maxTextSeconds = seconds - 8.0;
    o.seed = seed;
    return ts::GenerateBand(TheAlphabet(), o);
}

void WriteRaw(const fs::path& path, const ts::Band& band) {
    const std::vector<int16_t> pcm = ts::ToPcm16(band.samples);
    std::ofstream out(path, std::ios::binary);
    for (const int16_t v : pcm) {
        const auto u = static_cast<uint16_t>(v);
        out.put(static_cast<char>(u & 0xFFu));
        out.put(static_cast<char>(u >> 8));
    }
}

class DecodeAllCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new vorka::e2e::TempDir;
        bpsk_ = new ts::Band(MakeBand(ts::Mode::Bpsk, 12, 40.0, 3));
        ts::WriteWav((Dir() / "band.wav").string(), bpsk_->samples, 11025);
        qpsk_ = new ts::Band(MakeBand(ts::Mode::Qpsk, 6, 30.0, 4));
        WriteRaw(Dir() / "qpsk.raw", *qpsk_);

        ts::BandOptions quiet;
        quiet.signals = 0;
        quiet.seconds = 30.0;
        quiet.carriers = {{800.0, 25.0}, {1900.4, 3.0}};
        const ts::Band q = ts::GenerateBand(TheAlphabet(), quiet);
        ts::WriteWav((Dir() / "quiet.wav").string(), q.samples, 11025);
    }
    static void TearDownTestSuite() {
        delete bpsk_;
        delete qpsk_;
        delete dir_;
    }
    static const fs::path& Dir() { return dir_->path(); }
    static RunResult Run(const std::string& args, const std::string& stdinFrom = "/dev/null") {
        return vorka::test::RunInDir(Dir(), VORKA_DECODE, args, stdinFrom);
    }

    static vorka::e2e::TempDir* dir_;
    static ts::Band* bpsk_;
    static ts::Band* qpsk_;
};

vorka::e2e::TempDir* DecodeAllCli::dir_ = nullptr;
ts::Band* DecodeAllCli::bpsk_ = nullptr;
ts::Band* DecodeAllCli::qpsk_ = nullptr;

TEST_F(DecodeAllCli, TextAndJsonHoldTheSameRecordsOfEverySignal) {
    const RunResult text = Run("--all band.wav");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const RunResult json = Run("--all --format json band.wav");
    ASSERT_EQ(json.status, 0) << json.err;

    const std::vector<Record> fromText = ParseText(text.out);
    const std::vector<Record> fromJson = ParseJson(json.out, false);
    ASSERT_EQ(fromText.size(), fromJson.size());
    for (std::size_t i = 0; i < fromText.size(); ++i) {
        EXPECT_NEAR(fromText[i].freq, fromJson[i].freq, 0.051);
        EXPECT_NEAR(fromText[i].start, fromJson[i].start, 0.0051);
        EXPECT_EQ(fromText[i].call, fromJson[i].call);
        EXPECT_EQ(fromText[i].text, fromJson[i].text);
    }
    ExpectBandRecords(*bpsk_, fromText, "BPSK");
}

// The dial and mode set on hamlib's dummy rig behind rigctld: each record's
// rf_freq is the dial plus the audio frequency on USB, minus on LSB, null in
// CW; the text format carries it after the audio frequency.
TEST_F(DecodeAllCli, RigDialGivesEachRecordItsRadioFrequency) {
    vorka::test::Rigctld rigctld;
    std::string why;
    if (!rigctld.Start(true, why)) GTEST_SKIP() << why;
    ASSERT_TRUE(rigctld.Rigctl("F 14070000").has_value());
    const std::string rig = " --rig rigctld:127.0.0.1:" + std::to_string(rigctld.port());
    struct Case {
        const char* mode;
        double sign; // 0: no radio frequency
    };
    for (const Case c : {Case{"USB", 1.0}, Case{"LSB", -1.0}, Case{"CW", 0.0}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(rigctld.Rigctl(std::string("M ") + c.mode + " 2400").has_value());
        const RunResult r = Run("--all --format json" + rig + " band.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t count = 0;
        for (const std::string& line : Lines(r.out)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(j.is_object() && j.contains("rf_freq")) << line;
            if (c.sign == 0.0) {
                EXPECT_TRUE(j["rf_freq"].is_null()) << line;
            } else {
                ASSERT_TRUE(j["rf_freq"].is_number()) << line;
                EXPECT_NEAR(j["rf_freq"].get<double>(),
                            14070000.0 + c.sign * j["freq"].get<double>(), 0.11)
                    << line;
            }
            ++count;
        }
        EXPECT_EQ(count, bpsk_->signals.size());
    }

    ASSERT_TRUE(rigctld.Rigctl("M USB 2400").has_value());
    const RunResult text = Run("--all" + rig + " band.wav");
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), bpsk_->signals.size());
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double freq = 0.0, rf = 0.0, start = 0.0;
        ASSERT_TRUE(in >> freq >> rf >> start) << line;
        EXPECT_NEAR(rf, 14070000.0 + freq, 0.11) << line;
    }

    // Nothing listening: one error line and a failing status, no records.
    rigctld.Kill();
    const RunResult gone = Run("--all" + rig + " band.wav");
    EXPECT_NE(gone.status, 0);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1) << gone.err;
}

TEST_F(DecodeAllCli, MinAndMaxFreqLimitTheRecords) {
    std::vector<double> f;
    for (const ts::BandSignal& s : bpsk_->signals)
        f.push_back(s.frequencyHz);
    std::sort(f.begin(), f.end());
    // Between the 3rd and the 9th of the 12, halfway to their neighbours.
    const double lo = (f[2] + f[3]) / 2.0;
    const double hi = (f[8] + f[9]) / 2.0;
    const RunResult r = Run("--all --min-freq " + std::to_string(lo) +
                            " --max-freq=" + std::to_string(hi) + " band.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Record> records = ParseText(r.out);
    for (const Record& rec : records) {
        EXPECT_GE(rec.freq, lo - 3.0);
        EXPECT_LE(rec.freq, hi + 3.0);
    }
    ExpectBandRecords(*bpsk_, records, "BPSK", lo, hi);
    EXPECT_EQ(records.size(), 6u);
}

TEST_F(DecodeAllCli, RawQpskFromStandardInput) {
    const RunResult r = Run("--all --mode qpsk --rate 11025 --format json -", "qpsk.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Record> records = ParseJson(r.out, false);
    ExpectBandRecords(*qpsk_, records, "QPSK");
}

// --receiver enhanced puts the enhanced receiver on every signal. Its
// signals here stand at least 150 Hz apart: with 60 Hz neighbours up to
// 18 dB stronger the enhanced receiver is not yet reliable.
TEST_F(DecodeAllCli, EnhancedReceiverOnEverySignal) {
    ts::BandOptions o;
    o.signals = 8;
    o.seconds = 30.0;
    o.maxStartSeconds = 5.0;
    o.minTextSeconds = 10.0;
    o.maxTextSeconds = 22.0;
    o.minSpacingHz = 150.0;
    o.seed = 6;
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    ts::WriteWav((Dir() / "sparse.wav").string(), band.samples, 11025);
    const RunResult r = Run("--all --receiver enhanced sparse.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectBandRecords(band, ParseText(r.out), "BPSK, enhanced receiver");
}

// PNG's header: the signature, then IHDR with the width and height.
bool PngSize(const fs::path& path, uint32_t& width, uint32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string head(24, '\0');
    if (!in.read(head.data(), 24)) return false;
    if (head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || head.compare(12, 4, "IHDR") != 0)
        return false;
    auto be = [&](std::size_t at) {
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<uint8_t>(head[at + i]);
        return v;
    };
    width = be(16);
    height = be(20);
    return true;
}

// The picture comes beside the records, which stay as they are: the scale
// and time axis around one line per spectrum (11025 / 2048 a second).
TEST_F(DecodeAllCli, WaterfallPictureBesideTheRecords) {
    const RunResult plain = Run("--all band.wav");
    const RunResult r = Run("--all --waterfall band.png band.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngSize(Dir() / "band.png", width, height));
    EXPECT_EQ(width, 64u + 1500u); // the time axis, then the band
    const double rows = (40.0 * 11025.0 - 8192.0) / 2048.0 + 1.0;
    EXPECT_NEAR(static_cast<double>(height), 28.0 + rows, 2.0);
}

// Noise with a strong and a weak steady carrier in it: nothing to decode.
TEST_F(DecodeAllCli, NoRecordsFromNoiseOrCarriers) {
    for (const char* args : {"--all quiet.wav", "--all --mode qpsk --format json quiet.wav",
                             "--all --receiver enhanced quiet.wav",
                             "--all --mode qpsk --receiver enhanced quiet.wav"}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
}

// A newcomer's first try: a recording from vorka-encode, no noise in it,
// gives one record, with either receiver, in either mode.
TEST_F(DecodeAllCli, EncodedRecordingGivesOneRecord) {
    const std::string text = "CQ CQ de T3ST T3ST pse k";
    for (const char* mode : {"bpsk", "qpsk"}) {
        const std::string wav = std::string("cq-") + mode + ".wav";
        const RunResult made = vorka::test::RunInDir(
            Dir(), VORKA_ENCODE, std::string("--mode ") + mode + " -o " + wav + " '" + text + "'",
            "/dev/null");
        ASSERT_EQ(made.status, 0) << made.err;
        for (const char* receiver : {"seed", "enhanced"}) {
            SCOPED_TRACE(std::string(mode) + ", " + receiver + " receiver");
            const RunResult r =
                Run(std::string("--all --mode ") + mode + " --receiver " + receiver + " " + wav);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<Record> records = ParseText(r.out);
            ASSERT_EQ(records.size(), 1u) << r.out;
            EXPECT_NEAR(records[0].freq, 1000.0, 1.0);
            EXPECT_EQ(records[0].call, "T3ST");
            EXPECT_LE(vorka::e2e::Levenshtein(records[0].text, text), 1u) << records[0].text;
        }
    }
}

// Live from a file device (played in real time): JSON records carry the
// UTC of their start, partial ones come as text arrives, and each
// transmission ends with a whole one.
TEST_F(DecodeAllCli, LiveRecordsComePartialThenWhole) {
    const ts::Band band = MakeBand(ts::Mode::Bpsk, 3, 14.0, 5);
    ts::WriteWav((Dir() / "live.wav").string(), band.samples, 11025);
    const RunResult r = Run("--all --format json --device file:live.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Record> records = ParseJson(r.out, true);
    std::vector<Record> whole;
    std::size_t partials = 0;
    for (const Record& rec : records) {
        if (rec.partial) {
            ++partials;
            continue;
        }
        whole.push_back(rec);
    }
    EXPECT_GT(partials, whole.size());
    // The error rate is measured on the longer bands above; this short one
    // holds under a hundred characters, where one error is more than 1%.
    ExpectBandRecords(band, whole, "live BPSK", 0.0, 1e9, 0.05);
    EXPECT_EQ(whole.size(), band.signals.size());
    // The last partial record of a transmission holds no more than its whole
    // one; they come about once a second, each with new text, not one a character.
    for (const Record& w : whole) {
        std::optional<std::string> last;
        std::size_t count = 0;
        for (const Record& rec : records) {
            if (!rec.partial || std::fabs(rec.freq - w.freq) >= 3.0) continue;
            EXPECT_NE(rec.text, last.value_or("")) << "a partial record with nothing new";
            last = rec.text;
            ++count;
        }
        ASSERT_TRUE(last) << "no partial record at " << w.freq << " Hz";
        EXPECT_EQ(w.text.substr(0, last->size()), *last);
        EXPECT_LE(count, 16u) << "at " << w.freq << " Hz, for a transmission of under 14 s";
    }
}

// Interrupted (SIGINT) while transmissions are on the air: each of them is
// written as a whole record, with the text so far, and the exit status is 0.
TEST_F(DecodeAllCli, InterruptedLiveWritesWhatIsOnTheAir) {
    ts::BandOptions o;
    o.signals = 3;
    o.seconds = 30.0;
    o.frequenciesHz = {700.0, 1300.0, 2100.0};
    o.startsSeconds = {0.5, 1.0, 1.5};
    o.minTextSeconds = 25.0;
    o.maxTextSeconds = 28.0;
    o.seed = 6;
    const ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    ts::WriteWav((Dir() / "long.wav").string(), band.samples, 11025);
    // --foreground: without it timeout signals the decoder and then its whole
    // process group, and a second SIGINT is the request to stop at once.
    const RunResult r = vorka::test::RunInDir(
        Dir(), "timeout",
        "--foreground --preserve-status -s INT 10 '" VORKA_DECODE "' --all --device file:long.wav",
        "/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<Record> records = ParseText(r.out);
    ASSERT_EQ(records.size(), band.signals.size()) << r.out;
    for (const ts::BandSignal& s : band.signals) {
        const auto mine = std::find_if(records.begin(), records.end(), [&](const Record& rec) {
            return std::fabs(rec.freq - s.frequencyHz) <= 3.0;
        });
        ASSERT_NE(mine, records.end()) << "no record at " << s.frequencyHz << " Hz";
        // Some seconds of text sent, far from all of it.
        EXPECT_GT(mine->text.size(), 10u);
        EXPECT_LT(mine->text.size(), s.text.size() / 2);
        EXPECT_EQ(Shown(s.text).rfind(mine->text.substr(0, 10), 0), 0u) << mine->text;
    }
}

struct BadInput {
    const char* name;
    const char* args;
    int status;
    const char* word; // the error line must say this
};

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.args;
}

class DecodeAllBadInput : public ::testing::TestWithParam<BadInput> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new vorka::e2e::TempDir;
        ts::WriteWav((dir_->path() / "silence.wav").string(), std::vector<double>(11025, 0.0),
                     11025);
        vorka::test::WriteFile(dir_->path() / "text.wav", "not a recording\n");
    }
    static void TearDownTestSuite() { delete dir_; }
    static RunResult Run(const std::string& args) {
        return vorka::test::RunInDir(dir_->path(), VORKA_DECODE, args, "/dev/null");
    }

    static vorka::e2e::TempDir* dir_;
};

vorka::e2e::TempDir* DecodeAllBadInput::dir_ = nullptr;

TEST_P(DecodeAllBadInput, OneErrorLineNoOutputFailingStatus) {
    const BadInput& c = GetParam();
    const RunResult r = Run(c.args);
    vorka::test::ExpectOneErrorLine(r, c.status, "vorka-decode: ", c.word);
}

TEST_F(DecodeAllBadInput, HelpDescribesTheBandOptions) {
    const RunResult r = Run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--all", "--format text|json", "--min-freq", "--max-freq", "partial"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

const BadInput kBadInputs[] = {
    {"MissingFile", "--all nosuch.wav", 1, "No such file"},
    {"NotARecording", "--all text.wav", 1, "as audio"},
    {"MissingDevice", "--all --device file:nosuch.wav", 1, "SOUNDCARD"},
    {"StdinWithoutRate", "--all -", 2, "--rate"},
    {"RateChainCannotTake", "--all --rate 100 silence.wav", 2, "cannot run"},
    {"NoInput", "--all", 2, "no input"},
    {"FormatUnknown", "--all --format xml silence.wav", 2, "--format"},
    {"ModeUnknown", "--all --mode auto silence.wav", 2, "--mode"},
    {"MinFreqNotNumber", "--all --min-freq low silence.wav", 2, "--min-freq"},
    {"MaxFreqNegative", "--all --max-freq=-3 silence.wav", 2, "--max-freq"},
    {"MinNotBelowMax", "--all --min-freq 2000 --max-freq 1000 silence.wav", 2, "--max-freq"},
    {"MaxNotAboveDefaultMin", "--all --max-freq 80 silence.wav", 2, "--max-freq"},
    {"MinFreqNotBelowHalfRate", "--all --min-freq 6000 silence.wav", 2, "half the sample rate"},
    {"FreqWithAll", "--all --freq 1000 silence.wav", 2, "--freq"},
    {"FormatWithoutAll", "--format json silence.wav", 2, "--all"},
    {"WaterfallWithoutAll", "--waterfall w.png silence.wav", 2, "--all"},
    {"WaterfallUnwritable", "--all --waterfall nosuchdir/w.png silence.wav", 1, "waterfall"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeAllBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
