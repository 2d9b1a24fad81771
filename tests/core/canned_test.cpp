// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/rx/windows1252.h"
#include "core/tx/send_text.h"
#include "tx_rig.h"

namespace vorka {
namespace {

std::vector<uint8_t> QueueContents(const Station& st) {
    return std::vector<uint8_t>(st.txq.TxQueue.begin(), st.txq.TxQueue.begin() + st.txq.head);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(CwId, FromReceiveQueuesMorseAndEnds) {
    TxRig r;
    r.st.settings.Callsign = "n0Call";
    r.st.CwIdBtnClick();
    EXPECT_EQ(QueueContents(r.st), Cat({{ModeCw}, Bytes(" DE N0CALL"), {TxEnd}}));
    EXPECT_EQ(r.st.OperatingMode, ModeBpsk); // restored
    EXPECT_FALSE(r.st.Enabled(Control::CwIdBtn));
    EXPECT_FALSE(r.st.Enabled(Control::CqBtn));
    EXPECT_FALSE(r.st.Enabled(Control::TxWindow));
    EXPECT_TRUE(r.st.txq.TxOffPending);
    const std::size_t queued = r.st.txq.head;
    r.st.CwIdBtnClick(); // a second press does nothing
    r.st.SendCq();
    EXPECT_EQ(r.st.txq.head, queued);
    r.PumpToEnd();
    // Nine silent symbols, the leading space's four, the Morse, the tail, no postamble.
    EXPECT_EQ(std::vector<uint8_t>(r.played.begin(), r.played.begin() + 13), Repeat(13, 0x00));
    EXPECT_EQ(r.played[13], 0x09); // D starts with a dash
    EXPECT_EQ(std::vector<uint8_t>(r.played.end() - 10, r.played.end()),
              Cat({Repeat(9, 0x00), {0x80}}));
    for (uint8_t code : r.played)
        EXPECT_TRUE(code == 0x00 || code == 0x09 || code == 0x80);
    EXPECT_TRUE(r.echo.empty()); // Morse is not echoed
    EXPECT_TRUE(r.st.Enabled(Control::CwIdBtn));
}

TEST(Cq, InBpskQueuesThreeCallsThenTheIdentification) {
    TxRig r;
    r.st.settings.Callsign = "X1Y";
    r.st.CqBtnClick();
    const std::string call = "\rCQ CQ CQ de X1Y X1Y X1Y";
    EXPECT_EQ(QueueContents(r.st), Cat({{ModeBpsk},
                                        Bytes(call + call + call + "\rpse K\r\r"),
                                        {ModeCw},
                                        Bytes(" DE X1Y"),
                                        {TxEnd}}));
    const std::size_t queued = r.st.txq.head;
    r.st.CqBtnClick();
    EXPECT_EQ(r.st.txq.head, queued);
    r.PumpToEnd();
    // Echo shows the PSK part; the Morse follows a postamble-length carrier.
    EXPECT_EQ(r.echo, call + call + call + "\rpse K\r\r");
    EXPECT_EQ(std::vector<uint8_t>(r.played.begin(), r.played.begin() + 37), Repeat(37, 0x18));
    EXPECT_EQ(r.played.back(), 0x80);
    EXPECT_TRUE(r.st.Enabled(Control::CqBtn));
}

// Without codes for the call (no alphabet loaded) a CQ in BPSK keys nothing
// and says why; in Send CW it needs no alphabet.
TEST(Cq, WithoutCodesForTheCallNothingKeys) {
    TxRig r;
    r.st.settings.Callsign = "X1Y";
    r.st.varicode = Varicode{};
    r.st.CqBtnClick();
    EXPECT_EQ(r.st.txq.head, 0u);
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "key"), 0);
    EXPECT_EQ(r.host.lastMessage,
              "CQ not sent: the alphabet has no code for some of its characters");
    EXPECT_TRUE(r.st.Enabled(Control::CqBtn));

