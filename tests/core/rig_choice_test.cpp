// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/files/rig_settings.h"
#include "core/files/settings_file.h"
#include "core/station/ptt_choice.h"
#include "core/station/rig.h"

namespace vorka {
namespace {

// The fields not set here keep PttChoice's defaults, so a parsed result is compared with a choice
// that is blank apart from method, host and port.
PttChoice Rigctld(std::string host, uint16_t port) {
    PttChoice c;
    c.method = PttMethod::Rigctld;
    c.host = std::move(host);
    c.port = port;
    return c;
}

// An empty device and a speed of 0 stand for parts the text leaves out: "hamlib:1" expects
// Hamlib(1, "", 0), and "hamlib:1::9600" expects the speed with no device.
PttChoice Hamlib(int model, std::string device, int speed) {
    PttChoice c;
    c.method = PttMethod::Cat;
    c.rigModel = model;
    c.rigDevice = std::move(device);
    c.rigSpeed = speed;
    return c;
}

// The name is kept as given. Folding case is the parser's work: "com4" must come out as
// Serial("COM4"), while a /dev path keeps its own case.
PttChoice Serial(std::string port) {
    PttChoice c;
    c.method = PttMethod::Serial;
    c.serialPort = std::move(port);
    return c;
}

TEST(PttChoice, ReadsEveryForm) {
    const struct {
        const char* text;
        PttChoice want;
    } cases[] = {
        {"none", PttChoice{}},
        {"NONE", PttChoice{}},
        {"COM1", Serial("COM1")},
        {"com4", Serial("COM4")},
        {"/dev/ttyUSB0", Serial("/dev/ttyUSB0")},
        {"rigctld", Rigctld("127.0.0.1", 4532)},
        {"rigctld:", Rigctld("127.0.0.1", 4532)},
        {"rigctld:shack", Rigctld("shack", 4532)},
        {"rigctld:127.0.0.1:4533", Rigctld("127.0.0.1", 4533)},
        {"RIGCTLD:10.0.0.2:1", Rigctld("10.0.0.2", 1)},
        {"rigctld::65535", Rigctld("127.0.0.1", 65535)},
        {"rigctld:[::1]:4532", Rigctld("::1", 4532)},
        {"rigctld:[fe80::1]", Rigctld("fe80::1", 4532)},
        {"hamlib:1", Hamlib(1, "", 0)},
        {"hamlib:1:", Hamlib(1, "", 0)},
        {"hamlib:3073:/dev/ttyUSB0", Hamlib(3073, "/dev/ttyUSB0", 0)},
        {"hamlib:3073:/dev/ttyUSB0:19200", Hamlib(3073, "/dev/ttyUSB0", 19200)},
        {"hamlib:1::9600", Hamlib(1, "", 9600)},
        // by-path names hold colons; the last part is no number, so no speed.
        {"hamlib:1035:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
         Hamlib(1035, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 0)},
        {"hamlib:1035:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:4800",
         Hamlib(1035, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 4800)},
    };
    for (const auto& c : cases) {
        PttChoice got;
        // A successful parse has to replace the whole choice: for "none" the result must equal
        // PttChoice{}, with no trace of this name.
        got.serialPort = "left over";
        std::string error;
        ASSERT_TRUE(ParsePttChoice(c.text, got, error)) << c.text << ": " << error;
        EXPECT_EQ(got, c.want) << c.text;
        // What is written reads back as the same choice.
        PttChoice again;
        // The choices are compared, not the texts, because several spellings mean the same thing:
        // "rigctld" and "rigctld:" give one choice and can have only one written form.
        ASSERT_TRUE(ParsePttChoice(FormatPttChoice(got), again, error))
            << FormatPttChoice(got) << ": " << error;
        EXPECT_EQ(again, got) << FormatPttChoice(got);
    }
}

// A refused text must yield an error holding the given fragment. The last case shows the limit of
// the colon rule for hamlib devices: in "hamlib:2:localhost:4532" the final part is a number, so
// it is read as a speed and refused, not joined to the device name.
TEST(PttChoice, SaysWhatIsWrong) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "is not a PTT line"},
        {"COM5", "is not a PTT line"},
        {"COM1:", "is not a PTT line"},
        {"ttyUSB0", "is not a PTT line"},
        {"none:x", "is not a PTT line"},
        {"rigctl:host:4532", "is not a PTT line"},
        {"rigctld:host:", "port must be a number from 1 to 65535, not ''"},
        {"rigctld:host:0", "not '0'"},
        {"rigctld:host:65536", "not '65536'"},
        {"rigctld:host:45x", "not '45x'"},
        {"rigctld:host:+45", "not '+45'"},
        {"rigctld:host:4532:1", "too many ':'"},
        {"rigctld:::1", "too many ':'"},
        {"rigctld:[::1", "without ']'"},
        {"rigctld:[::1]4532", "':' expected after ']'"},
        {"rigctld:[]:4532", "empty host"},
        {"hamlib", "model number is missing"},
        {"hamlib:", "model number is missing"},
        {"hamlib:ic7300:/dev/ttyUSB0", "not 'ic7300'"},
        {"hamlib:0:/dev/ttyUSB0", "not '0'"},
        {"hamlib:-1", "not '-1'"},
        {"hamlib::/dev/ttyUSB0", "not ''"},
        {"hamlib:3073:/dev/ttyUSB0:12345", "12345 is not a serial speed"},
        {"hamlib:2:localhost:4532", "4532 is not a serial speed"},
    };
    for (const auto& c : cases) {
        // Starting from a valid choice that is not the default lets the last check tell an
        // untouched result from one that was reset to blank.
        PttChoice got = Serial("COM2");
        std::string error;
        EXPECT_FALSE(ParsePttChoice(c.text, got, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(got, Serial("COM2")) << c.text; // untouched on failure
    }
}

TEST(PttChoice, AnythingItReadsWritesBackTheSame) {
    // Random texts built from the pieces the forms are made of.
    const char* pieces[] = {"rigctld", "hamlib",   "none",  "COM", ":",    ":",
                            "[",       "]",        "::1",   "1",   "4532", "9600",
                            "0",       "/dev/tty", "65536", "x",   ""};
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced. Taking
    // the remainder directly also avoids the standard distributions, whose results differ between
    // libraries.
    std::mt19937 random(17);
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // One to six pieces are joined. ":" is listed twice among the 17 pieces to make separators
        // likelier, and the empty piece allows shorter texts, even an empty one. For example
        // "rigctld", ":", "[", "::1", "]" gives a valid bracketed host.
        const int n = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < n; ++k)
            text += pieces[random() % std::size(pieces)];
        PttChoice c;
        std::string error;
        // Refusal is a normal outcome for a random text, but it must come with a message.
        if (!ParsePttChoice(text, c, error)) {
            EXPECT_FALSE(error.empty()) << text;
            continue;
        }
        ++read;
        PttChoice again;
        ASSERT_TRUE(ParsePttChoice(FormatPttChoice(c), again, error))
            << text << " -> " << FormatPttChoice(c) << ": " << error;
        EXPECT_EQ(again, c) << text << " -> " << FormatPttChoice(c);
    }
    // Without this floor the test would pass even if the parser refused everything, since the
    // round trip is checked only for accepted texts.
    EXPECT_GT(read, 1000); // the pieces do make valid texts
}

