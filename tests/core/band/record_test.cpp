// Records: the sender's callsign, the JSON and text lines, UTC times.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <string>

#include "core/band/callsign.h"
#include "core/band/record.h"

namespace {

using namespace vorka::band;

TEST(Callsign, SenderFromText) {
    struct Case {
        const char* text;
        const char* call; // nullptr: none
    };
    const Case cases[] = {
        {"cq cq de g4abc g4abc pse k", "G4ABC"},
        {"CQ CQ CQ DE DL1ABC DL1ABC DL1ABC K", "DL1ABC"},
        {"W1AW de 9A1AA 9A1AA kn", "9A1AA"},
        {"\r\nok tnx de 3DA0RU.", "3DA0RU"},
        {"2E0XYZ de M0ABC/P ur rst 599", "M0ABC/P"},
        {"cq dx de DL/G4ABC k", "DL/G4ABC"},
        {"de VK2/W1AW/MM", "VK2/W1AW/MM"},
        {"g4abc de k1xyz ... g4abc de k1xyz sk, f5qrp de k1xyz", "K1XYZ"},
        {"ab de cd de JA1XYZ", "JA1XYZ"}, // AB, CD: no digit, no call
        {"de G4ABC de DL1ABC", "G4ABC"},  // one each: the first
        {"name is de la rue, qth 599 73", nullptr},
        {"de 2ND de 1ST de 599 de 73 de R2D2", nullptr}, // no callsign shapes
        {"G4ABC G4ABC G4ABC", nullptr},                  // no "de"
        {"deG4ABC", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> call = SenderCallsign(c.text);
        if (c.call)
            EXPECT_EQ(call, std::optional<std::string>(c.call)) << c.text;
        else
            EXPECT_FALSE(call) << c.text << " gave " << *call;
    }
}

// The reader of a growing text gives what a reading of the whole text gives,
// at every length: words split across pieces, a call still being received
// at the end, the text cut back and grown again, or replaced.
TEST(Callsign, ReaderOfAGrowingTextAgreesWithAWholeReading) {
    const char* words[] = {"cq",  "de", "DE",    "g4abc", "G4ABC", "dl1abc", "W1AW/P", "de",
                           "599", "k",  "9A1AA", "ab",    "de",    "3da0ru", "\r\n",   "pse"};
    const char* gaps[] = {" ", "  ", ", ", "\r\n", ".", " "};
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        SenderCallsignReader reader;
        std::string text;
        for (int step = 0; step < 120; ++step) {
            const uint32_t what = next(20);
            if (what == 0 && !text.empty()) {
                text.resize(next(static_cast<uint32_t>(text.size()))); // held back
            } else if (what == 1) {
                text = "de K1XYZ "; // another transmission
            } else {
                std::string piece =
                    std::string(words[next(std::size(words))]) + gaps[next(std::size(gaps))];
                // Pieces as they come: a character or a few at a time.
                piece = piece.substr(0, 1 + next(static_cast<uint32_t>(piece.size())));
                text += piece;
            }
            ASSERT_EQ(reader.Read(text), SenderCallsign(text)) << text;
        }
    }
}

TEST(RecordJson, EveryByteGivesValidJsonThatReadsBack) {
    // All 256 byte values in one text, and each alone: the line parses, holds
    // no raw control character, and reads back as the Windows-1252 text.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::vector<std::string> texts{all};
    for (int b = 0; b < 256; ++b)
        texts.emplace_back(1, static_cast<char>(b));
    for (const std::string& text : texts) {
        BandRecord r;
        r.frequencyHz = 1234.56;
        r.text = text;
        const std::string line = RecordJson(r);
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "raw control byte " << int(u);
        }
        const nlohmann::json j = nlohmann::json::parse(line); // throws on invalid UTF-8 too
        EXPECT_EQ(j.at("text").get<std::string>(), Windows1252ToUtf8(text));
    }
    // The mapping itself at its landmarks.
    EXPECT_EQ(Windows1252ToUtf8("\x80"), "\u20ac");
    EXPECT_EQ(Windows1252ToUtf8("\x9f"), "\u0178");
    EXPECT_EQ(Windows1252ToUtf8("\x81"), "\u0081");
    EXPECT_EQ(Windows1252ToUtf8("\xe9"), "\u00e9");
    EXPECT_EQ(Windows1252ToUtf8("A\r\n"), "A\r\n");
}

