// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-channel: passes a recording through the impairments of a radio path
// and a sound card (noise, a frequency offset and drift, a clock error), so
// that vorka-encode | vorka-channel | vorka-decode makes a test bench.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/wav_reader.h"
#include "tools/channel_model.h"
#include "tools/cli_common.h"

// Reads a whole recording into memory as floats, puts it through a fixed chain of impairments, and
// writes it back as 16-bit samples. The options are checked in stages: each value while parsing,
// then the options against each other, then against the sample rate, which for a sound file is
// known only after it has been read. From there main passes one vector from step to step, and each
// step works on the result of the one before. Nothing is written until all steps are done, so a
// refused option or an unreadable input leaves no output.
const char* const vorka::cli::kToolName = "vorka-channel";

namespace {

using namespace vorka::cli;
namespace channel = vorka::channel;

constexpr const char* kDescription =
    R"(Reads a mono recording, adds the impairments asked for, and writes it as raw
signed 16-bit little-endian mono samples at the same rate, to standard output
or to the file given by -o. The input is raw signed 16-bit little-endian mono
on standard input (INPUT absent or "-") or in a file given with --raw, or a
sound file (WAV and the other formats libsndfile reads; the first channel of
a multichannel file). Without impairments the samples pass unchanged.)";

constexpr const char* kFooter =
    R"(The steps run in this order: fading, frequency offset and drift, clock error,
noise, then rounding to 16 bits, saturating at -32768 and 32767 (a warning says how
many samples saturated).

Signal power, for --snr: the mean power of the input where a signal is
present, measured after the offset and the clock error. The input is cut into
20 ms blocks and only blocks within 30 dB of the strongest one count, so
silence before, between or after transmissions (such as the silent tail of a
transmission) does not lower it: the SNR holds while the signal is on. The
noise is white over 0 Hz to half the rate; its power in 2500 Hz is the signal
power divided by 10^(SNR/10). It is added to every sample, silence included.
Where the signal and the noise together would be louder than 1/8 of full
scale (RMS, while the signal is on), both are scaled down by the same factor,
the SNR unchanged, so that they are not: with 18 dB of headroom nothing
saturates in practice (noise alone passes 8 sigma about once in 10^15
samples), as with a receiver's gain set sensibly.

--offset and --drift shift a real passband signal through its analytic
signal (a 511-tap Hilbert transformer): at time t from the first sample every
frequency moves by OFFSET + DRIFT * t Hz. Frequencies within about 3 * rate /
255 Hz of 0 or of half the rate are not shifted cleanly.

--fading passes the signal through two-path HF fading: each path multiplies
the signal by a complex Gaussian tap whose Doppler spectrum is a Gaussian of
the given two-sided spread (twice its standard deviation), the two paths of
equal mean power and the second delayed by DELAY_MS (to the nearest sample).
The taps work on the analytic signal (the Hilbert transformer above) and the
real part is written. SPREAD_HZ is 0.01 to 50, DELAY_MS 0 to 20; or a name:
good (0.1 Hz, 0.5 ms), moderate (0.5 Hz, 1 ms), poor (1 Hz, 2 ms), flutter
(10 Hz, 0.5 ms). The taps follow --seed, apart from the noise's.

--ppm resamples the input as a sound card whose clock runs PPM parts per
million fast records it: N samples become about N * (1 + PPM / 1e6), and a
tone at F Hz comes out at F / (1 + PPM / 1e6) Hz when read at the nominal
rate.

The whole input is read before anything is written (at most 2^25 samples).

Exit status: 0 written; 1 the input could not be read or the output not
written; 2 bad command line.)";

// The longest input taken: about 50 minutes at 11025 Hz.
constexpr std::size_t kMaxSamples = std::size_t{1} << 25;
// This also sets the least rate for --snr: samples at a given rate hold frequencies up to half of
// it, so 2500 Hz of noise needs at least 5000 Hz.
constexpr double kNoiseBandwidthHz = 2500.0;
// These limits hold for --rate while parsing and again, in CheckAgainstRate, for a rate taken from
// a file's header.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 384000.0;

// The defaults describe a run from standard input to standard output with no impairment. An empty
// optional means the option was not given, which for rate decides whether raw input can be read at
// all and for snr and fading whether the step runs.
struct Options {
    std::string input = "-";
    std::string output = "-";
    bool raw = false;
    std::optional<double> rate;
    std::optional<double> snr;
    double offset = 0.0;
    double drift = 0.0;
    double ppm = 0.0;
    uint64_t seed = 1;
    std::optional<std::pair<double, double>> fading; // spread Hz, delay ms
};

