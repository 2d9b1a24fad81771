// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-testgen: writes a BPSK or QPSK test recording of a text, or of a
// whole band of signals.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "band_signal.h"
#include "psk_signal.h"

namespace {

// Printed to standard error by Usage and to standard output by --help. The default of 60 s and the
// starts within the first third repeat values set in main, so change both together.
constexpr const char* kUsage =
    "usage: vorka-testgen [--mode bpsk|qpsk] [--inverted] [--freq HZ] [--rate HZ]\n"
    "                     [--clock-ppm P] [--snr DB] [--seed N] [--preamble N]\n"
    "                     [--postamble N] [--alphabet FILE] -o OUT.wav [TEXT...]\n"
    "       vorka-testgen --band N [--seconds S] [--mode M] [--rate HZ] [--seed N] -o OUT.wav\n"
    "Without TEXT the text is read from standard input. --snr is the ratio of the\n"
    "signal to the noise in 2500 Hz; without it the recording is clean. --band\n"
    "writes N signals at 300..2700 Hz, -3..+15 dB each, starting at random times\n"
    "in the first third, over S seconds (default 60).\n";

// Exit status 2 marks a bad command line, while main returns 1 when generating or writing fails.
// Being [[noreturn]], it lets ParseNumber end without a return after calling it.
[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "vorka-testgen: " << problem << "\n" << kUsage;
    std::exit(2);
}

double ParseNumber(const std::string& option, const std::string& value) {
    try {
        std::size_t used = 0;
        const double v = std::stod(value, &used);
        // The whole value must be consumed: "12x" stops after 2 of 3 characters and falls through
        // to Usage, as do the values for which std::stod throws.
        if (used == value.size()) return v;
    } catch (const std::exception&) {
    }
    Usage("bad number for " + option + ": " + value);
}

int ParseCount(const std::string& option, const std::string& value) {
    const double v = ParseNumber(option, value);
    // The round trip through long rejects fractions: 2.5 becomes 2 and no longer matches, while
    // "1e3" passes as 1000. The cap of 1e6 keeps the cast to int in range.
    if (v < 0 || v != static_cast<double>(static_cast<long>(v)) || v > 1e6)
        Usage("bad count for " + option + ": " + value);
    return static_cast<int>(v);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vorka::testsignal;
    SignalOptions options;
    std::string output;
    std::string alphabetPath = VORKA_ALPHABET_TXT;
    std::string text;
    bool haveText = false;
    // -1 means --band was not given; 0 still selects band mode.
    int bandSignals = -1;
    double seconds = 60.0;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own index on, so the value is not parsed again as an argument. It takes
        // the next word whatever it starts with, which lets "--snr -6" work.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--mode") {
            const std::string m = value();
            if (m == "bpsk")
                options.mode = Mode::Bpsk;
            else if (m == "qpsk")
                options.mode = Mode::Qpsk;
            else
                Usage("unknown mode " + m);
        } else if (arg == "--inverted") {
            options.inverted = true;
        } else if (arg == "--freq") {
            options.frequencyHz = ParseNumber(arg, value());
        } else if (arg == "--rate") {
            const int rate = ParseCount(arg, value());
            // ParseCount lets 0 through, so the rate needs its own lower bound.
            if (rate < 1) Usage("rate must be positive");
            options.sampleRate = rate;
        } else if (arg == "--clock-ppm") {
            options.clockPpm = ParseNumber(arg, value());
        } else if (arg == "--snr") {
            options.snrDb = ParseNumber(arg, value());
        } else if (arg == "--seed") {
            options.seed = static_cast<uint64_t>(ParseNumber(arg, value()));
        } else if (arg == "--preamble") {
            options.preambleSymbols = ParseCount(arg, value());
        } else if (arg == "--postamble") {
            options.postambleSymbols = ParseCount(arg, value());
        } else if (arg == "--band") {
            bandSignals = ParseCount(arg, value());
        } else if (arg == "--seconds") {
            seconds = ParseNumber(arg, value());
            // Written as a negation so that NaN, which std::stod accepts, is refused too.
            if (!(seconds > 0.0)) Usage("seconds must be positive");
        } else if (arg == "--alphabet") {
            alphabetPath = value();
        } else if (arg == "-o") {
            output = value();
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && !haveText) {
            // Applies only before the first text word; after it, an unrecognised word with a dash
            // joins the text. A lone "-" is text anywhere.
            Usage("unknown option " + arg);
        } else {
            if (haveText) text += ' ';
            text += arg;
            haveText = true;
        }
    }
    if (output.empty()) Usage("no output file (-o)");
    if (bandSignals >= 0) {
        try {
            BandOptions band;
            band.mode = options.mode;
            band.sampleRate = options.sampleRate;
            band.seconds = seconds;
            band.signals = bandSignals;
            // For 60 s these limits are 20, 15 and 30 s; the latest start plus the longest text
            // takes five sixths of the recording.
            band.maxStartSeconds = seconds / 3.0;
            band.minTextSeconds = seconds / 4.0;
            band.maxTextSeconds = seconds / 2.0;
            band.seed = options.seed;
            WriteWav(output, GenerateBand(LoadAlphabet(alphabetPath), band).samples,
                     options.sampleRate);
        } catch (const std::exception& e) {
            std::cerr << "vorka-testgen: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    // Tests the flag, not the string, so an explicit empty argument gives an empty text instead of
    // waiting on standard input.
    if (!haveText)
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    try {
        const Alphabet alphabet = LoadAlphabet(alphabetPath);
        const Signal signal = Generate(alphabet, text, options);
        // The file gets the nominal rate; a --clock-ppm error exists only in the samples.
        WriteWav(output, signal.samples, options.sampleRate);
    } catch (const std::exception& e) {
        std::cerr << "vorka-testgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
