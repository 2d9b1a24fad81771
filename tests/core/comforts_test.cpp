// SPDX-License-Identifier: GPL-3.0-or-later
// The pure parts of what is built around the window: the transmit level, the
// input level meter, the ADIF contact log and the stored messages.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/adif.h"
#include "core/files/settings_file.h"
#include "core/rx/input_level.h"
#include "core/tx/stored_messages.h"
#include "core/tx/tx_level.h"
#include "tx_rig.h"

namespace vorka {
namespace {

// ---- transmit level ----

TEST(TxLevel, ScalesRoundsAndClamps) {
    const std::vector<int16_t> in = {0, 1, -1, 3, -3, 1000, -1000, 32767, -32768};
    const struct {
        double db;
        std::vector<int16_t> out;
    } cases[] = {
        {0.0, in},
        {1.0e-12, in},                                  // held to 0 dB
        {12.0, in},                                     // no gain above full scale
        {std::numeric_limits<double>::quiet_NaN(), in}, // reads as 0 dB
        // -6.0206 dB is a gain of one half: 1.5 rounds away from zero to 2.
        {-6.020599913, {0, 1, -1, 2, -2, 500, -500, 16384, -16384}},
        {-20.0, {0, 0, 0, 0, 0, 100, -100, 3277, -3277}},
        {-400.0, {0, 0, 0, 0, 0, 10, -10, 328, -328}}, // held to -40 dB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        std::vector<int16_t> s = in;
        ApplyTxLevel(s.data(), s.size(), c.db);
        EXPECT_EQ(s, c.out);
    }
}

// The level is applied to what the station writes to the playback device,
// block by block, and at 0 dB those blocks are the modulator's own.
TEST(TxLevel, StationWritesTheScaledBlocks) {
    auto render = [](double db) {
        TxRig r(11025);
        r.st.TxLevelDb = db;
        r.st.CloseCapture();
        r.st.OpenPlayback();
        std::vector<int16_t> all;
        for (uint8_t code : {uint8_t{0x19}, uint8_t{0x18}, uint8_t{0x19}, uint8_t{0x18}}) {
            r.st.RenderSymbol(code);
            BlockQueuePlayback::Block b;
            EXPECT_TRUE(r.playback.PlayOldest(b));
            all.insert(all.end(), b.samples.begin(), b.samples.end());
        }
        return all;
    };
    const std::vector<int16_t> full = render(0.0);
    const std::vector<int16_t> low = render(-10.0);
    ASSERT_EQ(full.size(), low.size());
    int16_t peak = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const double want = std::round(full[i] * std::pow(10.0, -0.5));
        EXPECT_LE(std::abs(low[i] - want), 1.0) << i;
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(full[i])));
    }
    EXPECT_GT(peak, 16000); // the blocks held a real signal
}

// ---- input level ----

TEST(InputLevel, PeakRmsAndClipping) {
    InputLevelMeter m;
    EXPECT_EQ(m.Take().samples, 0u);
    EXPECT_EQ(m.Take().peakDbfs, kLevelFloorDbfs);

    // A sine at half scale: peak -6.02 dBFS, RMS 3.01 dB below.
    std::vector<int16_t> sine;
    for (int i = 0; i < 1200; ++i)
        sine.push_back(static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * i / 12.0))));
    m.Add(sine.data(), sine.size());
    InputLevel l = m.Take();
    EXPECT_NEAR(l.peakDbfs, -6.02, 0.05);
    EXPECT_NEAR(l.rmsDbfs, -9.03, 0.05);
    EXPECT_FALSE(l.clipped);
    EXPECT_EQ(l.samples, 1200u);

    // Bytes as a capture block holds them: -32768 (0x8000) is a clipped sample.
    const uint8_t bytes[] = {0x00, 0x80, 0x00, 0x00, 0x07};
    m.AddBytes(bytes, sizeof bytes);
    l = m.Take();
    EXPECT_EQ(l.samples, 2u);
    EXPECT_TRUE(l.clipped);
    EXPECT_DOUBLE_EQ(l.peakDbfs, 0.0);
    EXPECT_NEAR(l.rmsDbfs, -3.01, 0.01);

    const int16_t top = 32767;
    m.Add(&top, 1);
    EXPECT_TRUE(m.Take().clipped);
    // Each reading starts afresh.
    const int16_t quiet = 3;
    m.Add(&quiet, 1);
    l = m.Take();
    EXPECT_FALSE(l.clipped);
    EXPECT_NEAR(l.peakDbfs, 20 * std::log10(3 / 32768.0), 1e-9);
}

