#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rx/varicode.h"

namespace vorka {
namespace {

// An alphabet whose first lines are given and the rest empty.
std::string Alphabet(const std::vector<std::string>& lines, const char* eol = "\r\n") {
    std::string s = std::string("header") + eol;
    for (std::size_t c = 0; c < 256; ++c) s += (c < lines.size() ? lines[c] : "") + eol;
    return s;
}

Varicode Loaded(const std::string& text, bool expectOk = true) {
    Varicode v;
    std::istringstream in(text);
    EXPECT_EQ(v.LoadAlphabet(in), expectOk);
    return v;
}

void Feed(Varicode& v, std::initializer_list<int> bits) {
    for (int b : bits) v.VaricodeBit(b);
}

TEST(LoadAlphabet, WordsAndIndices) {
    Varicode v = Loaded(Alphabet({"1", "11", "101", "1011", "1011   ", "1111111111111x"}));
    EXPECT_EQ(v.VaricodeEnc[0], 9);
    EXPECT_EQ(v.VaricodeEnc[1], 19);
    EXPECT_EQ(v.VaricodeEnc[2], 37);
    EXPECT_EQ(v.VaricodeEnc[3], 77);
    // Blanks count as 0 digits: seven digits 1011000.
    EXPECT_EQ(v.VaricodeEnc[4], 4 * 128 + 0b0001101);
    // Only the first 12 characters count: twelve 1s.
    EXPECT_EQ(v.VaricodeEnc[5], 4 * 4096 + 4095);
    EXPECT_EQ(v.VaricodeDec[1], 1);
    EXPECT_EQ(v.VaricodeDec[2], 2);
    // Trailing blanks do not reach the receive index: line 4 takes over index 5.
    EXPECT_EQ(v.VaricodeDec[5], 4);
    EXPECT_EQ(v.VaricodeDec[2047], 5);
    // Empty lines send only the separator; the last one read owns index 0.
    EXPECT_EQ(v.VaricodeEnc[200], 4);
    EXPECT_EQ(v.VaricodeDec[0], 255);
}

TEST(LoadAlphabet, LineEndsDoNotMatter) {
    const std::vector<std::string> lines = {"1", "11", "101", "1011"};
    Varicode crlf = Loaded(Alphabet(lines, "\r\n"));
    Varicode lf = Loaded(Alphabet(lines, "\n"));
    EXPECT_EQ(crlf.VaricodeEnc, lf.VaricodeEnc);
    EXPECT_EQ(crlf.VaricodeDec, lf.VaricodeDec);
}

TEST(LoadAlphabet, LineWithoutAOneDoesNotHang) {
    Varicode v = Loaded(Alphabet({"1", "000", "  "}));
    EXPECT_EQ(v.VaricodeEnc[1], 4);
    EXPECT_EQ(v.VaricodeEnc[2], 4);
}

TEST(LoadAlphabet, MissingOrShortFileReportsAnError) {
    Varicode missing;
    EXPECT_FALSE(missing.LoadAlphabet(std::string("/nonexistent/alphabet.txt")));
    for (auto w : missing.VaricodeEnc) EXPECT_EQ(w, 4);
    for (auto c : missing.VaricodeDec) EXPECT_EQ(c, 0);

    Varicode shortFile = Loaded("header\r\n1\r\n11\r\n", false);
    EXPECT_EQ(shortFile.VaricodeEnc[1], 19);
    EXPECT_EQ(shortFile.VaricodeEnc[2], 4);
    Loaded("", false);
}

TEST(VaricodeBit, DecodesAtTwoZeros) {
    Varicode v = Loaded(Alphabet({"1", "11", "101", "1011"}));
    uint8_t c = 0;
    Feed(v, {1, 0, 1, 1, 0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, v.VaricodeDec[5]);
    EXPECT_EQ(c, 3);
    Feed(v, {0, 0, 1, 0, 0}); // idle zeros first change nothing
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, v.VaricodeDec[0]);
    Feed(v, {0, 0, 0, 0});
    EXPECT_FALSE(v.RxCharPop(c));
}

TEST(VaricodeBit, TwelveDigitsDecodeThirteenAreDropped) {
    Varicode v;
    v.VaricodeDec[2047] = 'X';
    v.VaricodeDec[0] = ' ';
    uint8_t c = 0;
    for (int i = 0; i < 12; ++i) v.VaricodeBit(1);
    Feed(v, {0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, 'X');
    for (int i = 0; i < 13; ++i) v.VaricodeBit(1);
    Feed(v, {0, 0});
    EXPECT_FALSE(v.RxCharPop(c));
    Feed(v, {1, 0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, ' ');
}

TEST(RxCharRing, HoldsTwoHundredFiftyFiveAndWraps) {
    Varicode v;
    for (int i = 0; i < 256; ++i) v.RxCharPush(static_cast<uint8_t>(i));
    uint8_t c = 0;
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(v.RxCharPop(c));
        EXPECT_EQ(c, i);
    }
    EXPECT_FALSE(v.RxCharPop(c));
    for (int round = 0; round < 600; ++round) {
        v.RxCharPush(static_cast<uint8_t>(round));
        ASSERT_TRUE(v.RxCharPop(c));
        ASSERT_EQ(c, static_cast<uint8_t>(round));
    }
}

// The shipped alphabet: every character's transmit word, sent bit by bit the
// way the transmitter sends it, decodes back to that character.
TEST(ShippedAlphabet, EveryCharacterRoundTrips) {
    Varicode v;
    ASSERT_TRUE(v.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    for (int c = 0; c < 256; ++c) {
        unsigned w = v.VaricodeEnc[static_cast<std::size_t>(c)];
        ASSERT_GT(w, 8u) << c;
        do {
            v.VaricodeBit(static_cast<int>(w & 1u));
            w >>= 1;
        } while (w >= 2);
        uint8_t got = 0;
        ASSERT_TRUE(v.RxCharPop(got)) << c;
        EXPECT_EQ(got, c);
    }
}

} // namespace
} // namespace vorka
