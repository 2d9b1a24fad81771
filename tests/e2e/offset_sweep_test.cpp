// Started beside the carrier, both receivers end on it: vorka-encode renders
// a short text at 1000 Hz, vorka-channel moves it by the start offset and adds
// noise at 0 dB in 2500 Hz, and vorka-decode, tuned to 1000 Hz with AFC and
// the lock guard on, reads it with --report-freq. The receive frequency must
// be within 1 Hz of the carrier 5 s in and at the end, and the text must
// hold no character that was not sent (garbage: half the symbol rate off the
// chain prints the inverted bits), but for the QPSK chain's first one. At 0 dB (Eb/N0 19 dB) either
// receiver on its carrier makes no error in a text this short, so any garbage is the receiver's
// landing, not the noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decode_run.h"

namespace fs = std::filesystem;

namespace {

using vorka::e2e::TempDir;

constexpr double kTunedHz = 1000.0;
const std::string kText = "w1abc de g4xyz gm ann, ur 579 in york. name john. hw? kn ";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Characters printed that were not sent: substitutions and insertions of an
// alignment with the fewest edits (of those, the fewest such characters).
std::size_t Garbage(const std::string& sent, const std::string& got) {
    struct Cell {
        std::size_t edits, garbage;
        bool operator<(const Cell& o) const {
            return edits != o.edits ? edits < o.edits : garbage < o.garbage;
        }
    };
    std::vector<Cell> prev(got.size() + 1), cur(got.size() + 1);
    for (std::size_t j = 0; j <= got.size(); ++j)
        prev[j] = {j, j};
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        cur[0] = {i, 0};
        for (std::size_t j = 1; j <= got.size(); ++j) {
            const bool same = sent[i - 1] == got[j - 1];
            Cell best{prev[j - 1].edits + (same ? 0 : 1), prev[j - 1].garbage + (same ? 0 : 1)};
            best = std::min(best, Cell{prev[j].edits + 1, prev[j].garbage});           // lost
            best = std::min(best, Cell{cur[j - 1].edits + 1, cur[j - 1].garbage + 1}); // added
            cur[j] = best;
        }
        std::swap(prev, cur);
    }
    return prev[got.size()].garbage;
}

struct Decoded {
    std::string text;
    std::optional<double> at5, end; // receive frequency 5 s in and at the end
};

Decoded Decode(const fs::path& dir, const std::string& mode, const std::string& receiver) {
    const std::string command = "cd " + Quote(dir.string()) + " && " + Quote(VORKA_DECODE) +
                                " --rate 11025 --freq 1000 --mode " + mode + " --receiver " +
                                receiver + " --report-freq - < rx.raw > rx.txt 2> report.txt";
    Decoded run;
    if (std::system(command.c_str()) != 0) return run;
    run.text = ReadFile(dir / "rx.txt");
    std::istringstream report(ReadFile(dir / "report.txt"));
    const std::regex line(R"(^(at 5 s|end): (-?[0-9.]+) Hz$)");
    std::smatch m;
    for (std::string l; std::getline(report, l);) {
        if (!std::regex_match(l, m, line)) continue;
        (m[1] == "end" ? run.end : run.at5) = std::stod(m[2]);
    }
    return run;
}

TEST(StartOffsetSweep, BothReceiversEndOnTheCarrier) {
    const std::vector<double> offsets = {-31.25, -18, -15.625, -15, -12, -9,     -6, -3,   0,
                                         3,      6,   9,       12,  15,  15.625, 18, 31.25};
    for (const std::string mode : {"bpsk", "qpsk"}) {
        const TempDir dir;
        std::ofstream(dir.path() / "text.txt", std::ios::binary) << kText;
        const std::string encode = "cd " + Quote(dir.path().string()) + " && " +
                                   Quote(VORKA_ENCODE) + " --mode " + mode +
                                   " --freq 1000 -o - < text.txt > tx.raw";
        ASSERT_EQ(std::system(encode.c_str()), 0);
        for (const double offset : offsets) {
            char shift[32];
            std::snprintf(shift, sizeof shift, "%g", offset);
            const std::string channel =
                "cd " + Quote(dir.path().string()) + " && " + Quote(VORKA_CHANNEL) +
                " --rate 11025 --snr 0 --seed 5 --offset " + shift + " < tx.raw > rx.raw";
            ASSERT_EQ(std::system(channel.c_str()), 0);
            const double carrier = kTunedHz + offset;
            for (const std::string receiver : {"seed", "enhanced"}) {
                SCOPED_TRACE(mode + ", " + receiver + ", started " + shift + " Hz off");
                const Decoded r = Decode(dir.path(), mode, receiver);
                ASSERT_TRUE(r.end && r.at5) << "no frequency report";
                EXPECT_LT(std::abs(*r.at5 - carrier), 1.0);
                EXPECT_LT(std::abs(*r.end - carrier), 1.0);
                // The QPSK chain, retuned during the preamble, opens its
                // carrier detect only once its Viterbi quality has settled,
                // now and then inside the first character: that one may
                // come out wrong.
                const std::size_t most = mode == "qpsk" && receiver == "seed" ? 1 : 0;
                EXPECT_LE(Garbage(kText, r.text), most) << r.text;
                // And most of it read: at most the first characters lost.
                EXPECT_GE(r.text.size() + 8, kText.size()) << r.text;
            }
        }
    }
}

} // namespace