// On the upper sideband the tone adds to the dial, 14070000 + 1000 = 14071000; on the lower it
// subtracts, 7040000 - 1000 = 7039000. A mode with no known sideband gives no frequency rather
// than a guess.
TEST(RigFrequency, AudioToneOnTheAir) {
    const struct {
        const char* mode;
        Sideband sideband;
        double dial, audio;
        std::optional<double> rf;
    } cases[] = {
        {"USB", Sideband::Usb, 14070000.0, 1000.0, 14071000.0},
        {"PKTUSB", Sideband::Usb, 14070000.0, 1500.5, 14071500.5},
        {"usb", Sideband::Usb, 50290000.0, 0.0, 50290000.0},
        {"LSB", Sideband::Lsb, 7040000.0, 1000.0, 7039000.0},
        {"PKTLSB", Sideband::Lsb, 3580000.0, 2500.0, 3577500.0},
        {"ECSSLSB", Sideband::Lsb, 3580000.0, 500.0, 3579500.0},
        {"CW", Sideband::Unknown, 14070000.0, 1000.0, std::nullopt},
        {"FM", Sideband::Unknown, 145000000.0, 1000.0, std::nullopt},
        {"", Sideband::Unknown, 14070000.0, 1000.0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SidebandOfMode(c.mode), c.sideband) << c.mode;
        const RigDial dial{c.dial, c.mode, SidebandOfMode(c.mode)};
        // Exact comparison works here because the values are whole or half hertz, which a double
        // holds without rounding.
        EXPECT_EQ(RfFrequency(dial, c.audio), c.rf) << c.mode;
    }
}