// ---- ADIF ----

// Checks each field of an .adi text against the format: "<NAME:LENGTH>"
// followed by exactly LENGTH characters of printable ASCII.
void ExpectWellFormed(const std::string& text) {
    std::size_t i = text.find("<EOH>");
    ASSERT_NE(i, std::string::npos);
    i += 5;
    while ((i = text.find('<', i)) != std::string::npos) {
        const std::size_t close = text.find('>', i);
        ASSERT_NE(close, std::string::npos);
        const std::string tag = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag == "EOR") continue;
        const std::size_t colon = tag.find(':');
        ASSERT_NE(colon, std::string::npos) << tag;
        const std::size_t n = std::stoul(tag.substr(colon + 1));
        ASSERT_LE(i + n, text.size());
        for (std::size_t k = i; k < i + n; ++k)
            EXPECT_TRUE(text[k] >= 32 && text[k] <= 126) << tag;
        // What follows a value is a blank or the next tag, never more of it.
        ASSERT_TRUE(i + n == text.size() || text[i + n] == ' ' || text[i + n] == '<') << tag;
        i += n;
    }
}

TEST(Adif, RecordHoldsTheContactInLengthPrefixedFields) {
    Contact c;
    c.call = "dl1abc";
    c.name = "Jürgen <Jo>";
    c.rstSent = "599";
    c.rstReceived = "579";
    c.myCall = "n0set";
    c.start = 1797984000; // 2026-12-23 00:00:00 UTC
    c.end = c.start + 754;
    c.audioHz = 1512.4;
    const std::string rec = AdifRecord(c);
    EXPECT_EQ(rec, "<CALL:6>DL1ABC <NAME:11>J?rgen <Jo> <QSO_DATE:8>20261223 <TIME_ON:6>000000 "
                   "<QSO_DATE_OFF:8>20261223 <TIME_OFF:6>001234 <MODE:3>PSK <RST_SENT:3>599 "
                   "<RST_RCVD:3>579 <APP_VORKA_AUDIO_HZ:4>1512 <STATION_CALLSIGN:5>N0SET "
                   "<EOR>\r\n");
    c.submode = "QPSK";
    c.frequencyHz = 14070000.0 + 1512.4;
    c.name.clear();
    const std::string text = AdifHeader("1.07") + AdifRecord(c) + rec;
    ExpectWellFormed(text);
    const auto records = ParseAdif(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("FREQ"), "14.071512");
    EXPECT_EQ(records[0].at("SUBMODE"), "QPSK");
    EXPECT_EQ(records[0].count("NAME"), 0u); // empty fields are left out
    EXPECT_EQ(records[1].at("NAME"), "J?rgen <Jo>");
    EXPECT_EQ(records[1].count("FREQ"), 0u);
}

