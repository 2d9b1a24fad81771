/*
 * Checks how station settings travel between INI text and the settings structures, in both
 * directions. Text goes through IniFile into ReadSettings or ReadDeviceSettings, and the matching
 * write functions change an IniFile whose Text or Get is then compared. The main keys are cut to
 * fixed lengths on reading and nearly all written every time, while the device, receiver and lock
 * guard keys appear only once they differ from the default. ParseReal, FormatReal and
 * WholeNumberText are also tested directly, since the number keys depend on them. Everything
 * happens in memory, so the tests share no state and can run in any order.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/files/settings_file.h"
#include "core/station/frequency.h"

namespace vorka {
namespace {

IniFile Ini(const std::string& text) {
    IniFile ini;
    ini.Parse(text);
    return ini;
}

// The second text puts samplerate in another section, so a reader that ignored section names would
// return 8000 instead of 0. An empty file and an empty [vorka] section must give the same
// defaults.
TEST(SettingsFile, DefaultsWhenAbsent) {
    for (const char* text : {"", "[other]\r\nsamplerate=8000\r\n", "[vorka]\r\n"}) {
        const StoredSettings s = ReadSettings(Ini(text), '.');
        EXPECT_EQ(s.PttPortName, "NONE");
        EXPECT_EQ(s.SampleRate, 0.0);
        EXPECT_FALSE(s.InvertQpsk);
        EXPECT_EQ(s.Callsign, "NoCall");
        EXPECT_EQ(s.Frequency, 1000.0);
        EXPECT_FALSE(s.NarrowFilter);
        EXPECT_FALSE(s.SlashedZero);
    }
}

// Each value is shortened first and interpreted afterwards, so the cut changes the result. The
// rate keeps seven characters, "11024.8"; the frequency keeps four, "1500", where rounding the
// full 1500.6 would give 1501. The callsign keeps ten and the port name four. The section and key
// names are in mixed case on purpose: they must match regardless of case.
TEST(SettingsFile, ValuesAreCutToTheirBuffersBeforeUse) {
    const StoredSettings s = ReadSettings(Ini("[VORKA]\r\n"
                                              "samplerate=11024.875\r\n"
                                              "Frequency=1500.6\r\n"
                                              "callsign=ABCDEFGHIJKLM\r\n"
                                              "invertqpsk=true\r\n"
                                              "narrow=TRUE\r\n"
                                              "slasho=TRUEX\r\n"
                                              "pttport=COM2extra\r\n"),
                                          '.');
    EXPECT_DOUBLE_EQ(s.SampleRate, 11024.8);
    EXPECT_EQ(s.Frequency, 1500.0);
    EXPECT_EQ(s.Callsign, "ABCDEFGHIJ");
    EXPECT_FALSE(s.InvertQpsk); // only capitals count
    EXPECT_TRUE(s.NarrowFilter);
    EXPECT_FALSE(s.SlashedZero); // five characters read: "TRUEX" is not "TRUE"
    EXPECT_EQ(s.PttPortName, "COM2");
}

// The text is cut to four characters, parsed, and rounded with halves going to the even neighbour:
// 32.5 gives 32 but 33.5 gives 34. "12000" becomes "1200", and "999.5" becomes "999.", hence 999
// and not 1000. Both ends of the range 32 to 3000 are accepted; 31 and 3001 fall back to 1000.
TEST(SettingsFile, FrequencyCasesAndRounding) {
    struct {
        const char* stored;
        double frequency;
    } cases[] = {{"12000", 1200},
                 {"abc", 1000},
                 {"32.5", 32},
                 {"33.5", 34},
                 {"999.5", 999},
                 {" 800", 800},
                 {"1e3", 1000},
                 {"32", 32},
                 {"3000", 3000},
                 // Outside what the frequency boxes accept: the default.
                 {"-5", 1000},
                 {"9999", 1000},
                 {"-100", 1000},
                 {"31", 1000},
                 {"3001", 1000},
                 {"0", 1000},
                 {"4E88", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(
            ReadSettings(Ini(std::string("[vorka]\nfrequency=") + c.stored + "\n"), '.').Frequency,
            c.frequency)
            << c.stored;
}

// The whole text has to form one number, with blanks allowed around it but not after the sign.
// Digits may be missing on either side of the separator, and a lone "." counts as 0, yet empty
// text fails. Only the given separator is accepted, so "1.5" fails when a comma is asked for.
TEST(ParseReal, AcceptsOnlyWholeNumbers) {
    struct {
        const char* text;
        char sep;
        bool ok;
        double value;
    } cases[] = {
        {"11025", '.', true, 11025}, {" -1.5 ", '.', true, -1.5}, {"+2e3", '.', true, 2000},
        {"1,5", ',', true, 1.5},     {"1.5", ',', false, 0},      {".5", '.', true, 0.5},
        {"5.", '.', true, 5},        {".", '.', true, 0},         {"", '.', false, 0},
        {"abc", '.', false, 0},      {"1.2.3", '.', false, 0},    {"12x", '.', false, 0},
        {"1e", '.', false, 0},       {"e5", '.', false, 0},       {"- 1", '.', false, 0},
        {"1E-2", '.', true, 0.01}};
    for (const auto& c : cases) {
        // No case expects -99, so a parse that reports success without storing a value is caught.
        // After a failure the value is not checked, and callers should not rely on it.
        double v = -99;
        EXPECT_EQ(ParseReal(c.text, c.sep, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// Trailing zeros are dropped and the separator is the caller's choice. Eight significant digits
// are kept: 8000.123456789 has four before the point, which leaves four after it, rounded to
// 8000.1235.
TEST(FormatReal, GeneralFormat) {
    EXPECT_EQ(FormatReal(11025, '.'), "11025");
    EXPECT_EQ(FormatReal(11024.8, '.'), "11024.8");
    EXPECT_EQ(FormatReal(11025.4, ','), "11025,4");
    EXPECT_EQ(FormatReal(0, '.'), "0");
    EXPECT_EQ(FormatReal(8000.123456789, '.'), "8000.1235");
}

// An existing key keeps its place and its spelling, so CALLSIGN stays in capitals and only its
// value changes. Missing keys are added at the end of the section in a fixed order. The comment,
// the other section and the device key must come through untouched, because operators edit this
// file by hand.
TEST(SettingsFile, WritesEveryKeyInPlaceAndKeepsTheRest) {
    IniFile ini = Ini("; my station\r\n[other]\r\nx=1\r\n[Vorka]\r\nCALLSIGN=OLD\r\n"
                      "capturedevice=file:/tmp/a.wav\r\nslasho=maybe\r\n");
    Settings s;
    s.Callsign = "N0CALL";
    s.CentreFrequency = 1500.5; // halves to even
    WriteSettings(ini, s, 11025.4, '.');
    EXPECT_EQ(ini.Text(), "; my station\r\n[other]\r\nx=1\r\n[Vorka]\r\nCALLSIGN=N0CALL\r\n"
                          "capturedevice=file:/tmp/a.wav\r\nslasho=maybe\r\n"
                          "samplerate=11025.4\r\nPTTport=NONE\r\ninvertqpsk=FALSE\r\n"
                          "narrow=FALSE\r\nfrequency=1500\r\n");
    // While SlashedZero was false the odd value "maybe" was left as it stood; setting it to true
    // replaces the value with TRUE.
    s.SlashedZero = true;
    WriteSettings(ini, s, 11025.4, '.');
    EXPECT_EQ(ini.Get("vorka", "SLASHO"), "TRUE");
}

// Found by fuzzing: a huge centre frequency must still be written back as a
// whole number. (Read from the file it is out of range: the default.)
TEST(SettingsFile, HugeFrequenciesWriteAsWholeNumbers) {
    const StoredSettings s = ReadSettings(Ini("[vorka]\nfrequency=4E88\n"), '.');
    EXPECT_EQ(s.Frequency, 1000.0);
    IniFile out;
    Settings settings;
    // Set directly in Settings, the value bypasses the range check that turned the same number
    // into 1000 above.
    settings.CentreFrequency = 4e88;
    WriteSettings(out, settings, 0, '.');
    const std::string written = out.Get("vorka", "frequency").value_or("");
    // 4e88 is a 4 followed by 88 more digits, 89 characters without an exponent. Parsing them must
    // give back exactly the same double.
    EXPECT_EQ(written.size(), 89u);
    double back = 0;
    EXPECT_TRUE(ParseReal(written, '.', back));
    EXPECT_EQ(back, 4e88);
    // 1e300 has 301 digits, and the minus sign makes 302.
    EXPECT_EQ(WholeNumberText(-1e300).size(), 302u);
    EXPECT_EQ(WholeNumberText(1500.5), "1500");
    // Rounding -0.4 gives a negative zero, which must be written without its sign.
    EXPECT_EQ(WholeNumberText(-0.4), "0");
}

// Starting from an empty IniFile, the section header is created too. A rate of 0 is still written,
// and reading it back means "not set", the same as a missing key.
TEST(SettingsFile, FreshFileHoldsEveryKeyButSlasho) {
    IniFile ini;
    WriteSettings(ini, Settings{}, 0.0, '.');
    EXPECT_EQ(ini.Text(), "[vorka]\r\nsamplerate=0\r\nPTTport=NONE\r\ninvertqpsk=FALSE\r\n"
                          "narrow=FALSE\r\ncallsign=NoCall\r\nfrequency=1000\r\n");
    // And it reads back as the defaults.
    const StoredSettings back = ReadSettings(ini, '.');
    EXPECT_EQ(back.Callsign, "NoCall");
    EXPECT_EQ(back.Frequency, 1000.0);
}

// ComPaths counts from zero, so com2path lands in ComPaths[1]. With nothing set, writing adds no
// keys and not even the section header, so a user who never chose a device sees no change in the
// file.
TEST(SettingsFile, DeviceKeysRoundTripAndStayOutUntilSet) {
    Settings s;
    ReadDeviceSettings(Ini("[vorka]\ncapturedevice=file:/tmp/demo.wav\ncom2path=/dev/ttyUSB0\n"),
                       s);
    EXPECT_EQ(s.CaptureDevice, "file:/tmp/demo.wav");
    EXPECT_EQ(s.PlaybackDevice, "");
    EXPECT_EQ(s.ComPaths[1], "/dev/ttyUSB0");
    IniFile fresh;
    WriteDeviceSettings(fresh, Settings{});
    EXPECT_EQ(fresh.Text(), "");
    WriteDeviceSettings(fresh, s);
    Settings back;
    ReadDeviceSettings(fresh, back);
    EXPECT_EQ(back.CaptureDevice, s.CaptureDevice);
    EXPECT_EQ(back.ComPaths, s.ComPaths);
    // The playback device was empty in what was written, so its key stays out even though the
    // capture key beside it was added.
    EXPECT_FALSE(fresh.Get("vorka", "playbackdevice"));
}

// The key is written when the choice is not the standard chain, or when the key is already there.
// Without the second condition, going back to standard would leave "enhanced" in the file and the
// old choice would return at the next start. The standard chain is stored as the word "seed".
TEST(SettingsFile, ReceiverKeyRoundTripsBesideTheOthers) {
    // Absent, and nothing written for the standard chain.
    Settings s;
    ReadDeviceSettings(Ini("[vorka]\nnarrow=TRUE\n"), s);
    EXPECT_EQ(s.Receiver, ReceiverKind::Standard);
    IniFile ini = Ini("[vorka]\nnarrow=TRUE\n");
    WriteDeviceSettings(ini, s);
    EXPECT_FALSE(ini.Get("vorka", "receiver"));
    // Chosen: written, read back, and the other keys left alone.
    s.Receiver = ReceiverKind::Enhanced;
    WriteDeviceSettings(ini, s);
    EXPECT_EQ(ini.Get("vorka", "receiver").value_or(""), "enhanced");
    EXPECT_EQ(ini.Get("vorka", "narrow").value_or(""), "TRUE");
    Settings back;
    ReadDeviceSettings(ini, back);
    EXPECT_EQ(back.Receiver, ReceiverKind::Enhanced);
    // Back to the standard chain: the key is kept, saying so.
    back.Receiver = ReceiverKind::Standard;
    WriteDeviceSettings(ini, back);
    EXPECT_EQ(ini.Get("vorka", "receiver").value_or(""), "seed");
    // A value this program does not know keeps the standard chain.
    Settings odd;
    // Starting from Enhanced shows that an unknown word actively resets the field; starting from
    // the default would pass even if the reader did nothing.
    odd.Receiver = ReceiverKind::Enhanced;
    ReadDeviceSettings(Ini("[vorka]\nreceiver=fancy\n"), odd);
    EXPECT_EQ(odd.Receiver, ReceiverKind::Standard);
}

// Of the values tried, "0" alone switches the guard off; "yes" leaves it on just as "1" does.
// Writing follows the receiver key's rule: the default adds no key, but a key already present is
// updated.
TEST(SettingsFile, LockGuardKeyOnByDefaultOffByZero) {
    const struct {
        const char* file;
        bool on;
    } cases[] = {{"[vorka]\n", true},
                 {"[vorka]\nlockguard=0\n", false},
                 {"[vorka]\nlockguard=1\n", true},
                 {"[vorka]\nlockguard=yes\n", true}};
    for (const auto& c : cases) {
        Settings s;
        ReadDeviceSettings(Ini(c.file), s);
        EXPECT_EQ(s.LockGuardOn, c.on) << c.file;
    }
    // On and absent: nothing written. Off: written, and read back off; on
    // again, the key is kept, saying so.
    Settings s;
    IniFile ini = Ini("[vorka]\nnarrow=TRUE\n");
    WriteDeviceSettings(ini, s);
    EXPECT_FALSE(ini.Get("vorka", "lockguard"));
    s.LockGuardOn = false;
    WriteDeviceSettings(ini, s);
    EXPECT_EQ(ini.Get("vorka", "lockguard").value_or(""), "0");
    Settings back;
    ReadDeviceSettings(ini, back);
    EXPECT_FALSE(back.LockGuardOn);
    back.LockGuardOn = true;
    WriteDeviceSettings(ini, back);
    EXPECT_EQ(ini.Get("vorka", "lockguard").value_or(""), "1");
}

} // namespace
} // namespace vorka