// "SPREAD_HZ,DELAY_MS" or a preset's name; nothing when neither.
std::optional<std::pair<double, double>> ParseFading(const std::string& text) {
    // Preset names are compared exactly, so "Good" is not a preset; having no comma, it is then
    // refused.
    for (const auto& preset : channel::kFadingPresets)
        if (text == preset.name) return std::pair{preset.spreadHz, preset.delayMs};
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    // Accepts a part only when the whole of it is one finite number. from_chars skips no blanks
    // and takes no plus sign, so "1, 2" fails on its second part, and "inf" is stopped by the
    // isfinite test.
    const auto number = [](const std::string& t) -> std::optional<double> {
        double v = 0.0;
        const char* end = t.data() + t.size();
        const auto [stop, ec] = std::from_chars(t.data(), end, v);
        if (t.empty() || ec != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    // The split is at the first comma. "1,2,3" therefore leaves "2,3" as the delay, which is not
    // wholly a number, and the text is refused. Ranges are not judged here but in the --fading
    // check in main.
    const auto spread = number(text.substr(0, comma));
    const auto delay = number(text.substr(comma + 1));
    if (!spread || !delay) return std::nullopt;
    return std::pair{*spread, *delay};
}

// Raw signed 16-bit little-endian samples from file (an odd last byte is
// dropped); false, with error set, when it cannot be read or is too long.
bool ReadRaw(std::FILE* file, const std::string& name, std::vector<float>& samples,
             std::string& error) {
    std::vector<unsigned char> bytes(1 << 16);
    unsigned char carry = 0;
    bool haveCarry = false;
    for (;;) {
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::size_t i = 0;
        if (haveCarry && got > 0) {
            samples.push_back(static_cast<float>(static_cast<int16_t>(carry | (bytes[0] << 8))));
            haveCarry = false;
            i = 1;
        }
        // Samples keep their 16-bit scale as floats, not a scale of -1 to 1. The low byte comes
        // first: 0x00 0x80 makes 0x8000, which the int16_t cast turns into -32768. Building the
        // value by shifts gives the same result on a machine of either byte order.
        for (; i + 1 < got; i += 2)
            samples.push_back(
                static_cast<float>(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8))));
        if (i < got) {
            carry = bytes[i];
            haveCarry = true;
        }
        // Tested once for each block, so an endless input stops here with at most one block, 32768
        // samples, beyond the limit in memory.
        if (samples.size() > kMaxSamples) {
            error = name + ": longer than " + std::to_string(kMaxSamples) + " samples";
            return false;
        }
        // fread comes back short only at the end of the input or on an error; the ferror test
        // after the loop tells the two apart.
        if (got < bytes.size()) break;
    }
    if (std::ferror(file)) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The input as samples, and its rate; false, with error set, on a problem.
bool ReadInput(const Options& options, std::vector<float>& samples, double& rate,
               std::string& error) {
    if (options.input == "-" || options.raw) {
        // CheckOptions has already refused raw input without --rate, so the optional holds a value
        // here. A new caller has to run that check first.
        rate = *options.rate;
        if (options.input == "-") return ReadRaw(stdin, "standard input", samples, error);
        std::FILE* file = std::fopen(options.input.c_str(), "rb");
        if (!file) {
            error = options.input + ": " + std::strerror(errno);
            return false;
        }
        // The result is kept so that the file is closed on success and on failure alike.
        const bool ok = ReadRaw(file, options.input, samples, error);
        std::fclose(file);
        return ok;
    }
    auto reader = vorka::RecordingReader::Open(options.input, 0.0, error);
    if (!reader) return false;
    // A given --rate replaces the header's rate in every later calculation, but the samples
    // themselves are not resampled to it.
    rate = options.rate ? *options.rate : reader->fileRate();
    std::vector<int16_t> chunk(1 << 14);
    // A read of 0 ends the loop whether the file is finished or has failed; readError below
    // decides which it was.
    while (const std::size_t got = reader->Read(chunk.data(), chunk.size())) {
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        if (samples.size() > kMaxSamples) {
            error = options.input + ": longer than " + std::to_string(kMaxSamples) + " samples";
            return false;
        }
    }
    if (!reader->readError().empty()) {
        error = options.input + ": " + reader->readError();
        return false;
    }
    return true;
}

// Packs all samples into bytes first and writes them with one call, low byte first whatever the
// machine's own order. An empty recording still creates, or empties, the output file and counts as
// success.
bool WriteOutput(const std::string& output, const std::vector<int16_t>& samples,
                 std::string& error) {
    std::vector<unsigned char> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        // The sample 258 is 0x0102 and goes out as 0x02, 0x01.
        bytes[2 * i] = static_cast<unsigned char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    const bool toStdout = output == "-";
    std::FILE* file = toStdout ? stdout : std::fopen(output.c_str(), "wb");
    if (!file) {
        error = output + ": " + std::strerror(errno);
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The flush or close stands to the left of && so that it runs even after a failed write. Its
    // own result matters too: buffered bytes may reach the disk only now, and a full disk can show
    // up here first.
    ok = (toStdout ? std::fflush(file) == 0 : std::fclose(file) == 0) && ok;
    if (!ok) {
        error = (toStdout ? std::string("standard output") : output) + ": " + std::strerror(errno);
        // A file cut short could be taken for a complete recording, so it is removed. What has
        // gone to standard output cannot be taken back.
        if (!toStdout) std::remove(output.c_str());
    }
    return ok;
}

// Checks that need more than one option; false, with error set, on a problem.
bool CheckOptions(const Options& options, std::string& error) {
    // Standard input counts as raw even without --raw; ReadInput makes the same distinction.
    const bool rawInput = options.input == "-" || options.raw;
    if (rawInput && !options.rate) {
        error = "raw input needs --rate";
        return false;
    }
    if (options.raw && options.input == "-") {
        error = "--raw needs an INPUT file (standard input is always raw)";
        return false;
    }
    return true;
}

// Checks against the rate, once it is known.
bool CheckAgainstRate(const Options& options, double rate, std::string& error) {
    // Written as a negated range so that a NaN rate, for which every comparison is false, is
    // refused as well.
    if (!(rate >= kMinRate && rate <= kMaxRate)) {
        error = "the rate " + FormatHz(rate) + " Hz is outside " + FormatHz(kMinRate) + " to " +
                FormatHz(kMaxRate) + " Hz";
        return false;
    }
    if (options.snr && rate < 2.0 * kNoiseBandwidthHz) {
        error = "--snr needs a rate of at least 5000 Hz (the noise is measured in 2500 Hz)";
        return false;
    }
    // The sign does not matter: at 11025 Hz both 5512.5 and -5512.5 are refused, since half the
    // rate is the highest frequency the samples can hold.
    if (std::abs(options.offset) >= rate / 2.0) {
        error = "--offset " + FormatHz(options.offset) + " Hz is not below half the rate";
        return false;
    }
    return true;
}

// A number from lo to hi (NaN and infinities refused); the value as given in the message.
CLI::Validator Within(double lo, double hi) {
    // CLI11 takes an empty string from a check as acceptance and any other text as the error to
    // show. The limits are captured by value because the validator is kept after Within has
    // returned.
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            double v = 0.0;
            const char* end = text.data() + text.size();
            const auto [stop, ec] = std::from_chars(text.data(), end, v);
            // The stop test refuses trailing characters, so "10dB" is an error and not 10.
            if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(v))
                return "'" + text + "' is not a number";
            if (v < lo || v > hi)
                return text + " is outside " + FormatHz(lo) + " to " + FormatHz(hi);
            return {};
        },
        "");
}