TEST(RecordJson, KeysAndValues) {
    BandRecord r;
    r.frequencyHz = 1234.56;
    r.startSeconds = 12.345;
    r.endSeconds = 20.0;
    r.snrDb = -3.04;
    r.mode = SignalMode::Qpsk;
    r.text = "cq de G4ABC\r\n";
    r.call = "G4ABC";
    const nlohmann::json file = nlohmann::json::parse(RecordJson(r));
    EXPECT_EQ(file.dump(), R"({"call":"G4ABC","end":20.0,"freq":1234.6,"mode":"qpsk",)"
                           R"("snr":-3.0,"start":12.35,"text":"cq de G4ABC\r\n"})");
    EXPECT_EQ(RecordJson(r).rfind(R"({"freq":1234.6,"start":12.35,)", 0), 0u);

    r.call.reset();
    r.utc = UtcText(1798538151.25);
    r.partial = true;
    const nlohmann::json live = nlohmann::json::parse(RecordJson(r));
    EXPECT_TRUE(live.at("call").is_null());
    EXPECT_EQ(live.at("utc"), "2026-12-29T09:55:51.250Z");
    EXPECT_EQ(live.at("partial"), true);

    // With a rig: rf_freq right after freq, null while no sideband is known.
    r.utc.reset();
    r.withRf = true;
    r.rfFrequencyHz = 14071234.56;
    EXPECT_EQ(RecordJson(r).rfind(R"({"freq":1234.6,"rf_freq":14071234.6,"start":12.35,)", 0), 0u);
    r.rfFrequencyHz.reset();
    EXPECT_EQ(RecordJson(r).rfind(R"({"freq":1234.6,"rf_freq":null,"start":12.35,)", 0), 0u);
}

TEST(RecordText, OneLine) {
    BandRecord r;
    r.frequencyHz = 987.04;
    r.startSeconds = 3.5;
    r.text = "cq\r\nde G4ABC\r";
    EXPECT_EQ(RecordText(r), "987.0 3.50 - cq  de G4ABC ");
    r.call = "G4ABC";
    EXPECT_EQ(RecordText(r), "987.0 3.50 G4ABC cq  de G4ABC ");
    r.withRf = true;
    EXPECT_EQ(RecordText(r), "987.0 - 3.50 G4ABC cq  de G4ABC ");
    r.rfFrequencyHz = 14070987.04;
    EXPECT_EQ(RecordText(r), "987.0 14070987.0 3.50 G4ABC cq  de G4ABC ");
}

// Text from the air reaches a terminal: no control code (C0, DEL, or the C1
// range a terminal may take as controls, alone or as the second byte of
// UTF-8) gets through as itself; each shows as \xNN, and a backslash is
// doubled, so that what is shown reads back one way.
TEST(RecordText, ControlCodesFromTheAirShowVisibly) {
    struct Case {
        std::string text;
        const char* shown;
    };
    const Case cases[] = {
        {"\x1b[2J\x07"
         "bell",
         R"(\x1b[2J\x07bell)"},
        {std::string("a\0b", 3), R"(a\x00b)"},
        {"\x0b\x0c\x7f", R"(\x0b\x0c\x7f)"},
        {"\xc2\x9b"
         "2J",
         "\xc2"
         R"(\x9b2J)"},
        {"\x80\x9f\xa0\xe9", R"(\x80\x9f)"
                             "\xa0\xe9"},
        {R"(a\x1b)", R"(a\\x1b)"},
        {"tab\there\r\n", R"(tab\x09here  )"},
    };
    BandRecord r;
    r.frequencyHz = 1000.0;
    for (const Case& c : cases) {
        r.text = c.text;
        EXPECT_EQ(RecordText(r), std::string("1000.0 0.00 - ") + c.shown);
    }
    // Every byte value: nothing below 0x20, DEL or 0x80..0x9F in the line.
    r.text.clear();
    for (int b = 0; b < 256; ++b)
        r.text += static_cast<char>(b);
    for (const char c : RecordText(r)) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u != 0x7F && (u < 0x80 || u >= 0xA0)) << "raw byte " << int(u);
    }
}

} // namespace
