// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-enhanced-measure: character error rates of the enhanced receiver
// against SNR (alone, or beside vorka-decode on the same recordings), the
// start-offset sweep and drift, printed as tables. Run by hand; the tests
// check the thresholds.
//
//   vorka-enhanced-measure cer|compare [PASSES [RATE]]   (3 paragraphs a pass)
//   vorka-enhanced-measure sweep|drift [SNR [RATE]]
//   vorka-enhanced-measure point PASSES RATE SNR...    (BPSK and QPSK at each SNR)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode_run.h"
#include "enhanced_run.h"

using namespace vorka::enhanced;
using namespace vorka::enhanced::test;
using vorka::testsignal::Mode;

namespace {

// Totals over several recordings. Rates are total errors over total characters, so a long
// paragraph weighs more than a short one.
struct Count {
    std::size_t errors = 0;
    std::size_t sent = 0;
    uint64_t erasures = 0;
};

// Decodes each paragraph once per pass and adds up the results.
Count Cer(Mode mode, double snr, int passes, bool squelch, int rate) {
    Count c;
    const auto& texts = QsoTexts();
    for (int p = 0; p < passes; ++p) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Channel ch;
            ch.mode = mode;
            ch.snrDb = snr;
            ch.sampleRate = rate;
            // Each paragraph of each pass has its own noise, for instance 9101 for the second
            // paragraph of the second pass. The seed depends on neither mode, SNR nor squelch, so
            // table columns and rows differ by those settings and not by the choice of seeds.
            // Seeds stay distinct while there are at most 100 paragraphs.
            ch.seed = 9000 + 100 * static_cast<uint64_t>(p) + i;
            EnhancedConfig cfg = ConfigFor(ch);
            cfg.squelch = squelch;
            const Decoded d = Decode(Record(texts[i], ch), cfg);
            // Edit distance, so a lost or extra character costs one error instead of putting all
            // later ones out of step.
            c.errors += Levenshtein(d.text, texts[i]);
            c.sent += texts[i].size();
            c.erasures += d.erasures;
        }
    }
    return c;
}

} // namespace