// Six decimals of a megahertz show whole hertz, so 14070000 + 1000.4 appears as 14.071000. The RF
// part is dropped when the sideband is unknown, and an empty mode leaves no stray space behind.
TEST(RigDial, TextShowsDialModeAndTheToneOnTheAir) {
    const struct {
        RigDial dial;
        double audio;
        const char* text;
    } cases[] = {
        {{14070000.0, "USB", Sideband::Usb}, 1000.4, "Dial 14.070000 MHz USB  RF 14.071000 MHz"},
        {{7040000.0, "PKTLSB", Sideband::Lsb}, 1500.0, "Dial 7.040000 MHz PKTLSB  RF 7.038500 MHz"},
        {{3580000.0, "CW", Sideband::Unknown}, 800.0, "Dial 3.580000 MHz CW"},
        {{145000000.0, "", Sideband::Unknown}, 800.0, "Dial 145.000000 MHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialText(c.dial, c.audio), c.text);
}

// One IniFile is carried through all the steps, so each write meets the keys left by the one
// before it.
TEST(RigSettings, ReadWriteKeepTheOtherKeys) {
    IniFile ini;
    ini.Parse("[vorka]\nPTTport=COM2\nfrequency=1000\n");
    const std::string before = ini.Text();
    RigSettings s;
    EXPECT_TRUE(ReadRigSettings(ini, s).empty());
    EXPECT_EQ(s, RigSettings{});
    // Nothing set: nothing added, the file stays as the older program wrote it.
    WriteRigSettings(ini, s);
    // The whole text is compared, so an added section or a reformatted line would fail as well as
    // a changed value.
    EXPECT_EQ(ini.Text(), before);
    EXPECT_EQ(PttChoiceOf(s, "COM2"), Serial("COM2"));

    s.method = PttMethod::Cat;
    s.model = 3073;
    s.port = "/dev/ttyUSB0";
    s.speed = 19200;
    WriteRigSettings(ini, s);
    RigSettings back;
    EXPECT_TRUE(ReadRigSettings(ini, back).empty());
    EXPECT_EQ(back, s);
    // Choosing another method leaves the PTTport key alone; the choice below comes from the rig
    // settings although COM2 is still passed in.
    EXPECT_EQ(ini.Get(kSettingsSection, "PTTport"), "COM2");
    EXPECT_EQ(PttChoiceOf(back, "COM2"), Hamlib(3073, "/dev/ttyUSB0", 19200));

    // Model, port and speed stay set from the step before. They must survive the write and read,
    // yet the resulting choice is expected to hold only the rigctld host and port.
    s.method = PttMethod::Rigctld;
    s.rigctldHost = "shack";
    s.rigctldPort = 4533;
    s.clickRetunes = true;
    WriteRigSettings(ini, s);
    EXPECT_EQ(ini.Get(kRigSection, "clickretunes"), "1");
    // Clearing first keeps values from the earlier read from hiding a key that was not written or
    // not read.
    back = {};
    ReadRigSettings(ini, back);
    EXPECT_EQ(back, s);
    EXPECT_EQ(PttChoiceOf(back, "COM2"), Rigctld("shack", 4533));

    // Back to the defaults: keys already in the file are rewritten, not left stale.
    WriteRigSettings(ini, RigSettings{});
    // Reading over non-default values shows that the read sets the fields back to their defaults.
    back = s;
    ReadRigSettings(ini, back);
    EXPECT_EQ(back, RigSettings{});
}

// Seven keys give five problems, in the order checked below. The port is valid once its
// surrounding spaces are trimmed, and an empty rigctldhost quietly means the default.
TEST(RigSettings, BadValuesFallBackAndAreNamed) {
    IniFile ini;
    ini.Parse("[RIG]\npttmethod=vox\nmodel=ic7300\nport= /dev/ttyUSB1 \nspeed=12345\n"
              "rigctldhost=\nrigctldport=70000\nclickretunes=yes\n");
    RigSettings s;
    const auto problems = ReadRigSettings(ini, s);
    // This must stop the test on a mismatch, because the lines below index the list up to 4.
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_NE(problems[0].find("pttmethod=vox"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("model=ic7300"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("speed=12345"), std::string::npos) << problems[2];
    EXPECT_NE(problems[3].find("rigctldport=70000"), std::string::npos) << problems[3];
    EXPECT_NE(problems[4].find("clickretunes=yes"), std::string::npos) << problems[4];
    RigSettings want;
    want.port = "/dev/ttyUSB1";
    EXPECT_EQ(s, want);
    // One message names them all, each on a line of its own.
    const std::string text = RigSettingsProblemsText(problems);
    // The leading line break is required even for the first problem, so something must stand
    // before the list.
    for (const std::string& p : problems)
        EXPECT_NE(text.find("\n" + p), std::string::npos) << text;
    EXPECT_EQ(RigSettingsProblemsText({}), "");
}

// An absent method and PttMethod::None differ: the first falls back to the PTTport name, the
// second turns keying off even when that name is COM3.
TEST(RigSettings, SerialKeysWhatPttPortNames) {
    RigSettings s; // pttmethod absent
    EXPECT_EQ(PttChoiceOf(s, "NONE"), PttChoice{});
    EXPECT_EQ(PttChoiceOf(s, "COM3"), Serial("COM3"));
    s.method = PttMethod::None;
    EXPECT_EQ(PttChoiceOf(s, "COM3"), PttChoice{});
}

} // namespace
} // namespace vorka