// The band of the ADIF table a frequency lies in, both edges inside; none
// between bands or without a frequency. The record carries it beside FREQ.
TEST(Adif, BandComesFromTheFrequency) {
    const struct {
        double hz;
        std::string_view band;
    } cases[] = {
        {135700.0, "2190m"},    {1799999.4, ""},     {1799999.5, "160m"}, {3580000.0, "80m"},
        {5357000.0, "60m"},     {7040000.0, "40m"},  {10142000.0, "30m"}, {14070000.0, "20m"},
        {14350000.0, "20m"},    {14350001.0, ""},    {18100000.0, "17m"}, {21080000.0, "15m"},
        {24920000.0, "12m"},    {28120000.0, "10m"}, {29700000.0, "10m"}, {50290000.0, "6m"},
        {54000000.0, "6m"},     {54000001.0, "5m"},  {144138000.0, "2m"}, {432200000.0, "70cm"},
        {1296200000.0, "23cm"}, {11000000.0, ""},    {0.0, ""},           {-14070000.0, ""},
        {std::nan(""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdifBand(c.hz), c.band) << std::fixed << c.hz;

    Contact contact;
    contact.call = "K1AB";
    contact.frequencyHz = 7040000.0 + 1000.0;
    auto records = ParseAdif(AdifRecord(contact));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("BAND"), "40m");
    contact.frequencyHz = 11000000.0; // in no band: FREQ alone
    records = ParseAdif(AdifRecord(contact));
    EXPECT_EQ(records[0].at("FREQ"), "11.000000");
    EXPECT_EQ(records[0].count("BAND"), 0u);
    contact.frequencyHz.reset();
    records = ParseAdif(AdifRecord(contact));
    EXPECT_EQ(records[0].count("BAND"), 0u);
}

TEST(Adif, ParserSkipsHeaderAndStopsAtACutRecord) {
    const auto r = ParseAdif("hdr <PROGRAMID:5>Vorka <EOH>\n<call:4:S>K1AB<x>\n<MODE:3>PSK<eor>"
                             "<CALL:5>W1");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].at("CALL"), "K1AB");
    EXPECT_EQ(r[0].at("MODE"), "PSK");
    EXPECT_EQ(r[0].count("PROGRAMID"), 0u);
}

// ---- stored messages ----

TEST(StoredMessages, FieldsAreFilledIn) {
    const QsoFields f{"N0SET", "DL1ABC", "Jo", "599"};
    const std::time_t t = 1797984000 + 13 * 3600 + 7 * 60; // 2026-12-23 13:07 UTC
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"{CALL} de {MYCALL} {RST} {NAME}", "DL1ABC de N0SET 599 Jo"},
        {"{UTC}z {DATE}", "1307z 2026-12-23"},
        {"{call} {OTHER} {CALL", "{call} {OTHER} {CALL"},
        {"{{CALL}}", "{DL1ABC}"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandStoredMessage(c.text, f, t), c.out) << c.text;
    EXPECT_EQ(ExpandStoredMessage("[{NAME}]", QsoFields{}, t), "[]");
}

TEST(StoredMessages, DefaultsAndTheirKeys) {
    const StoredMessages d = DefaultStoredMessages();
    EXPECT_EQ(d[0].label, "CQ");
    EXPECT_NE(d[0].text.find("{MYCALL}"), std::string::npos);
    EXPECT_TRUE(d[3].txOff);
    for (const auto& m : d)
        EXPECT_FALSE(m.label.empty());

    // A file that never changed them stays free of their keys.
    IniFile ini;
    ini.Parse("[vorka]\r\ncallsign=X\r\n");
    WriteStoredMessages(ini, d);
    EXPECT_EQ(ini.Text(), "[vorka]\r\ncallsign=X\r\n");

    StoredMessages m = d;
    m[4] = {"Rig", " two\nlines \\n ", true};
    m[11].label = "Last";
    WriteStoredMessages(ini, m);
    EXPECT_EQ(ini.Get(kMessagesSection, "text5"),
              std::optional<std::string>("\\stwo\\nlines \\\\n\\s"));
    IniFile again;
    again.Parse(ini.Text());
    const StoredMessages back = ReadStoredMessages(again);
    EXPECT_EQ(back[4].label, "Rig");
    EXPECT_EQ(back[4].text, " two\nlines \\n ");
    EXPECT_TRUE(back[4].txOff);
    EXPECT_EQ(back[11].label, "Last");
    EXPECT_EQ(back[0].text, d[0].text);

    // Keys already in the file are written even when back at the default.
    WriteStoredMessages(again, d);
    EXPECT_EQ(again.Get(kMessagesSection, "label5"), std::optional<std::string>(d[4].label));
}

} // namespace
} // namespace vorka
