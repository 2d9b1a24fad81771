// SPDX-License-Identifier: GPL-3.0-or-later
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/rx/varicode.h"

namespace vorka {
namespace {

// An alphabet whose first lines are given and the rest empty.
std::string Alphabet(const std::vector<std::string>& lines, const char* eol = "\r\n") {
    std::string s = std::string("header") + eol;
    for (std::size_t c = 0; c < 256; ++c)
        s += (c < lines.size() ? lines[c] : "") + eol;
    return s;
}

Varicode Loaded(const std::string& text, bool expectOk = true) {
    Varicode v;
    std::istringstream in(text);
    EXPECT_EQ(v.LoadAlphabet(in), expectOk);
    return v;
}

// Bits through a decoder, the characters into the alphabet's ring the way the
// station's receiver puts them there.
void Feed(Varicode& v, VaricodeDecoder& d, std::initializer_list<int> bits) {
    for (int b : bits)
        if (const auto c = d.VaricodeBit(b, v.VaricodeDec)) v.RxCharPush(*c);
}

TEST(LoadAlphabet, WordsAndIndices) {
    Varicode v = Loaded(Alphabet({"1", "11", "101", "1011", "1011   ", "111111111111"}), false);
    for (const auto& [c, code] : {std::pair{0, 9}, {1, 19}, {2, 37}, {3, 77}})
        EXPECT_EQ(v.VaricodeEnc[c], code) << c;
    // Trailing blanks are no digits: "1011" again, which character 3 has.
    EXPECT_EQ(v.VaricodeEnc[4], 4);
    EXPECT_FALSE(v.Codable(4));
    EXPECT_EQ(v.BadLine, 6);
    // Twelve digits is the longest word.
    EXPECT_EQ(v.VaricodeEnc[5], 4 * 4096 + 4095);
    for (const auto& [index, c] : {std::pair{1, 1}, {2, 2}, {5, 3}, {2047, 5}})
        EXPECT_EQ(v.VaricodeDec[index], c) << index;
    // Empty lines: no code, nothing to send.
    EXPECT_EQ(v.VaricodeEnc[200], 4);
    EXPECT_FALSE(v.Codable(200));
    EXPECT_TRUE(v.Codable(5));
}

// Every code is checked: the first bad line is named, its character gets no
// code (it cannot be sent), and the good ones load.
TEST(LoadAlphabet, CodesThatAreNoVaricodeWordsAreRefused) {
    const struct {
        std::string code;
        std::string fault;
    } bad[] = {
        {"0000", "does not start and end with 1"},
        {"0101", "does not start and end with 1"},
        {"1010", "does not start and end with 1"},
        {"1001", "holds two 0s together"},
        {"1021", "holds a character other than 0 and 1"},
        {"1x1", "holds a character other than 0 and 1"},
        {"1111111111111", "is longer than 12 digits"},
        {"11", "is the code of character 0 too"},
    };
    for (const auto& b : bad) {
        Varicode v = Loaded(Alphabet({"11", "1", b.code, "101"}), false);
        EXPECT_EQ(v.BadLine, 4) << b.code;
        EXPECT_EQ(v.BadLineReason, "\"" + b.code + "\" " + b.fault);
        EXPECT_FALSE(v.Codable(2)) << b.code;
        EXPECT_EQ(v.VaricodeEnc[2], 4) << b.code;
        EXPECT_TRUE(v.Codable(0));
        EXPECT_TRUE(v.Codable(3)) << b.code;      // loading went on
        EXPECT_EQ(v.VaricodeDec[1], 0) << b.code; // "11" still decodes as character 0
    }
    // Every line 1011: only the first character gets it.
    Varicode same = Loaded(Alphabet(std::vector<std::string>(256, "1011")), false);
    EXPECT_EQ(same.BadLine, 3);
    EXPECT_TRUE(same.Codable(0));
    for (int c = 1; c < 256; ++c)
        EXPECT_FALSE(same.Codable(static_cast<uint8_t>(c)));
}

TEST(LoadAlphabet, LineEndsDoNotMatter) {
    const std::vector<std::string> lines = {"1", "11", "101", "1011"};
    Varicode crlf = Loaded(Alphabet(lines, "\r\n"));
    Varicode lf = Loaded(Alphabet(lines, "\n"));
    EXPECT_EQ(crlf.VaricodeEnc, lf.VaricodeEnc);
    EXPECT_EQ(crlf.VaricodeDec, lf.VaricodeDec);
}

TEST(LoadAlphabet, LineWithoutAOneDoesNotHang) {
    Varicode v = Loaded(Alphabet({"1", "000", "  "}), false);
    EXPECT_EQ(v.VaricodeEnc[1], 4);
    EXPECT_EQ(v.VaricodeEnc[2], 4);
}

TEST(LoadAlphabet, MissingOrShortFileReportsAnError) {
    Varicode missing;
    EXPECT_FALSE(missing.LoadAlphabet(std::string("/nonexistent/alphabet.txt")));
    for (auto w : missing.VaricodeEnc)
        EXPECT_EQ(w, 4);
    for (auto c : missing.VaricodeDec)
        EXPECT_EQ(c, 0);

    Varicode shortFile = Loaded("header\r\n1\r\n11\r\n", false);
    EXPECT_EQ(shortFile.VaricodeEnc[1], 19);
    EXPECT_EQ(shortFile.VaricodeEnc[2], 4);
    Loaded("", false);
}

TEST(VaricodeBit, DecodesAtTwoZeros) {
    Varicode v = Loaded(Alphabet({"1", "11", "101", "1011"}));
    VaricodeDecoder d;
    uint8_t c = 0;
    Feed(v, d, {1, 0, 1, 1, 0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, v.VaricodeDec[5]);
    EXPECT_EQ(c, 3);
    Feed(v, d, {0, 0, 1, 0, 0}); // idle zeros first change nothing
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, v.VaricodeDec[0]);
    Feed(v, d, {0, 0, 0, 0});
    EXPECT_FALSE(v.RxCharPop(c));
}

TEST(VaricodeBit, TwelveDigitsDecodeThirteenAreDropped) {
    Varicode v;
    v.VaricodeDec[2047] = 'X';
    v.VaricodeDec[0] = ' ';
    VaricodeDecoder d;
    uint8_t c = 0;
    for (int i = 0; i < 12; ++i)
        Feed(v, d, {1});
    Feed(v, d, {0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, 'X');
    for (int i = 0; i < 13; ++i)
        Feed(v, d, {1});
    Feed(v, d, {0, 0});
    EXPECT_FALSE(v.RxCharPop(c));
    Feed(v, d, {1, 0, 0});
    ASSERT_TRUE(v.RxCharPop(c));
    EXPECT_EQ(c, ' ');
}

TEST(RxCharRing, HoldsTwoHundredFiftyFiveAndWraps) {
    Varicode v;
    for (int i = 0; i < 256; ++i)
        v.RxCharPush(static_cast<uint8_t>(i));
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
    VaricodeDecoder d;
    ASSERT_TRUE(v.LoadAlphabet(std::string(VORKA_ALPHABET_TXT)));
    for (int c = 0; c < 256; ++c) {
        unsigned w = v.VaricodeEnc[static_cast<std::size_t>(c)];
        ASSERT_GT(w, 8u) << c;
        do {
            Feed(v, d, {static_cast<int>(w & 1u)});
            w >>= 1;
        } while (w >= 2);
        uint8_t got = 0;
        ASSERT_TRUE(v.RxCharPop(got)) << c;
        EXPECT_EQ(got, c);
    }
}

} // namespace
} // namespace vorka
