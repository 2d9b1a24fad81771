// Guards the receive and transmit output byte for byte: vorka-decode on fixed
// recordings and vorka-encode on a fixed text, each compared with a digest of
// the output taken before the code was reorganised. A digest that no longer
// matches means some output byte changed; if the change is meant, the new
// digest is in the failure message.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "decode_run.h"
#include "tests/support/fnv_digest.h"

namespace {

using vorka::test::DigestHex;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Digest, KnownVectors) {
    // The published FNV-1a 64 test values.
    EXPECT_EQ(DigestHex(""), "cbf29ce484222325");
    EXPECT_EQ(DigestHex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(DigestHex("foobar"), "85944171f73967e8");
}

template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct DecodeCase {
    const char* name;
    const char* recording; // under the source tree
    std::vector<std::string> args;
    std::size_t bytes; // length of the decoded text
    const char* digest;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeDigest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDigest, OutputUnchanged) {
    const DecodeCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back(std::string(VORKA_SOURCE_DIR) + "/" + c.recording);
    const auto r = vorka::e2e::RunDecoder(VORKA_DECODE, args);
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.output.size(), c.bytes) << r.output;
    EXPECT_EQ(DigestHex(r.output), c.digest) << r.output;
}

// Clean decodes guard the chain end to end; decodes of noise and of the
// wrong mode (squelch off) put out characters that hang on every detail of
// the fixed-point arithmetic, so they catch the smallest change in it. Where
// the chain stands beside the recording's carrier the lock guard would
// retune it; there it is off, so the case still pins the arithmetic.
const DecodeCase kDecodeCases[] = {
    {"DemoBpsk", "data/demo-bpsk.wav", {}, 142, "888d8b1cc2d682b6"},
    {"DemoBpskPlainChain",
     "data/demo-bpsk.wav",
     {"--squelch", "off", "--afc", "off", "--narrow", "--freq", "1003"},
     144,
     "fc11397ecdd5965c"},
    {"DemoAsQpsk",
     "data/demo-bpsk.wav",
     {"--mode", "qpsk", "--squelch", "off", "--freq", "1002", "--lock-guard", "off"},
     141,
     "c214c266d4ae1e79"},
    {"DemoAsInvertedQpskNarrow",
     "data/demo-bpsk.wav",
     {"--mode", "qpsk", "--inverted", "--narrow", "--squelch", "off", "--freq", "1750"},
     110,
     "d8bd7b6887c8dc2e"},
    {"NoisyQpsk",
     "tests/data/qpsk-noisy.wav",
     {"--mode", "qpsk", "--freq", "1498", "--squelch", "off"},
     49,
     "2b4456742664c68d"},
    {"NoisyQpskCalibratedRate",
     "tests/data/qpsk-noisy.wav",
     {"--mode", "qpsk", "--freq", "1498", "--rate", "8000.4"},
     49,
     "2b4456742664c68d"},
    {"NoiseAsBpsk",
     "tests/data/qpsk-noisy.wav",
     {"--freq", "1300", "--squelch", "off"},
     56,
     "ef24fb25bac49080"},
};
INSTANTIATE_TEST_SUITE_P(Recordings, DecodeDigest, ::testing::ValuesIn(kDecodeCases),
                         CaseName<DecodeDigest::ParamType>);

// Letters of both cases, digits, punctuation, a line break and codes above 127.
constexpr const char* kText = "CQ CQ de Vorka: The quick brown fox, 0123456789 (a+b)*c=d?\r\n"
                              "\x81\xe9\xff 73 <SK>";

struct EncodeCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t bytes; // length of the WAV file
    const char* digest;
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeDigest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeDigest, OutputUnchanged) {
    const EncodeCase& c = GetParam();
    const vorka::e2e::TempDir dir;
    const std::string out = (dir.path() / "out.wav").string();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out, "--", kText});
    const auto r = vorka::e2e::RunProgram(VORKA_ENCODE, args);
    ASSERT_EQ(r.exitStatus, 0);
    const std::string wav = ReadFile(out);
    EXPECT_EQ(wav.size(), c.bytes);
    EXPECT_EQ(DigestHex(wav), c.digest);
}

const EncodeCase kEncodeCases[] = {
    {"Bpsk", {"--mode", "bpsk"}, 472092, "92a695ab4806fa9f"},
    {"Qpsk", {"--mode", "qpsk", "--freq", "1500"}, 472092, "fac542f5051faa46"},
    {"InvertedQpsk",
     {"--mode", "qpsk", "--inverted", "--freq", "1500"},
     472092,
     "897f71b63235eac6"},
    {"Cw", {"--mode", "cw", "--freq", "800"}, 1051388, "46bcae24bca72893"},
    {"BpskCalibratedRate",
     {"--mode", "bpsk", "--rate", "11031.5", "--freq", "1234.5"},
     472370,
     "ed061035620d5375"},
};
INSTANTIATE_TEST_SUITE_P(Texts, EncodeDigest, ::testing::ValuesIn(kEncodeCases),
                         CaseName<EncodeDigest::ParamType>);

} // namespace
