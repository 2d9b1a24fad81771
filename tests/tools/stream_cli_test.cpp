// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-decode in a pipe, as a user streams through it: what it writes comes
// as soon as it is decoded, and a stop signal leaves whole lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sndfile.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "band_signal.h"
#include "decode_run.h"
#include "tests/tools/child_process.h"
#include "tests/tools/cli_run.h"

namespace fs = std::filesystem;
namespace ts = vorka::testsignal;
using namespace std::chrono_literals;

namespace {

const ts::Alphabet& TheAlphabet() {
    static const ts::Alphabet alphabet = ts::LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

std::string RawBytes(const std::vector<double>& samples) {
    std::string raw;
    for (const int16_t v : ts::ToPcm16(samples)) {
        const auto u = static_cast<uint16_t>(v);
        raw += static_cast<char>(u & 0xFFu);
        raw += static_cast<char>(u >> 8);
    }
    return raw;
}

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One short transmission at 700 Hz that ends at about 8 s, and two at 1400
// and 2100 Hz that go on for 25 s and more: a band where a record is due
// long before the input ends.
ts::Band ShortAndLongBand(uint64_t seed) {
    ts::BandOptions o;
    o.seconds = 36.0;
    o.minSnrDb = 12.0; // the two bands' noise together: 3 dB less
    o.maxSnrDb = 15.0;
    o.frequenciesHz = {700.0};
    o.startsSeconds = {0.5};
    o.minTextSeconds = 5.0;
    o.maxTextSeconds = 6.0;
    o.seed = seed;
    ts::Band band = ts::GenerateBand(TheAlphabet(), o);
    o.frequenciesHz = {1400.0, 2100.0};
    o.startsSeconds = {1.0, 1.5};
    o.minTextSeconds = 28.0;
    o.maxTextSeconds = 30.0;
    o.seed = seed + 100;
    const ts::Band longer = ts::GenerateBand(TheAlphabet(), o);
    for (std::size_t i = 0; i < band.samples.size(); ++i)
        band.samples[i] += longer.samples[i];
    band.signals.insert(band.signals.end(), longer.signals.begin(), longer.signals.end());
    return band;
}

class StreamCli : public ::testing::Test {
  protected:
    vorka::e2e::TempDir dir_;
};

// Fed through a pipe that stays open: the record of the transmission that
// has ended comes at once, not when the input ends; the rest follow at the end.
TEST_F(StreamCli, RecordsComeAsTransmissionsEnd) {
    const ts::Band band = ShortAndLongBand(11);
    const std::string raw = RawBytes(band.samples);
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        vorka::test::ChildProcess child(dir_.path().string(), VORKA_DECODE,
                                        {"--all", "--format", format, "--rate", "11025", "-"});
        ASSERT_TRUE(child.started());
        // 20 s of the band: the short one is over, the long ones are not.
        ASSERT_TRUE(child.Write(std::string_view(raw).substr(0, 2 * 11025 * 20)));
        const std::vector<std::string> early = Lines(child.ReadLines(1, 60s));
        ASSERT_EQ(early.size(), 1u) << "no record while the input is open";
        EXPECT_NE(early[0].find("700."), std::string::npos) << early[0];
        ASSERT_TRUE(child.Write(std::string_view(raw).substr(2 * 11025 * 20)));
        child.CloseInput();
        const std::string all = child.ReadToEnd(60s);
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(Lines(all).size(), 3u) << all;
    }
}

// One signal's characters come as they are decoded, too.
TEST_F(StreamCli, CharactersComeAsTheyAreDecoded) {
    const ts::Band band = ShortAndLongBand(12);
    const std::string raw = RawBytes(band.samples);
    vorka::test::ChildProcess child(dir_.path().string(), VORKA_DECODE,
                                    {"--freq", "1400", "--rate", "11025", "-"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.Write(std::string_view(raw).substr(0, 2 * 11025 * 10)));
    // Eight seconds of text: far more than a block's worth of characters.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (child.out().size() < 20 && std::chrono::steady_clock::now() < until)
        child.ReadToEnd(200ms);
    EXPECT_GE(child.out().size(), 20u) << child.out();
    EXPECT_NE(band.signals[1].text.find(child.out().substr(0, 8)), std::string::npos)
        << child.out();
    child.CloseInput();
    child.ReadToEnd(60s);
    EXPECT_EQ(child.Wait(), 0);
}

// SIGTERM or SIGHUP while a decode waits for more input: the transmissions
// on the air are written as whole records with the text so far, every line
// whole, one line on standard error, and the status is the signal's.
TEST_F(StreamCli, StopSignalLeavesWholeRecords) {
    const ts::Band band = ShortAndLongBand(13);
    const std::string raw = RawBytes(band.samples);
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        vorka::test::ChildProcess child(dir_.path().string(), VORKA_DECODE,
                                        {"--all", "--format", "json", "--rate", "11025", "-"});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.Write(std::string_view(raw).substr(0, 2 * 11025 * 20)));
        // The short transmission's record: the decoder is past its end.
        ASSERT_EQ(Lines(child.ReadLines(1, 60s)).size(), 1u);
        child.Signal(sig);
        const std::string out = child.ReadToEnd(60s);
        EXPECT_EQ(child.Wait(), 128 + sig);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        const std::vector<std::string> lines = Lines(out);
        ASSERT_EQ(lines.size(), 3u) << out;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const nlohmann::json j = nlohmann::json::parse(lines[i], nullptr, false);
            ASSERT_TRUE(j.is_object()) << lines[i];
            // Some seconds of the long texts, far from all of them.
            const std::string text = j["text"].get<std::string>();
            EXPECT_GT(text.size(), 20u) << lines[i];
            EXPECT_LT(text.size(), band.signals[i].text.size() * 3 / 4) << lines[i];
        }
        const std::string err = vorka::test::ReadFile(dir_.path() / "stderr.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    }
}

// --start-utc gives a recording's records the UTC of their start, whatever
// way the time is written; the text format stays as it is.
TEST_F(StreamCli, StartUtcGivesRecordsAbsoluteTimes) {
    const ts::Band band = ShortAndLongBand(14);
    ts::WriteWav((dir_.path() / "band.wav").string(), band.samples, 11025);
    auto run = [&](const std::string& args) {
        return vorka::test::RunInDir(dir_.path(), VORKA_DECODE, args, "/dev/null");
    };
    for (const char* given : {"2027-01-02T13:45:00Z", "2027-01-02T14:45:00+01:00",
                              "2027-01-02 08:45:00.000-0500", "2027-01-02T13:45:00"}) {
        SCOPED_TRACE(given);
        const auto r = run(std::string("--all --format json --start-utc '") + given + "' band.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), band.signals.size());
        for (const std::string& line : lines) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            ASSERT_TRUE(j.is_object() && j.contains("utc")) << line;
            // "2027-01-02T13:45:0S.mmmZ": the start, a few seconds in.
            const std::string utc = j["utc"].get<std::string>();
            ASSERT_EQ(utc.size(), 24u) << utc;
            EXPECT_EQ(utc.substr(0, 17), "2027-01-02T13:45:") << utc;
            const double seconds = std::stod(utc.substr(17, 6));
            EXPECT_NEAR(seconds, j["start"].get<double>(), 0.006) << line;
            EXPECT_FALSE(j["partial"].get<bool>());
        }
    }
    EXPECT_EQ(run("--all --start-utc 2027-01-02T13:45:00Z band.wav").out,
              run("--all band.wav").out);
    // Not a time, no such day, no seconds, live or without --all: refused.
    for (const char* args :
         {"--all --start-utc yesterday band.wav", "--all --start-utc 2027-02-29T00:00:00Z band.wav",
          "--all --start-utc 2027-01-02T24:00:00Z band.wav",
          "--all --start-utc 2027-01-02T13:45Z band.wav",
          "--all --start-utc '2027-01-02T13:45:00 UTC' band.wav",
          "--all --start-utc 2027-01-02T13:45:00Z --device file:band.wav",
          "--start-utc 2027-01-02T13:45:00Z band.wav"}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("--start-utc"), std::string::npos) << args << ": " << r.err;
    }
}