// A whole number from 0 to 2^64 - 1.
CLI::Validator Count() {
    // Parsed as an integer and not through Within, because a double cannot hold every 64-bit seed
    // exactly. from_chars takes no minus sign for an unsigned type and reports a value above the
    // range as an error, so neither wraps round to another seed.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            uint64_t v = 0;
            const char* end = text.data() + text.size();
            const auto [stop, ec] = std::from_chars(text.data(), end, v);
            if (text.empty() || ec != std::errc() || stop != end)
                return "'" + text + "' is not a whole number from 0 to 18446744073709551615";
            return {};
        },
        "");
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{kDescription, kToolName};
    SetUpParser(app);
    app.footer(kFooter);
    app.get_formatter()->column_width(26);
    app.add_option("INPUT", options.input, "the recording; \"-\" or absent: standard input")
        ->type_name("");
    app.add_option("-o,--output", options.output,
                   "where to write the raw samples; \"-\" or absent: standard output")
        ->type_name("FILE");
    app.add_flag("--raw", options.raw, "read the INPUT file as raw s16le mono, not a sound file");
    app.add_option("--rate", options.rate,
                   "the sample rate, 1000 to 384000; needed for raw input; a sound file's "
                   "own when absent")
        ->type_name("HZ")
        ->check(Within(kMinRate, kMaxRate));
    app.add_option("--snr", options.snr,
                   "add white noise at this signal to noise ratio, noise in 2500 Hz")
        ->type_name("DB")
        ->check(Within(-100.0, 200.0));
    app.add_option("--offset", options.offset,
                   "move every frequency by HZ, below half the rate (default 0)")
        ->type_name("HZ")
        ->check(Within(-1e5, 1e5));
    app.add_option("--drift", options.drift,
                   "and by HZ_PER_S more each second from the start, -10000 to 10000 "
                   "(default 0)")
        ->type_name("HZ_PER_S")
        ->check(Within(-1e4, 1e4));
    // Kept as text because the check below only judges it; the pair of numbers is made after
    // parsing.
    std::string fading;
    app.add_option("--fading", fading,
                   "two-path HF fading: SPREAD_HZ,DELAY_MS or good, moderate, poor, flutter")
        ->type_name("SPREAD_HZ,DELAY_MS|NAME")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const auto f = ParseFading(text);
                if (!f)
                    return "'" + text +
                           "' is neither SPREAD_HZ,DELAY_MS nor good, moderate, poor, flutter";
                // Presets go through the same limits as typed numbers, so a preset added outside
                // them would be refused by name.
                if (f->first < channel::kMinSpreadHz || f->first > channel::kMaxSpreadHz)
                    return "the spread " + FormatHz(f->first) + " Hz is outside " +
                           FormatHz(channel::kMinSpreadHz) + " to " +
                           FormatHz(channel::kMaxSpreadHz) + " Hz";
                if (f->second < 0.0 || f->second > channel::kMaxDelayMs)
                    return "the delay " + FormatHz(f->second) + " ms is outside 0 to " +
                           FormatHz(channel::kMaxDelayMs) + " ms";
                return {};
            },
            ""));
    app.add_option("--ppm", options.ppm,
                   "sound card clock error in parts per million, -10000 to 10000 (default 0)")
        ->type_name("PPM")
        ->check(Within(-channel::kMaxPpm, channel::kMaxPpm));
    app.add_option("--seed", options.seed,
                   "seed of the noise and the fading (default 1): same seed, same output")
        ->type_name("N")
        ->check(Count());
    // Answered by the parser before anything else; listed here for the help.
    bool version = false;
    app.add_flag("--version", version, "show the version and exit");

    // A status here means the run is already over, as after --help or a parse error; an empty one
    // means carry on.
    if (const auto status = ParseCommandLine(app, argc, argv, nullptr, [](const std::string& arg) {
            return "more than one INPUT given ('" + arg + "' too; try --help)";
        }))
        return *status;

    // The check has accepted this text, so parsing it again gives a value. Without --fading the
    // text is empty and the step stays off.
    if (!fading.empty()) options.fading = ParseFading(fading);
    std::string error;
    if (!CheckOptions(options, error)) {
        ErrorLine(error + " (try --help)");
        return kExitUsage;
    }
    // A sound file's rate is known only once it is open; raw rates are checked first.
    if (options.rate && !CheckAgainstRate(options, *options.rate, error)) {
        ErrorLine(error);
        return kExitUsage;
    }

    std::vector<float> signal;
    double rate = 0.0;
    if (!ReadInput(options, signal, rate, error)) {
        ErrorLine(error);
        return kExitFailure;
    }
    // For a rate given with --rate this repeats the check made before reading; for a rate from the
    // header it is the first one, which is why it can refuse options only after the input has been
    // read.
    if (!CheckAgainstRate(options, rate, error)) {
        ErrorLine(error);
        return kExitUsage;
    }

    // Fading comes first, so the later offset and clock error act on the faded signal, as a
    // receiver's own errors do.
    if (options.fading)
        signal = channel::Fading(signal, rate, options.fading->first, options.fading->second,
                                 options.seed);
    signal = channel::ShiftFrequency(signal, rate, options.offset, options.drift);
    // The clock error also scales the shift made before it. A 1000 Hz tone with --offset 50 and
    // --ppm 100 goes to 1050 Hz and then to 1050 / 1.0001, about 1049.9 Hz. Swapping the two steps
    // would give 1049.9 Hz plus 0.005, and change the output for the same options.
    signal = channel::ClockError(signal, options.ppm);
    if (options.snr) {
        const double power = channel::ActivePower(signal, rate);
        // Noise is set as a fraction of the signal's power, so a power of zero would give zero
        // noise at any ratio. The run stops here instead.
        if (power == 0.0) {
            ErrorLine("the input is silent: there is no signal to set the noise by");
            return kExitFailure;
        }
        // At --snr 10 the noise in 2500 Hz has a tenth of the signal's power. At a rate of 11025
        // Hz it spreads over 5512.5 Hz, so its total is 0.1 * 5512.5 / 2500, about 0.22 of the
        // signal's power. The vector is changed in place, unlike in the steps above.
        channel::AddNoise(signal, rate, power, *options.snr, kNoiseBandwidthHz, options.seed);
    }
    std::vector<int16_t> samples;
    // The conversion to 16 bits happens inside this condition, on every run; only the warning
    // depends on the count. Saturation does not change the exit status.
    if (const std::size_t saturated = channel::ToSamples(signal, samples))
        ErrorLine("warning: " + std::to_string(saturated) + " of " +
                  std::to_string(samples.size()) + " samples saturated");
    if (!WriteOutput(options.output, samples, error)) {
        ErrorLine(error);
        return kExitFailure;
    }
    return 0;
}
