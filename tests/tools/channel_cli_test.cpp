// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-channel run as a user runs it: each impairment measured on its
// output (noise in 2500 Hz, where a tone lands, how long the output is), the
// seed, and the command line's errors.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/cli_run.h"
#include "tests/tools/error_line.h"
#include "tools/channel_model.h"

namespace fs = std::filesystem;

namespace {

using vorka::test::ReadFile;
using vorka::test::RunResult;
using vorka::test::WriteFile;

constexpr double kPi = std::numbers::pi;

std::string ToRaw(const std::vector<int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    return bytes;
}

std::vector<double> FromRaw(const std::string& bytes) {
    std::vector<double> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

// amplitude * cos(2 pi f t) for seconds, then as many seconds of silence.
std::vector<int16_t> Tone(double rate, double hz, double amplitude, double seconds,
                          double silenceSeconds = 0.0) {
    const auto on = static_cast<std::size_t>(seconds * rate);
    std::vector<int16_t> out(on + static_cast<std::size_t>(silenceSeconds * rate), 0);
    for (std::size_t i = 0; i < on; ++i)
        out[i] = static_cast<int16_t>(
            std::lrint(amplitude * std::cos(2.0 * kPi * hz * static_cast<double>(i) / rate)));
    return out;
}

// Mean power of x[begin, end) at hz (a single-bin DFT): A^2 / 2 for a tone of
// amplitude A at hz.
double PowerAt(const std::vector<double>& x, double rate, double hz, std::size_t begin,
               std::size_t end) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += x[i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
    const double n = static_cast<double>(end - begin);
    return 2.0 * std::norm(sum) / (n * n);
}

// The frequency, in steps of stepHz over [lo, hi], where x[begin, end) is strongest.
double PeakHz(const std::vector<double>& x, double rate, double lo, double hi, double stepHz,
              std::size_t begin, std::size_t end) {
    double best = lo;
    double bestPower = -1.0;
    for (double f = lo; f <= hi; f += stepHz) {
        const double p = PowerAt(x, rate, f, begin, end);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// In-place radix-2 FFT; x.size() a power of two.
void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto a = x[i + k];
                const auto b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
}

// Mean power of x in the band [lo, hi) Hz, over the longest power-of-two
// stretch from its start (Parseval on a one-sided spectrum).
double BandPower(const std::vector<double>& x, double rate, double lo, double hi) {
    std::size_t n = 1;
    while (2 * n <= x.size())
        n *= 2;
    std::vector<std::complex<double>> spectrum(x.begin(), x.begin() + static_cast<long>(n));
    Fft(spectrum);
    double sum = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        if (f >= lo && f < hi) sum += std::norm(spectrum[k]);
    }
    const double dn = static_cast<double>(n);
    return 2.0 * sum / (dn * dn);
}

double Db(double ratio) {
    return 10.0 * std::log10(ratio);
}

class ChannelCli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorka-channel-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs vorka-channel on these samples as raw standard input.
    RunResult Run(const std::string& args, const std::vector<int16_t>& input) {
        const fs::path in = dir_ / "in.raw";
        WriteFile(in, ToRaw(input));
        return vorka::test::RunInDir(dir_, VORKA_CHANNEL, args, "'" + in.string() + "'");
    }

    // Runs it and returns its output samples; fails the test on a bad status.
    std::vector<double> Output(const std::string& args, const std::vector<int16_t>& input) {
        const RunResult r = Run(args, input);
        EXPECT_EQ(r.status, 0) << r.err;
        return FromRaw(r.out);
    }

    fs::path dir_;
};

TEST_F(ChannelCli, WithoutImpairmentsTheSamplesPassUnchanged) {
    const auto in = Tone(8000, 700, 20000, 1.0, 0.5);
    const RunResult r = Run("--rate 8000", in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ToRaw(in));
    EXPECT_EQ(r.err, "");
}

struct SnrCase {
    const char* name;
    double rate;
    double snrDb;
    double amplitude; // large ones make the tool scale down for headroom
};
void PrintTo(const SnrCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelSnr : public ChannelCli, public ::testing::WithParamInterface<SnrCase> {};

// A tone for 4 s and then 2 s of silence: the SNR holds for the tone, so the
// silent tail must not count in the signal power. Run on the tone and on its
// negative with the same seed, the output is gain * tone + noise and
// -gain * tone + noise: half the sum is the noise alone, half the difference
// the tone at the gain the tool applied. The noise's power in a 2500 Hz band
// against the tone's is the SNR. About 2500 * 6 = 15000 independent spectral
// bins go into it, so its scatter is about 0.04 dB: 0.5 dB leaves no room for
// a wrong formula (the whole input's mean power would be 1.8 dB off, noise
// spread over 2500 Hz instead of half the rate 3.4 dB or more).
TEST_P(ChannelSnr, NoiseIn2500HzMatchesTheSnr) {
    const SnrCase& c = GetParam();
    constexpr double kToneHz = 1000.0;
    const auto in = Tone(c.rate, kToneHz, c.amplitude, 4.0, 2.0);
    std::vector<int16_t> negated(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        negated[i] = static_cast<int16_t>(-in[i]);
    char args[128];
    std::snprintf(args, sizeof args, "--rate %g --snr %g --seed 5", c.rate, c.snrDb);
    const auto plus = Output(args, in);
    const auto minus = Output(args, negated);
    ASSERT_EQ(plus.size(), in.size());
    ASSERT_EQ(minus.size(), in.size());

    std::vector<double> noise(in.size());
    double along = 0.0;
    double self = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        noise[i] = (plus[i] + minus[i]) / 2.0;
        along += (plus[i] - minus[i]) / 2.0 * in[i];
        self += static_cast<double>(in[i]) * in[i];
    }
    const double gain = along / self;
    // Only ever scaled down, and only when loud.
    EXPECT_LE(gain, 1.0 + 1e-4);
    if (c.amplitude <= 3000) {
        EXPECT_GE(gain, 1.0 - 1e-4);
    }

    const double signalPower = gain * gain * c.amplitude * c.amplitude / 2.0;
    const double noiseIn2500 = BandPower(noise, c.rate, 300.0, 2800.0);
    EXPECT_NEAR(Db(signalPower / noiseIn2500), c.snrDb, 0.5);
    // Noise everywhere, silence included: the tail holds as much as the rest.
    const auto on = static_cast<long>(4.0 * c.rate);
    const std::vector<double> tail(noise.begin() + on, noise.end());
    const std::vector<double> head(noise.begin(), noise.begin() + on);
    EXPECT_NEAR(Db(BandPower(tail, c.rate, 300.0, 2800.0) / BandPower(head, c.rate, 300.0, 2800.0)),
                0.0, 0.5);
}

const SnrCase kSnrCases[] = {
    {"Minus8dBAt11025", 11025, -8.0, 1000.0},
    {"Minus8dBLoudInput", 11025, -8.0, 16000.0}, // scaled down for headroom
    {"Plus10dBAt8000", 8000, 10.0, 3000.0},
    {"Minus3dBAt48000", 48000, -3.0, 1000.0},
};
INSTANTIATE_TEST_SUITE_P(Cases, ChannelSnr, ::testing::ValuesIn(kSnrCases),
                         [](const ::testing::TestParamInfo<SnrCase>& param) {
                             return std::string(param.param.name);
                         });

struct OffsetCase {
    double rate;
    double toneHz;
    double offsetHz;
};
void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.toneHz << " Hz + " << c.offsetHz << " Hz at " << c.rate;
}

class ChannelOffset : public ChannelCli, public ::testing::WithParamInterface<OffsetCase> {};

// The tone moves whole to its new frequency: nothing stays behind and no
// mirror image appears on the other side (as mixing the real signal with a
// real carrier would give).
TEST_P(ChannelOffset, ToneMovesWhole) {
    const OffsetCase& c = GetParam();
    constexpr double kAmplitude = 8000.0;
    const auto in = Tone(c.rate, c.toneHz, kAmplitude, 3.0);
    char args[128];
    std::snprintf(args, sizeof args, "--rate %g --offset=%g", c.rate, c.offsetHz);
    const auto out = Output(args, in);
    ASSERT_EQ(out.size(), in.size());
    // Away from the ends, where the Hilbert transformer has no neighbours.
    const auto begin = static_cast<std::size_t>(0.5 * c.rate);
    const auto end = static_cast<std::size_t>(2.5 * c.rate);
    const double full = kAmplitude * kAmplitude / 2.0;
    EXPECT_NEAR(Db(PowerAt(out, c.rate, c.toneHz + c.offsetHz, begin, end) / full), 0.0, 0.1);
    EXPECT_LT(Db(PowerAt(out, c.rate, c.toneHz, begin, end) / full), -50.0);
    EXPECT_LT(Db(PowerAt(out, c.rate, c.toneHz - c.offsetHz, begin, end) / full), -50.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelOffset,
                         ::testing::Values(OffsetCase{11025, 1000, 150},
                                           OffsetCase{11025, 1500, -400},
                                           OffsetCase{8000, 600, 37.5},
                                           OffsetCase{48000, 2000, 1234}));

// With a drift the frequency climbs steadily: 1000 Hz + 20 Hz/s is 1020 Hz
// one second in and 1060 Hz three seconds in.
TEST_F(ChannelCli, DriftMovesTheToneSteadily) {
    constexpr double kRate = 11025;
    const auto in = Tone(kRate, 1000, 8000, 4.0);
    const auto out = Output("--rate 11025 --offset 0 --drift 20", in);
    ASSERT_EQ(out.size(), in.size());
    for (const double t : {1.0, 2.0, 3.0}) {
        // A 0.25 s window, over which the tone moves 5 Hz.
        const auto begin = static_cast<std::size_t>((t - 0.125) * kRate);
        const auto end = static_cast<std::size_t>((t + 0.125) * kRate);
        EXPECT_NEAR(PeakHz(out, kRate, 990, 1090, 0.5, begin, end), 1000 + 20 * t, 1.0) << t;
    }
}

struct PpmCase {
    double ppm;
};
void PrintTo(const PpmCase& c, std::ostream* os) {
    *os << c.ppm << " ppm";
}

class ChannelPpm : public ChannelCli, public ::testing::WithParamInterface<PpmCase> {};

// A clock ppm fast records ppm more samples per million; a tone read back at
// the nominal rate is that much lower, at its full strength.
TEST_P(ChannelPpm, LengthAndToneFollowTheClock) {
    const double ppm = GetParam().ppm;
    constexpr double kRate = 11025;
    constexpr double kAmplitude = 8000.0;
    const auto in = Tone(kRate, 1000, kAmplitude, 10.0);
    char args[64];
    std::snprintf(args, sizeof args, "--rate 11025 --ppm=%g", ppm);
    const auto out = Output(args, in);
    const double ratio = 1.0 + ppm * 1e-6;
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(in.size()) * ratio, 1.0);
    const auto begin = static_cast<std::size_t>(1.0 * kRate);
    const auto end = static_cast<std::size_t>(9.0 * kRate);
    const double moved = 1000.0 / ratio;
    EXPECT_NEAR(Db(PowerAt(out, kRate, moved, begin, end) / (kAmplitude * kAmplitude / 2)), 0.0,
                0.05);
    // With 8 s the bins are 0.125 Hz wide: the large errors show in the
    // frequency, not only in the length.
    if (std::abs(moved - 1000.0) > 0.5) {
        EXPECT_LT(Db(PowerAt(out, kRate, 1000.0, begin, end) / (kAmplitude * kAmplitude / 2)),
                  -20.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelPpm,
                         ::testing::Values(PpmCase{100}, PpmCase{-250}, PpmCase{2000},
                                           PpmCase{-5000}));

TEST_F(ChannelCli, SameSeedSameBytesOtherSeedOtherNoise) {
    const auto in = Tone(11025, 1000, 4000, 2.0, 1.0);
    const std::string impair = "--rate 11025 --snr -5 --offset 3 --drift 0.5 --ppm 50";
    const RunResult a = Run(impair + " --seed 42", in);
    const RunResult b = Run(impair + " --seed 42", in);
    const RunResult other = Run(impair + " --seed 43", in);
    const RunResult byDefault = Run(impair, in);
    const RunResult one = Run(impair + " --seed 1", in);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, other.out);
    EXPECT_EQ(byDefault.out, one.out);
}

// A WAV file and the same samples raw give the same output.
TEST_F(ChannelCli, WavInputAsRaw) {
    const auto in = Tone(8000, 900, 5000, 1.0, 0.5);
    const fs::path wav = dir_ / "in.wav";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_write_short(file, in.data(), static_cast<sf_count_t>(in.size())),
              static_cast<sf_count_t>(in.size()));
    sf_close(file);

    const std::string impair = "--snr 0 --offset 20 --ppm 300 --seed 9";
    const RunResult fromRaw = Run("--rate 8000 " + impair, in);
    const RunResult fromWav =
        vorka::test::RunInDir(dir_, VORKA_CHANNEL, impair + " -o out.raw in.wav", "/dev/null");
    ASSERT_EQ(fromRaw.status, 0) << fromRaw.err;
    ASSERT_EQ(fromWav.status, 0) << fromWav.err;
    EXPECT_EQ(fromWav.out, "");
    EXPECT_EQ(ReadFile(dir_ / "out.raw"), fromRaw.out);

    // The same file named with --raw is read as raw samples, header and all.
    const RunResult asRaw =
        vorka::test::RunInDir(dir_, VORKA_CHANNEL, "--raw --rate 8000 in.wav", "/dev/null");
    ASSERT_EQ(asRaw.status, 0) << asRaw.err;
    EXPECT_EQ(asRaw.out, ReadFile(wav).substr(0, asRaw.out.size()));
}

struct BadCase {
    const char* args;
    int status;
    const char* word; // the error line says this
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.args;
}

class ChannelBadInput : public ChannelCli, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ChannelBadInput, OneErrorLineAndStatus) {
    const BadCase& c = GetParam();
    const RunResult r = Run(c.args, Tone(8000, 1000, 1000, 0.1));
    vorka::test::ExpectOneErrorLine(r, c.status, "vorka-channel: ", c.word);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelBadInput,
    ::testing::Values(
        BadCase{"--rate 8000 --frobnicate", 2, "--frobnicate"}, BadCase{"--snr 3", 2, "--rate"},
        BadCase{"--rate 8000 --snr", 2, "--snr"}, BadCase{"--rate 8000 --snr loud", 2, "loud"},
        BadCase{"--rate 8000 --snr nan", 2, "nan"},
        BadCase{"--rate 8000 --offset 1e999", 2, "1e999"}, BadCase{"--rate 0", 2, "--rate"},
        BadCase{"--rate 8000x", 2, "8000x"}, BadCase{"--rate 8000 --ppm 20000", 2, "--ppm"},
        BadCase{"--rate 8000 --seed -1", 2, "--seed"},
        BadCase{"--rate 8000 --offset 4000", 2, "--offset"},
        BadCase{"--rate 4000 --snr 0", 2, "5000"}, BadCase{"--rate 8000 - extra", 2, "extra"},
        BadCase{"--rate 8000 --raw", 2, "--raw"},
        BadCase{"--rate 8000 --frobnicate=1", 2, "unknown option '--frobnicate=1'"},
        BadCase{"--rate 8000 --raw=yes in.raw", 2, "--raw takes no value"},
        BadCase{"--rate 8000 --snr", 2, "--snr needs a value"},
        BadCase{"no-such-file.wav", 1, "no-such-file.wav"},
        BadCase{"--rate 8000 -o no-such-dir/out.raw", 1, "no-such-dir"},
        BadCase{"--rate 8000 --fading calm", 2, "calm"},
        BadCase{"--rate 8000 --fading 0,1", 2, "spread"},
        BadCase{"--rate 8000 --fading 1,30", 2, "delay"},
        BadCase{"--rate 8000 --fading 1,x", 2, "1,x"}));