// --waterfall - writes the PNG to standard output, the same picture a file
// gets, with nothing else on it and no file named "-".
TEST_F(StreamCli, WaterfallToStandardOutput) {
    const ts::Band band = ShortAndLongBand(15);
    ts::WriteWav((dir_.path() / "band.wav").string(), band.samples, 11025);
    const auto file = vorka::test::RunInDir(dir_.path(), VORKA_DECODE,
                                            "--all --waterfall w.png band.wav", "/dev/null");
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(Lines(file.out).size(), band.signals.size());
    const auto piped = vorka::test::RunInDir(dir_.path(), VORKA_DECODE,
                                             "--all --waterfall - band.wav", "/dev/null");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(piped.out, vorka::test::ReadFile(dir_.path() / "w.png"));
    EXPECT_FALSE(fs::exists(dir_.path() / "-"));
    // Not onto a terminal (script gives the program one).
    if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give a terminal";
    const auto tty = vorka::test::RunInDir(
        dir_.path(), "/usr/bin/script",
        "-qec \"'" VORKA_DECODE "' --all --waterfall - band.wav\" /dev/null", "/dev/null");
    EXPECT_EQ(tty.status, 2);
    EXPECT_NE(tty.out.find("not for a terminal"), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find("\x89PNG"), std::string::npos);
}