// Picks one measurement by the first argument and prints its table. Without arguments it runs cer
// with two passes at 8000 Hz.
int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "cer";
    // Holds the pass count for cer, compare and point, but the SNR in whole dB for sweep and
    // drift, where the default is therefore 2 dB.
    const int passes = argc > 2 ? std::atoi(argv[2]) : 2;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 8000;
    // atoi gives 0 for text that is not a number, so the lower limit on the rate catches that as
    // well.
    if (rate < 1000 || (what != "cer" && what != "compare" && what != "sweep" && what != "drift" &&
                        what != "point")) {
        std::fprintf(stderr, "usage: vorka-enhanced-measure cer|compare|sweep|drift [N [RATE]]\n"
                             "       vorka-enhanced-measure point PASSES RATE SNR...\n");
        return 2;
    }
    if (what == "point") {
        std::printf("SNR/2500Hz   BPSK CER (erased)   QPSK CER   chars\n");
        // SNRs begin at the fourth argument, so passes and rate must both be given before them.
        // atof keeps fractions such as -11.5.
        for (int a = 4; a < argc; ++a) {
            const double snr = std::atof(argv[a]);
            const Count b = Cer(Mode::Bpsk, snr, passes, true, rate);
            const Count q = Cer(Mode::Qpsk, snr, passes, true, rate);
            // For example, 12 errors in 1352 characters (two passes of 676) print as 0.89%.
            auto pct = [](const Count& c) {
                return 100.0 * static_cast<double>(c.errors) / static_cast<double>(c.sent);
            };
            // The BPSK count serves for both modes, since both send the same texts. The cast
            // matches %llu on platforms where uint64_t is another type.
            std::printf("%6.1f dB   %7.2f%% (%4llu)   %7.2f%%   %zu\n", snr, pct(b),
                        static_cast<unsigned long long>(b.erasures), pct(q), b.sent);
            // Shows each row as soon as it is measured, even when the output goes to a pipe or
            // file.
            std::fflush(stdout);
        }
    } else if (what == "cer") {
        std::printf(
            "SNR/2500Hz   BPSK CER (erased)   QPSK CER    squelch off: BPSK  QPSK   chars\n");
        // Thirteen rows, -8 to -14 dB. The extra 0.01 keeps the last row if the step is changed to
        // one that binary fractions cannot hold exactly.
        for (double snr = -8; snr >= -14.01; snr -= 0.5) {
            const Count b = Cer(Mode::Bpsk, snr, passes, true, rate);
            const Count q = Cer(Mode::Qpsk, snr, passes, true, rate);
            // The same seeds again with the squelch off: the difference from the first columns is
            // what the squelch costs or saves.
            const Count bo = Cer(Mode::Bpsk, snr, passes, false, rate);
            const Count qo = Cer(Mode::Qpsk, snr, passes, false, rate);
            auto pct = [](const Count& c) {
                return 100.0 * static_cast<double>(c.errors) / static_cast<double>(c.sent);
            };
            std::printf("%6.1f dB   %7.2f%% (%4llu)   %7.2f%%    %7.2f%%  %7.2f%%   %zu\n", snr,
                        pct(b), static_cast<unsigned long long>(b.erasures), pct(q), pct(bo),
                        pct(qo), b.sent);
            std::fflush(stdout);
        }
    } else if (what == "compare") {
        // The same recordings (generator, text, seed) through vorka-decode as well.
        const vorka::e2e::TempDir dir;
        std::printf("SNR/2500Hz  BPSK chain  BPSK enhanced  QPSK chain  QPSK enhanced   chars\n");
        for (double snr = -8; snr >= -14.01; snr -= 1.0) {
            std::printf("%6.1f dB", snr);
            // Declared outside the mode loop because the row prints it at the end, and reset for
            // each mode so that it is not counted twice.
            std::size_t sent = 0;
            for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
                std::size_t chainErrors = 0, ourErrors = 0;
                sent = 0;
                const auto& texts = QsoTexts();
                for (int p = 0; p < passes; ++p) {
                    for (std::size_t i = 0; i < texts.size(); ++i) {
                        Channel ch;
                        ch.mode = mode;
                        ch.snrDb = snr;
                        ch.sampleRate = rate;
                        ch.seed = 9000 + 100 * static_cast<uint64_t>(p) + i;
                        // These options must repeat the channel's mode, rate, SNR and seed. A
                        // value changed in only one of them would give the two receivers different
                        // recordings.
                        vorka::testsignal::SignalOptions o;
                        o.mode = mode;
                        o.sampleRate = rate;
                        o.snrDb = snr;
                        o.seed = ch.seed;
                        const auto r = vorka::e2e::GenerateAndDecode(
                            VORKA_DECODE, GeneratorAlphabet(), texts[i], o,
                            {"--mode", mode == Mode::Bpsk ? "bpsk" : "qpsk"}, dir.path(), "cmp");
                        // The tool's output is compared with the log form of the text, the
                        // enhanced receiver's with the text itself. Both error counts are divided
                        // by the length of the plain text.
                        chainErrors += Levenshtein(r.output, vorka::e2e::ReceiveLog(texts[i]));
                        ourErrors +=
                            Levenshtein(Decode(Record(texts[i], ch), ConfigFor(ch)).text, texts[i]);
                        sent += texts[i].size();
                    }
                }
                // Captures sent by reference, so it is right only after the loops above have
                // finished adding to it.
                auto pct = [&](std::size_t e) {
                    return 100.0 * static_cast<double>(e) / static_cast<double>(sent);
                };
                std::printf("   %7.2f%%   %7.2f%%   ", pct(chainErrors), pct(ourErrors));
            }
            std::printf("   %zu\n", sent);
            std::fflush(stdout);
        }
    } else if (what == "sweep") {
        const double snr = passes; // the second argument is the SNR here
        for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
            std::printf("%s at %g dB:\n", mode == Mode::Bpsk ? "BPSK" : "QPSK", snr);
            for (int off = -15; off <= 15; ++off) {
                Channel ch;
                ch.mode = mode;
                ch.sampleRate = rate;
                ch.snrDb = snr;
                // Offsets from -15 to 15 give seeds 85 to 115: never negative before the cast, and
                // different noise for each start.
                ch.seed = static_cast<uint64_t>(100 + off);
                EnhancedConfig cfg = ConfigFor(ch);
                // Only the receiver's start moves; the signal stays at ch.frequencyHz. A start
                // that pulled in ends near that frequency.
                cfg.frequencyHz = ch.frequencyHz + off;
                const std::string& t = QsoTexts()[0];
                const Decoded d = Decode(Record(t, ch), cfg);
                std::printf("  start %+3d Hz: %3zu errors, ends at %.2f Hz\n", off,
                            Levenshtein(d.text, t), d.frequencyHz);
            }
        }
    } else if (what == "drift") {
        for (const Mode mode : {Mode::Bpsk, Mode::Qpsk}) {
            for (const double drift : {-1.0, 1.0}) {
                Channel ch;
                ch.mode = mode;
                ch.sampleRate = rate;
                ch.snrDb = passes;
                ch.driftHzPerS = drift;
                // Two paragraphs in one recording give the drift time to add up: at 1 Hz/s, a
                // minute moves the carrier 60 Hz.
                const std::string t = QsoTexts()[0] + " " + QsoTexts()[1];
                const Decoded d = Decode(Record(t, ch), ConfigFor(ch));
                // The end frequency should be near the starting carrier plus drift times the
                // length in seconds, not near the starting carrier itself.
                std::printf("%s drift %+g Hz/s: %zu errors of %zu, ends at %.2f Hz\n",
                            mode == Mode::Bpsk ? "BPSK" : "QPSK", drift, Levenshtein(d.text, t),
                            t.size(), d.frequencyHz);
            }
        }
    }
    // Error rates do not affect the exit status; only wrong usage returns 2.
    return 0;
}