    r.st.OperatingMode = ModeCw;
    r.st.CqBtnClick();
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_FALSE(r.st.Enabled(Control::CqBtn));
}

struct FileRig : TxRig {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vorka-send-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FileRig() { std::filesystem::create_directories(dir); }
    ~FileRig() { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& content) {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
};

TEST(SendFile, CannotOpen) {
    FileRig r;
    const std::string name = (r.dir / "missing.txt").string();
    EXPECT_FALSE(r.st.StartFileSend(name));
    EXPECT_EQ(r.host.lastMessage, "Cannot open file " + name);
    EXPECT_FALSE(r.st.FileSending());
    EXPECT_FALSE(r.st.Enabled(Control::FileSendGpBox));
    EXPECT_TRUE(r.st.Enabled(Control::FileSendMenu));
    EXPECT_FALSE(r.st.Transmitting());
}

TEST(SendFile, PlaybackThatWillNotOpenStartsNothing) {
    FileRig r;
    r.playback.failNextOpen = "device busy";
    EXPECT_FALSE(r.st.StartFileSend(r.Write("a.txt", "abc")));
    EXPECT_EQ(r.host.messages, 1);
    EXPECT_FALSE(r.st.FileSending());
    EXPECT_FALSE(r.st.Enabled(Control::FileSendGpBox));
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.ptt.keyed);
}

TEST(SendFile, SendsEveryByteAtThePaceOfTheTransmission) {
    FileRig r;
    ASSERT_TRUE(r.st.StartFileSend(r.Write("a.txt", "ab\r\nc")));
    EXPECT_TRUE(r.st.FileSending());
    EXPECT_TRUE(r.st.Enabled(Control::FileSendGpBox));
    EXPECT_FALSE(r.st.Enabled(Control::FileSendMenu));
    r.Type("z"); // waits in the queue until the file has ended
    while (r.st.FileSending())
        r.Pump();
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.echo, "ab\r\ncz");
    EXPECT_FALSE(r.st.Enabled(Control::FileSendGpBox));
}

TEST(SendFile, EmptyFileSendsTheLeadInAndIdles) {
    FileRig r;
    ASSERT_TRUE(r.st.StartFileSend(r.Write("empty.txt", "")));
    EXPECT_TRUE(r.st.FileSending());
    for (int i = 0; i < 29; ++i)
        r.Pump(); // the FIFO runs dry: the file is found at its end
    EXPECT_FALSE(r.st.FileSending());
    EXPECT_TRUE(r.st.Transmitting());
    for (int i = 0; i < 20; ++i)
        r.Pump();
    EXPECT_EQ(r.played, Repeat(49, 0x18));
}

TEST(SendFile, AbortKeepsTheTransmitterKeyed) {
    FileRig r;
    ASSERT_TRUE(r.st.StartFileSend(r.Write("long.txt", std::string(500, 'e'))));
    for (int i = 0; i < 60; ++i)
        r.Pump();
    r.st.FileAbortBtnClick();
    EXPECT_FALSE(r.st.FileSending());
    for (int i = 0; i < 60; ++i)
        r.Pump();
    EXPECT_TRUE(r.st.Transmitting());
    EXPECT_TRUE(r.ptt.keyed);
    // The character in progress finished; then the idle reversals.
    const std::size_t sent = r.echo.size();
    EXPECT_GT(sent, 3u);
    EXPECT_LT(sent, 10u);
    EXPECT_EQ(r.echo, std::string(sent, 'e'));
    EXPECT_EQ(std::vector<uint8_t>(r.played.end() - 20, r.played.end()), Repeat(20, 0x18));
}

// A NUL (or another queue code) in a file is skipped: the rest is sent.
TEST(SendFile, QueueCodesInAFileAreSkippedAndTheRestSent) {
    FileRig r;
    ASSERT_TRUE(r.st.StartFileSend(r.Write("nul.txt", std::string("e\0e\x01\x02\x03\x04"
                                                                  "e",
                                                                  8))));
    while (r.st.FileSending())
        r.Pump();
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.echo, "eee");
    EXPECT_EQ(r.host.messages, 0);
}

// Nothing keys for what cannot be read: a directory, a device, a missing file.
TEST(SendFile, WhatCannotBeReadNeverKeys) {
    FileRig r;
    for (const std::string& name :
         {r.dir.string(), std::string("/dev/zero"), (r.dir / "missing.txt").string()}) {
        const int before = r.host.messages;
        EXPECT_FALSE(r.st.StartFileSend(name)) << name;
        EXPECT_EQ(r.host.messages, before + 1) << name;
        EXPECT_EQ(r.host.lastMessage, "Cannot open file " + name);
        EXPECT_FALSE(r.st.Transmitting()) << name;
        EXPECT_FALSE(r.st.FileSending()) << name;
    }
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "key"), 0);
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "playback open"), 0);
}

// Line ends and UTF-8 as the receiving station expects them.
TEST(SendFile, TextIsSentAsTheReceiverShowsIt) {
    const struct {
        std::string raw, sent;
        std::size_t skipped;
    } cases[] = {
        {"one\ntwo\n", "one\r\ntwo\r\n", 0}, // bare LF: CR LF
        {"a\r\nb\rc", "a\r\nb\rc", 0},       // CR LF and bare CR as they are
        {"caf\xC3\xA9 \xE2\x82\xAC"
         "5",
         "caf\xE9 \x80"
         "5",
         0},                                           // UTF-8: Windows-1252 codes
        {"\xEF\xBB\xBFok", "ok", 0},                   // byte order mark dropped
        {"x\xE2\x86\x92y\xF0\x9F\x98\x80z", "xyz", 2}, // arrow and emoji: no code
        {"caf\xE9\n", "caf\xE9\r\n", 0},               // not UTF-8: 8-bit codes kept
        {"\xC3\xA9\xC3", "\xC3\xA9\xC3", 0},           // cut short: not UTF-8
    };
    for (const auto& c : cases) {
        std::size_t skipped = 99;
        EXPECT_EQ(Station::SendFileText(c.raw, skipped), c.sent) << c.raw;
        EXPECT_EQ(skipped, c.skipped) << c.raw;
    }
}

