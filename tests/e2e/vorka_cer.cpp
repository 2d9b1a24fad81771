// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-cer: character error rate of vorka-decode against SNR, for BPSK and QPSK.
// Each point decodes the error-rate paragraphs, each its own recording with its
// own noise, and counts edit distance over the characters sent; once with the
// squelch as an operator runs it, once with it off (the demodulator alone).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "decode_run.h"
#include "psk_signal.h"

namespace {

using vorka::testsignal::Mode;

// Totals for one cell of the table. failed stays set once a decode has exited with an error, while
// errors and sent go on adding up over the remaining texts.
struct Point {
    std::size_t errors = 0;
    std::size_t sent = 0;
    bool failed = false;
};

// Sums edit distance and characters over every text in every pass for one mode, squelch setting
// and SNR. The caller divides the two sums, so a long text weighs more than a short one, which an
// average of per-text rates would not give.
Point Measure(const vorka::testsignal::Alphabet& alphabet, const vorka::e2e::TempDir& dir,
              Mode mode, bool squelchOff, double snrDb, int passes, bool verbose) {
    Point p;
    const auto& texts = vorka::e2e::ErrorRateTexts();
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            vorka::testsignal::SignalOptions o;
            o.mode = mode;
            o.snrDb = snrDb;
            // Each pass starts 100 seeds further on, so noise differs between passes and texts as
            // long as there are no more than 100 texts: pass 2, text 1 gets 7201. The seed leaves
            // out mode, squelch and SNR, so all cells of the table use the same set of seeds.
            o.seed = 7000 + 100 * static_cast<uint64_t>(pass) + i;
            const std::vector<std::string> args = {"--mode", mode == Mode::Bpsk ? "bpsk" : "qpsk",
                                                   "--squelch", squelchOff ? "off" : "auto"};
            const auto r = vorka::e2e::GenerateAndDecode(VORKA_DECODE, alphabet, texts[i], o, args,
                                                         dir.path(), "cer");
            // A failed run is still scored: if it printed nothing, every expected character counts
            // as an error.
            if (r.exitStatus != 0) p.failed = true;
            // The reference is the text as ReceiveLog gives it, not the text as sent, and its
            // length is also what sent counts.
            const std::string want = vorka::e2e::ReceiveLog(texts[i]);
            const std::size_t e = vorka::e2e::Levenshtein(r.output, want);
            if (verbose && e)
                std::fprintf(stderr, "%s %g dB squelch %s seed %llu: %zu errors: %s\n",
                             mode == Mode::Bpsk ? "BPSK" : "QPSK", snrDb,
                             squelchOff ? "off" : "auto", static_cast<unsigned long long>(o.seed),
                             e, r.output.c_str());
            p.errors += e;
            p.sent += want.size();
        }
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    int passes = 1;
    bool verbose = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --passes as the last argument has no number to take, so it falls through to the usage
        // text.
        if (arg == "--passes" && i + 1 < argc)
            passes = std::atoi(argv[++i]);
        else if (arg == "--verbose")
            verbose = true;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: vorka-cer [--passes N] [--verbose]\n"
                             "Prints the character error rate of vorka-decode for BPSK and\n"
                             "QPSK at SNR -14..-4 dB (noise in 2500 Hz); each pass decodes\n"
                             "about 690 characters per point. --verbose shows each\n"
                             "decoded text that has errors on standard error.\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, so "--passes x" runs one pass. At least one pass
    // also keeps sent above zero for the division below.
    if (passes < 1) passes = 1;
    try {
        const auto alphabet = vorka::testsignal::LoadAlphabet(VORKA_ALPHABET_TXT);
        const vorka::e2e::TempDir dir;
        std::printf("                     squelch auto          squelch off\n"
                    "SNR/2500Hz  Eb/N0   BPSK CER  QPSK CER   BPSK CER  QPSK CER   chars\n");
        bool anyFailed = false;
        for (int snr = -14; snr <= -4; snr += 2) {
            // 19.03 dB is 10 log10(2500 / 31.25), from the noise bandwidth to the bit rate: -14 dB
            // prints as 5.0 dB, -4 dB as 15.0 dB.
            std::printf("%6d dB  %5.1f dB", snr, snr + 19.03);
            std::size_t sent = 0;
            // The loop order must match the printed header: squelch auto before off, and BPSK
            // before QPSK within each.
            for (const bool squelchOff : {false, true}) {
                std::printf(" ");
                for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
                    const Point p = Measure(alphabet, dir, mode, squelchOff, snr, passes, verbose);
                    anyFailed |= p.failed;
                    // Overwritten rather than added: all four cells of a row decode the same texts
                    // equally often, so the last count stands for each.
                    sent = p.sent;
                    std::printf("  %8.4f",
                                static_cast<double>(p.errors) / static_cast<double>(p.sent));
                }
            }
            std::printf("   %zu\n", sent);
            // Shows each row as soon as it is measured, also when standard output is a file or a
            // pipe.
            std::fflush(stdout);
        }
        // Reported only after the whole table, so one failed decode does not cost the other
        // points; the exit status still tells a script.
        if (anyFailed) {
            std::fprintf(stderr, "vorka-cer: vorka-decode exited with an error status\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorka-cer: %s\n", e.what());
        return 1;
    }
    return 0;
}