// Writes samples (full scale +-1) as a sound file of the given libsndfile format.
void WriteSound(const fs::path& path, const std::vector<double>& samples, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_write_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// A sound file on standard input, from a file or through a pipe, is read from
// its header, and decodes as the same file named does; raw samples with
// --rate still decode as before; a broken header is one error line.
TEST_F(StreamCli, SoundFileOnStandardInputIsReadFromItsHeader) {
    const ts::Band band = ShortAndLongBand(16);
    auto run = [&](const std::string& args, const std::string& stdinFrom = "/dev/null") {
        return vorka::test::RunInDir(dir_.path(), VORKA_DECODE, args, stdinFrom);
    };
    auto piped = [&](const std::string& file, const std::string& args) {
        return vorka::test::RunInDir(dir_.path(), "/bin/sh",
                                     "-c \"cat " + file + " | '" VORKA_DECODE "' " + args + "\"",
                                     "/dev/null");
    };
    // 48 kHz: resampled on the way, as a named file is.
    std::vector<double> upsampled;
    for (std::size_t i = 0; i + 1 < band.samples.size(); ++i) {
        const double step = 11025.0 / 48000.0;
        for (double t = upsampled.size() * step - static_cast<double>(i); t < 1.0; t += step)
            upsampled.push_back(band.samples[i] * (1.0 - t) + band.samples[i + 1] * t);
    }
    const struct {
        const char* name;
        int format;
        int rate;
    } cases[] = {{"band.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025},
                 {"band.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025},
                 {"band.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 11025},
                 {"band48.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSound(dir_.path() / c.name, c.rate == 11025 ? band.samples : upsampled, c.rate,
                   c.format);
        const auto named = run(std::string("--all --format json ") + c.name);
        ASSERT_EQ(named.status, 0) << named.err;
        ASSERT_EQ(Lines(named.out).size(), band.signals.size()) << named.out;
        const auto redirected = run("--all --format json -", c.name);
        EXPECT_EQ(redirected.status, 0) << redirected.err;
        EXPECT_EQ(redirected.out, named.out);
        const auto throughPipe = piped(c.name, "--all --format json -");
        EXPECT_EQ(throughPipe.status, 0) << throughPipe.err;
        EXPECT_EQ(throughPipe.out, named.out);
        // One signal, too.
        const auto one = run(std::string("--freq 1400 ") + c.name);
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_GT(one.out.size(), 100u);
        EXPECT_EQ(piped(c.name, "--freq 1400 -").out, one.out);
    }
    vorka::test::WriteFile(dir_.path() / "band.raw", RawBytes(band.samples));
    const auto raw = run("--all --format json --rate 11025 -", "band.raw");
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, run("--all --format json band.wav").out);
    const auto noRate = run("--all -", "band.raw");
    EXPECT_EQ(noRate.status, 2);
    EXPECT_NE(noRate.err.find("--rate"), std::string::npos) << noRate.err;
    // A header rate the resampler cannot take is the file's fault, as when it is named.
    WriteSound(dir_.path() / "slow.wav", std::vector<double>(500, 0.0), 500,
               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const char* args : {"slow.wav", "-"}) {
        const auto slow = run(args, "slow.wav");
        EXPECT_EQ(slow.status, 1) << args << ": " << slow.err;
        EXPECT_NE(slow.err.find("cannot resample from 500 Hz"), std::string::npos) << slow.err;
    }
    // A WAV header cut short of its samples.
    vorka::test::WriteFile(dir_.path() / "cut.wav",
                           vorka::test::ReadFile(dir_.path() / "band.wav").substr(0, 30));
    const auto cut = piped("cut.wav", "--all -");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
    EXPECT_NE(cut.err.find("standard input"), std::string::npos) << cut.err;
}

// Long pictures: --waterfall-rate averages the spectra of each line's time
// into it; --waterfall-height caps the lines, pairs of lines averaged into
// one whenever the cap is reached. The signals stay bright in both.
TEST_F(StreamCli, WaterfallRateAndHeightCap) {
    const ts::Band band = ShortAndLongBand(17);
    ts::WriteWav((dir_.path() / "band.wav").string(), band.samples, 11025);
    auto run = [&](const std::string& args) {
        return vorka::test::RunInDir(dir_.path(), VORKA_DECODE, args, "/dev/null");
    };
    // Spectra of 8192 samples every 2048: a line per spectrum by default.
    const double spectra = std::floor((36.0 * 11025.0 - 8192.0) / 2048.0) + 1.0;
    const double spectrumSeconds = 2048.0 / 11025.0;
    const struct {
        const char* args;
        double lines;
    } cases[] = {
        {"", spectra},
        {"--waterfall-rate 1", std::ceil(spectra * spectrumSeconds)},
        {"--waterfall-rate=2.5", std::ceil(spectra * spectrumSeconds * 2.5)},
        {"--waterfall-rate 100", spectra}, // no faster than the spectra come
        // 190 spectra: at 50 lines halved to 25 of 2 spectra, again at 100
        // spectra to 25 of 4; the 90 spectra left make 23 more.
        {"--waterfall-height 50", std::ceil(spectra / 4.0)},
        {"--waterfall-rate 1 --waterfall-height 10", std::ceil(spectra * spectrumSeconds / 4.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run(std::string("--all --waterfall w.png ") + c.args + " band.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out).size(), band.signals.size());
        const QImage picture(QString::fromStdString((dir_.path() / "w.png").string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_NEAR(picture.height() - 28, c.lines, 1.0);
        // The long signals at 1400 and 2100 Hz from 10 s to 20 s, against
        // the empty band at 1000 Hz.
        const double linesPerSecond = (picture.height() - 28) / 36.0;
        auto grey = [&](double hz) {
            double sum = 0.0;
            int n = 0;
            for (int y = 28 + static_cast<int>(10 * linesPerSecond);
                 y < 28 + static_cast<int>(20 * linesPerSecond); ++y, ++n)
                sum += qGray(picture.pixel(64 + static_cast<int>(hz / 2.0), y));
            return sum / std::max(n, 1);
        };
        EXPECT_GT(grey(1400.0), grey(1000.0) + 40.0);
        EXPECT_GT(grey(2100.0), grey(1000.0) + 40.0);
    }
    for (const char* args :
         {"--all --waterfall-rate 1 band.wav", "--all --waterfall-height 100 band.wav",
          "--all --waterfall w.png --waterfall-rate 0 band.wav",
          "--all --waterfall w.png --waterfall-height 9 band.wav",
          "--all --waterfall w.png --waterfall-height 1e3 band.wav",
          "--waterfall-rate 1 band.wav"}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("--waterfall"), std::string::npos) << args << ": " << r.err;
    }
}

} // namespace