// Text given as typed goes as the window sends it; the byte each code came
// from names it in a message.
TEST(TypedText, Utf8AsWindows1252CodesOtherBytesAsTheyAre) {
    const struct {
        std::string input, codes;
        std::vector<std::size_t> from;
        bool refused;
        std::size_t at;
    } cases[] = {
        {"CQ de T3ST\r\n", "CQ de T3ST\r\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false, 0},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xFC\xDF"
         "e \x80",
         {0, 1, 2, 4, 6, 7, 8},
         false,
         0},
        {"\xEF\xBB\xBFhi", "hi", {3, 4}, false, 0}, // byte order mark dropped
        {"Gr\xFC\xDF"
         "e",
         "Gr\xFC\xDF"
         "e",
         {0, 1, 2, 3, 4},
         false,
         0},                                             // not UTF-8
        {"ok \xE4\xB8\xAD!", "ok ", {0, 1, 2}, true, 3}, // no code: refused
        {"\xC2\x85", "", {}, true, 0},                   // a C1 control is none
    };
    for (const auto& c : cases) {
        const TypedCodes t = TypedTextCodes(c.input);
        EXPECT_EQ(t.refused, c.refused) << c.input;
        if (c.refused) {
            EXPECT_EQ(t.refusedAt, c.at) << c.input;
            continue;
        }
        EXPECT_EQ(t.codes, c.codes) << c.input;
        EXPECT_EQ(t.from, c.from) << c.input;
    }
    EXPECT_EQ(TypedTextCodes("a\xE4\xB8\xAD").refusedChar, U'\u4E2D');
}

// Each assigned code is the code of the character it stands for; the five
// unassigned ones stand for C1 controls, which have no code.
TEST(Windows1252, CodesAndCharactersAgree) {
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        const bool unassigned = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        if (unassigned) {
            EXPECT_EQ(Windows1252Char(code), static_cast<char32_t>(c));
            EXPECT_EQ(Windows1252Code(static_cast<char32_t>(c)), std::nullopt) << c;
        } else {
            EXPECT_EQ(Windows1252Code(Windows1252Char(code)), code) << c;
        }
    }
    EXPECT_EQ(Windows1252Char(0x80), U'\u20AC');
    EXPECT_EQ(Windows1252Char(0x9F), U'\u0178');
    EXPECT_EQ(Windows1252Code(U'\u2192'), std::nullopt);
}

TEST(SendFile, TheOperatorIsToldHowManyCharactersWereSkipped) {
    FileRig r;
    r.st.settings.PttPortName = "NONE"; // nothing keyed: the note comes at once
    r.st.OpenPttPort();
    ASSERT_TRUE(r.st.StartFileSend(r.Write("u.txt", "a\xE2\x86\x92"
                                                    "b\xE2\x86\x92\n")));
    EXPECT_EQ(r.host.lastMessage,
              "2 characters of the file have no Windows-1252 code and are not sent");
    while (r.st.FileSending())
        r.Pump();
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.echo, "ab\r\n");
}

// Characters the alphabet has no code for are left out in BPSK; a file of
// nothing else keys nothing.
TEST(SendFile, CharactersWithoutACodeAreLeftOut) {
    FileRig r;
    r.st.varicode.HasCode['b'] = false;
    r.st.varicode.HasCode['c'] = false;
    EXPECT_FALSE(r.st.StartFileSend(r.Write("none.txt", "bcb")));
    EXPECT_EQ(r.host.lastMessage,
              "Nothing to send: the alphabet has no code for the characters of " +
                  (r.dir / "none.txt").string());
    EXPECT_FALSE(r.st.Transmitting());
    EXPECT_FALSE(r.st.FileSending());
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "key"), 0);

    r.st.settings.PttPortName = "NONE"; // nothing keyed: the note comes at once
    r.st.OpenPttPort();
    ASSERT_TRUE(r.st.StartFileSend(r.Write("some.txt", "abcad")));
    EXPECT_EQ(r.host.lastMessage,
              "2 characters of the file have no code in the alphabet and are not sent");
    while (r.st.FileSending())
        r.Pump();
    r.st.TxOff();
    r.PumpToEnd();
    EXPECT_EQ(r.echo, "aad");
}

} // namespace
} // namespace vorka