// The complex envelope of the tone at hz in x, one value per block of samples
// (a whole number of the tone's periods).
std::vector<std::complex<double>> Envelope(const std::vector<double>& x, double rate, double hz,
                                           std::size_t block) {
    std::vector<std::complex<double>> e;
    for (std::size_t b = 0; b + block <= x.size(); b += block) {
        std::complex<double> acc{};
        for (std::size_t i = b; i < b + block; ++i)
            acc += x[i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
        e.push_back(2.0 * acc / static_cast<double>(block));
    }
    return e;
}

// Two tones 500 Hz apart through the fading: each tone's envelope is
// Rayleigh (E|y|^4 = 2 (E|y|^2)^2) of the input's mean power. Two paths of
// equal power 1 ms apart add in phase at one tone and against it at the
// other, so the two envelopes are uncorrelated; with no delay they are one.
TEST_F(ChannelCli, FadingIsRayleighAndTheSecondPathDelayed) {
    constexpr double kRate = 8000.0;
    constexpr double kAmplitude = 4000.0;
    const auto a = Tone(kRate, 1000.0, kAmplitude, 400.0);
    const auto b = Tone(kRate, 1500.0, kAmplitude, 400.0);
    std::vector<int16_t> in(a.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(a[i] + b[i]);
    for (const double delayMs : {1.0, 0.0}) {
        const auto out = Output("--rate 8000 --seed 4 --fading 0.5," + std::to_string(delayMs), in);
        ASSERT_EQ(out.size(), in.size());
        const auto e1 = Envelope(out, kRate, 1000.0, 80);
        const auto e2 = Envelope(out, kRate, 1500.0, 80);
        double m2 = 0.0, m4 = 0.0, p2 = 0.0;
        std::complex<double> cross{};
        for (std::size_t i = 0; i < e1.size(); ++i) {
            m2 += std::norm(e1[i]);
            m4 += std::norm(e1[i]) * std::norm(e1[i]);
            p2 += std::norm(e2[i]);
            cross += e1[i] * std::conj(e2[i]);
        }
        const auto n = static_cast<double>(e1.size());
        m2 /= n;
        m4 /= n;
        p2 /= n;
        const double full = kAmplitude * kAmplitude;
        EXPECT_NEAR(m2 / full, 1.0, 0.12) << delayMs;
        EXPECT_NEAR(p2 / full, 1.0, 0.12) << delayMs;
        EXPECT_NEAR(m4 / (2.0 * m2 * m2), 1.0, 0.1) << delayMs;
        const double correlation = std::abs(cross) / n / std::sqrt(m2 * p2);
        if (delayMs > 0.0)
            EXPECT_LT(correlation, 0.15);
        else
            EXPECT_GT(correlation, 0.99);
    }
}

TEST_F(ChannelCli, FadingPresetsAndSeeds) {
    const auto in = Tone(8000, 1000, 4000, 20.0);
    EXPECT_EQ(Output("--rate 8000 --fading moderate", in),
              Output("--rate 8000 --fading 0.5,1", in));
    EXPECT_EQ(Output("--rate 8000 --fading poor --seed 3", in),
              Output("--rate 8000 --fading 1,2 --seed 3", in));
    EXPECT_NE(Output("--rate 8000 --fading poor --seed 3", in),
              Output("--rate 8000 --fading poor --seed 4", in));
    EXPECT_NE(Output("--rate 8000 --fading good", in), Output("--rate 8000 --fading flutter", in));
}

TEST_F(ChannelCli, SilentInputHasNoPowerToSetNoiseBy) {
    const RunResult r = Run("--rate 8000 --snr 0", std::vector<int16_t>(8000, 0));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("silent"), std::string::npos) << r.err;
}

TEST_F(ChannelCli, HelpExitsZero) {
    for (const char* args : {"--help", "-h", "--rate 8000 -h"}) {
        const RunResult r = Run(args, {});
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.err, "") << args;
        for (const char* word : {"--snr", "--offset", "--drift", "--ppm", "--seed", "--rate",
                                 "2500 Hz", "30 dB of the strongest"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

// The steps themselves, where the binary cannot show them.
TEST(ChannelModel, RoundsAndSaturatesTo16Bits) {
    const std::vector<float> x = {0.4f,     -0.6f,     32766.6f,  32767.4f, 32768.0f,
                                  40000.0f, -32768.4f, -32769.0f, -1e9f,    1.5f};
    std::vector<int16_t> out;
    EXPECT_EQ(vorka::channel::ToSamples(x, out), 4u);
    const std::vector<int16_t> want = {0,     -1,     32767,  32767,  32767,
                                       32767, -32768, -32768, -32768, 2};
    EXPECT_EQ(out, want);
}

TEST(ChannelModel, ActivePowerLeavesOutSilenceAndKeepsQuietSignal) {
    // 1 s at power 2, 1 s at power 2 / 100 (20 dB down: still signal), 2 s silence.
    std::vector<float> x(4000, 0.0f);
    for (std::size_t i = 0; i < 1000; ++i)
        x[i] = (i % 2) ? 1.4142135f : -1.4142135f;
    for (std::size_t i = 1000; i < 2000; ++i)
        x[i] = (i % 2) ? 0.14142135f : -0.14142135f;
    EXPECT_NEAR(vorka::channel::ActivePower(x, 1000), (2.0 + 0.02) / 2, 1e-5);
    EXPECT_EQ(vorka::channel::ActivePower(std::vector<float>(100, 0.0f), 1000), 0.0);
}

// One path's tap: mean power 1, Rayleigh (E|g|^4 = 2), and a Gaussian Doppler
// spectrum of the given two-sided spread, whose autocorrelation at a lag of
// 1 / (2 pi sigma) is exp(-1/2).
TEST(ChannelModel, FadingTapPowerRayleighAndDopplerSpread) {
    for (const double spread : {0.1, 0.5, 1.0, 10.0}) {
        const double rate = 40.0 * spread;
        const auto n = static_cast<std::size_t>(4000.0 / spread * rate);
        vorka::channel::Gaussian gauss(7);
        const auto g = vorka::channel::FadingTap(n, rate, spread, gauss);
        ASSERT_EQ(g.size(), n);
        const auto lag = static_cast<std::size_t>(std::lround(rate / (kPi * spread)));
        double m2 = 0.0, m4 = 0.0;
        std::complex<double> r{};
        for (std::size_t i = 0; i < n; ++i) {
            m2 += std::norm(g[i]);
            m4 += std::norm(g[i]) * std::norm(g[i]);
            if (i + lag < n) r += g[i + lag] * std::conj(g[i]);
        }
        m2 /= static_cast<double>(n);
        m4 /= static_cast<double>(n);
        EXPECT_NEAR(m2, 1.0, 0.06) << spread;
        EXPECT_NEAR(m4 / (2.0 * m2 * m2), 1.0, 0.08) << spread;
        EXPECT_NEAR(std::abs(r) / static_cast<double>(n - lag) / m2, std::exp(-0.5), 0.05)
            << spread;
    }
}

} // namespace
