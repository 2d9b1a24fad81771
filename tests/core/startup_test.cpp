// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: where the settings come from, what each step leaves in the
// station, and which messages the operator sees, in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/data_paths.h"
#include "core/station/startup.h"
#include "core/station/station.h"
#include "tests/core/recording_host.h"

namespace fs = std::filesystem;

namespace vorka {
namespace {

// A PTT port that opens or refuses, and remembers what was asked.
class FakePtt : public PttLine {
  public:
    explicit FakePtt(bool opens) : opens_(opens) {}
    // The port number is recorded before the answer is decided, so a test can check which port was
    // asked for even when opening is refused. The error text is set only on refusal.
    bool Open(int port, std::string& error) override {
        opened = port;
        if (!opens_) error = "refused";
        return opens_;
    }
    bool SetKeyed(bool) override { return true; }
    void Close() override {}
    // Stays 0 until Open is called, which tells "never asked" apart from "asked for COM1" and up.
    int opened = 0;

  private:
    bool opens_;
};

// Gives each test its own station, an empty settings directory and a record of the messages shown.
// Tests adjust options_ and hooks_ first and then call StartStation once; what SetUp puts there
// keeps the operator's real settings out of the run.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name keeps directories apart. For a parameterised test the name contains a
        // slash, as in "WarnsUnlessTheRateCanBeRun/Zero", so this becomes a nested path and needs
        // create_directories rather than a single-level create.
        dir_ = fs::temp_directory_path() /
               ("vorka-startup-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reached TearDown, and a vorka.ini left by it would change
        // what the next run reads.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        options_.settingsDirectory = dir_;
        options_.alphabet = fs::path(VORKA_ALPHABET_TXT);
        // Collects the messages in the order they are told, which is what the tests on order
        // compare.
        hooks_.tell = [this](const StartupMessage& m) { told_.push_back(m); };
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteSettings(const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is fully on
        // disk before StartStation reads it. Binary mode keeps the line endings as given.
        std::ofstream(dir_ / kSettingsFileName, std::ios::binary) << text;
    }

    // Must be declared before station_: members are built in declaration order, and the station
    // takes a reference to the host in its constructor.
    RecordingHost host_;
    Station station_{host_};
    fs::path dir_;
    StartupOptions options_;
    StartupHooks hooks_;
    std::vector<StartupMessage> told_;
};

// With no file, start-up still succeeds: settingsFileRead is true and the text is empty. The only
// message is the rate warning, which arrives both through the tell hook and in the result's own
// list.
TEST_F(Startup, NoSettingsFileGivesTheDefaultsAndTheRateWarning) {
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_EQ(r.settingsDirectory, dir_);
    EXPECT_EQ(r.settingsPath, dir_ / "vorka.ini");
    EXPECT_TRUE(r.settingsFileRead); // a missing file reads as empty
    EXPECT_EQ(r.ini.Text(), "");
    EXPECT_TRUE(r.alphabetLoaded);
    EXPECT_FALSE(r.rateRefused);
    EXPECT_FALSE(r.pttPortFailed);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.sampleRateNotSet);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].step, StartupStep::SampleRate);
    EXPECT_EQ(told_[0].kind, MessageKind::Warning);
    EXPECT_EQ(told_[0].text, "SAMPLERATE NOT SET; Read HELP then use SETUP Menu");
    EXPECT_EQ(r.messages.size(), 1u);

    const Settings& s = station_.settings;
    EXPECT_EQ(s.PttPortName, "NONE");
    EXPECT_EQ(s.Callsign, "NoCall");
    EXPECT_FALSE(s.InvertQpsk);
    EXPECT_EQ(s.CentreFrequency, 1000.0);
    EXPECT_EQ(station_.RxFreq(), 1000.0);
    EXPECT_EQ(station_.freq.TxFreq, 1000.0);
    EXPECT_EQ(station_.plan.SampleRate, 0.0);
    // No rate, so nothing opens.
    EXPECT_FALSE(station_.sound.CaptureHandle);
    EXPECT_FALSE(station_.sound.PttPortOpen);
    // Nothing went through the station's own message path.
    EXPECT_EQ(host_.messages, 0);
}

// One stored rate and what start-up makes of it. refused and warned are separate because a rate
// can be missing without having been refused.
struct RateCase {
    const char* name;
    const char* ini;
    double sampleRate; // what the plan holds afterwards
    bool refused;
    bool warned;
};

class StartupRate : public Startup, public ::testing::WithParamInterface<RateCase> {};

// The stored rate decides the warning and whether capture opens.
TEST_P(StartupRate, WarnsUnlessTheRateCanBeRun) {
    const RateCase& c = GetParam();
    WriteSettings(c.ini);
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_TRUE(r.settingsFileRead);
    EXPECT_EQ(station_.plan.SampleRate, c.sampleRate);
    EXPECT_EQ(r.rateRefused, c.refused);
    EXPECT_EQ(r.sampleRateNotSet, c.warned);
    EXPECT_EQ(told_.size(), c.warned ? 1u : 0u);
    // Capture is expected to open exactly when there was no warning, so one flag in the table
    // covers both checks.
    EXPECT_EQ(static_cast<bool>(station_.sound.CaptureHandle), !c.warned);
}

const RateCase kRateCases[] = {
    {"Calibrated", "[vorka]\nsamplerate=11025.5\n", 11025.5, false, false},
    {"TooLowForTheChain", "[vorka]\nsamplerate=100\n", 0.0, true, true},
    {"NotANumber", "[vorka]\nsamplerate=fast\n", 0.0, false, true},
    {"Zero", "[vorka]\nsamplerate=0\n", 0.0, false, true},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, StartupRate, ::testing::ValuesIn(kRateCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Startup, SettingsFileValuesReachTheStation) {
    WriteSettings("[vorka]\nsamplerate=8000\ninvertqpsk=TRUE\ncallsign=DL1ABC\nfrequency=1500\n"
                  "narrow=TRUE\nslasho=TRUE\ncapturedevice=file:in.wav\n");
    // Filled only by the hook, so the later comparison also proves that the hook was called.
    std::string devicesSeen;
    hooks_.settingsRead = [&](Station& st, StartupResult& r) {
        // Called once the settings are in, before anything uses the devices.
        devicesSeen = st.settings.CaptureDevice;
        EXPECT_TRUE(r.settingsFileRead);
        EXPECT_EQ(st.plan.SampleRate, 8000.0);
    };
    const StartupResult r = StartStation(station_, options_, hooks_);
    const Settings& s = station_.settings;
    EXPECT_EQ(devicesSeen, "file:in.wav");
    EXPECT_TRUE(s.InvertQpsk);
    EXPECT_EQ(s.Callsign, "DL1ABC");
    EXPECT_TRUE(s.NarrowFilter);
    EXPECT_TRUE(s.SlashedZero);
    EXPECT_EQ(station_.RxFreq(), 1500.0);
    EXPECT_EQ(station_.freq.TxFreq, 1500.0);
    // The parsed file is handed back in the result, so a caller can go on using it without reading
    // the file again.
    EXPECT_EQ(r.ini.Get("vorka", "callsign").value_or(""), "DL1ABC");
    EXPECT_TRUE(told_.empty());
}

// One alphabet file that cannot be used. With reasonFollows set, text is only the start of the
// message; otherwise it must match completely.
struct AlphabetCase {
    const char* name;
    const char* contents; // null: no file
    const char* text;     // the message, or how it starts when a reason follows
    bool reasonFollows;
};

class StartupAlphabet : public Startup, public ::testing::WithParamInterface<AlphabetCase> {};

// The alphabet error comes first, then the rate warning; the station goes on.
TEST_P(StartupAlphabet, ErrorThenTheRateWarning) {
    const AlphabetCase& c = GetParam();
    options_.alphabet = dir_ / "alphabet.txt";
    // A null contents leaves the path without a file, which is the missing-file case;
    // options_.alphabet already points there.
    if (c.contents) std::ofstream(*options_.alphabet, std::ios::binary) << c.contents;
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_FALSE(r.alphabetLoaded);
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_EQ(told_[0].step, StartupStep::Alphabet);
    EXPECT_EQ(told_[0].kind, MessageKind::Error);
    if (c.reasonFollows) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The size
        // check after it makes sure that a reason really follows the prefix.
        EXPECT_EQ(told_[0].text.rfind(c.text, 0), 0u) << told_[0].text;
        EXPECT_GT(told_[0].text.size(), std::string(c.text).size());
    } else {
        EXPECT_EQ(told_[0].text, c.text);
    }
    EXPECT_EQ(told_[1].step, StartupStep::SampleRate);
    // The receive frequency is set after the alphabet step, so 1000 here shows that the error did
    // not end start-up.
    EXPECT_EQ(station_.RxFreq(), 1000.0);
}

const AlphabetCase kAlphabetCases[] = {
    {"Missing", nullptr, "Cannot load ALPHABET.TXT file", false},
    {"HeaderOnly", "alphabet\n", "Cannot load ALPHABET.TXT file", false},
    {"BadLine", "alphabet\n1x1\n", "Cannot load ALPHABET.TXT file\n\nLine 2: ", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartupAlphabet, ::testing::ValuesIn(kAlphabetCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The path leads to no file, yet only the rate warning appears: with loadAlphabet off the file is
// not tried. alphabetLoaded is then false without meaning an error, so callers must not treat it
// as one by itself.
TEST_F(Startup, SendCwNeedsNoAlphabet) {
    options_.alphabet = dir_ / "none.txt";
    options_.loadAlphabet = false;
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_FALSE(r.alphabetLoaded);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].step, StartupStep::SampleRate);
}

// The port the settings name is opened on the device the caller attached.
TEST_F(Startup, PttPortOpensOrIsReported) {
    // Each pass builds its own host, station and port, so the message count and the open flag from
    // the first pass cannot leak into the second.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        RecordingHost host;
        Station station(host);
        FakePtt ptt(opens);
        WriteSettings("[vorka]\nPTTport=COM3\nsamplerate=11025\n");
        // The settings have been read but the port is not yet open at this point, so attaching
        // here is early enough for start-up to use the device. The hook is replaced on every pass
        // because it refers to that pass's ptt.
        hooks_.settingsRead = [&](Station& st, StartupResult&) {
            st.AttachDevices(nullptr, nullptr, &ptt);
        };
        const StartupResult r = StartStation(station, options_, hooks_);
        // "COM3" is turned into port number 3, and the port is asked for whether or not it then
        // opens.
        EXPECT_EQ(ptt.opened, 3);
        EXPECT_EQ(station.sound.PttPortOpen, opens);
        EXPECT_EQ(r.pttPortFailed, !opens);
        // Unlike the alphabet and rate messages, a refused port is reported through the station's
        // host. The text names the port and leaves out the device's own "refused".
        EXPECT_EQ(host.messages, opens ? 0 : 1);
        if (!opens) {
            EXPECT_EQ(host.lastMessage, "Unable to open COM port:  COM3");
        }
        // ptt is declared after station and so destroyed before it; detaching first keeps the
        // station from holding a pointer to a port that is gone.
        station.AttachDevices(nullptr, nullptr, nullptr);
    }
}

// A window closing under a message box ends start-up there.
TEST_F(Startup, StopsAfterTheMessageWhenAsked) {
    options_.alphabet = dir_ / "none.txt";
    bool running = false;
    // Becomes true as soon as one message has been told, which here is the alphabet error. No rate
    // is set either, so without the stop a second message, the rate warning, would follow.
    hooks_.stopped = [this] { return !told_.empty(); };
    hooks_.running = [&](Station&) { running = true; };
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_TRUE(r.stopped);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].step, StartupStep::Alphabet);
    EXPECT_FALSE(running);
    // Zero is the value before start-up sets a frequency; the default of 1000 would mean that
    // later steps had still run.
    EXPECT_EQ(station_.RxFreq(), 0.0); // never set
}

// The tools give their settings: no file is looked for or made.
TEST_F(Startup, GivenSettingsUseNoFile) {
    // A directory is named as well, to show that given settings take precedence: it is neither
    // created nor reported in the result.
    options_.settingsDirectory = dir_ / "not-made";
    StoredSettings given;
    given.SampleRate = 8000.0;
    // The half survives, since given values skip the cutting and rounding applied to file text;
    // from a file, "1234.5" would be cut to "1234".
    given.Frequency = 1234.5;
    given.InvertQpsk = true;
    options_.settings = given;
    // 8000 is a rate that would otherwise open capture, so the empty handle checked at the end is
    // due to this option alone.
    options_.openCapture = false;
    const StartupResult r = StartStation(station_, options_, hooks_);
    EXPECT_TRUE(r.settingsDirectory.empty());
    EXPECT_FALSE(fs::exists(dir_ / "not-made"));
    EXPECT_EQ(station_.plan.SampleRate, 8000.0);
    EXPECT_EQ(station_.RxFreq(), 1234.5);
    EXPECT_EQ(station_.freq.TxFreq, 1234.5);
    EXPECT_TRUE(station_.settings.InvertQpsk);
    EXPECT_TRUE(told_.empty());
    EXPECT_FALSE(station_.sound.CaptureHandle);
}

// The XDG variables and HOME set for one test, and put back after it.
class EnvironmentFor {
  public:
    EnvironmentFor(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The old text is copied before the variable is changed, because the pointer from
            // getenv may no longer be valid after setenv or unsetenv.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    // Restores in the order of saving, so each name should be given once; for a repeated name, the
    // last entry would put back the value set by the first.
    ~EnvironmentFor() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    // An empty optional records that the variable did not exist, so it is removed again rather
    // than left as empty text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Where the settings file and the operator's files go, for each way of
// asking and each environment: the XDG directories (a relative one is
// ignored), HOME's defaults, a vorka.ini beside the program, a directory or
// a file given.
TEST(FilePlaces, FollowTheXdgDirectoriesUnlessAskedOrAnIniStandsBesideTheProgram) {
    const fs::path root = fs::temp_directory_path() / "vorka-file-places";
    fs::remove_all(root);
    const fs::path program = root / "bin";
    const fs::path legacy = root / "legacy-bin";
    fs::create_directories(program);
    fs::create_directories(legacy);
    std::ofstream(legacy / "vorka.ini") << "[vorka]\r\n";
    // These strings must outlive the table below, which keeps only pointers into them.
    const std::string home = (root / "home").string();
    const std::string config = (root / "cfg").string();
    const std::string data = (root / "data").string();
    // One way of asking, with the two paths it must lead to. For the XDG fields null means unset
    // and "" means set but empty; both have to fall back to HOME.
    struct Case {
        const char* name;
        const char* xdgConfig;
        const char* xdgData;
        std::optional<fs::path> file;
        std::optional<fs::path> directory;
        fs::path programDirectory;
        fs::path settings;
        fs::path dataDirectory;
    };
    // The last three cases run from the directory that holds a vorka.ini, which shows the order of
    // precedence. That file beats the XDG directories, and a given directory beats that file; in
    // both cases settings and data share one place. A given file moves only the settings: the data
    // goes to the XDG directory, not beside the program.
    const Case cases[] = {
        {"xdg",
         config.c_str(),
         data.c_str(),
         {},
         {},
         program,
         root / "cfg/vorka/vorka.ini",
         root / "data/vorka"},
        {"home defaults",
         nullptr,
         nullptr,
         {},
         {},
         program,
         root / "home/.config/vorka/vorka.ini",
         root / "home/.local/share/vorka"},
        {"empty xdg",
         "",
         "",
         {},
         {},
         program,
         root / "home/.config/vorka/vorka.ini",
         root / "home/.local/share/vorka"},
        {"relative xdg",
         "cfg",
         "data",
         {},
         {},
         program,
         root / "home/.config/vorka/vorka.ini",
         root / "home/.local/share/vorka"},
        {"ini beside the program",
         config.c_str(),
         data.c_str(),
         {},
         {},
         legacy,
         legacy / "vorka.ini",
         legacy},
        {"directory given",
         config.c_str(),
         data.c_str(),
         {},
         root / "port",
         legacy,
         root / "port/vorka.ini",
         root / "port"},
        {"file given",
         config.c_str(),
         data.c_str(),
         root / "elsewhere/contest.ini",
         {},
         legacy,
         root / "elsewhere/contest.ini",
         root / "data/vorka"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so the real environment is back before the next case
        // sets its own.
        const EnvironmentFor env{
            {"HOME", home.c_str()}, {"XDG_CONFIG_HOME", c.xdgConfig}, {"XDG_DATA_HOME", c.xdgData}};
        const FilePlaces places = ChooseFilePlaces(c.file, c.directory, c.programDirectory);
        EXPECT_EQ(places.settingsFile, c.settings);
        EXPECT_EQ(places.dataDirectory, c.dataDirectory);
    }
    fs::remove_all(root);
}

// Start-up makes the directories it will write to, and reads the settings
// from the config directory, not from beside the program.
TEST(FilePlaces, StartupMakesBothDirectoriesAndReadsTheConfigOne) {
    const fs::path root = fs::temp_directory_path() / "vorka-startup-places";
    fs::remove_all(root);
    const std::string config = (root / "cfg").string();
    const std::string data = (root / "data").string();
    const EnvironmentFor env{{"XDG_CONFIG_HOME", config.c_str()}, {"XDG_DATA_HOME", data.c_str()}};
    fs::create_directories(root / "cfg/vorka");
    std::ofstream(root / "cfg/vorka/vorka.ini", std::ios::binary)
        << "[vorka]\r\nsamplerate=8000\r\n";
    RecordingHost host;
    Station station{host};
    StartupOptions options;
    options.alphabet = fs::path(VORKA_ALPHABET_TXT);
    options.openCapture = false;
    // An ini beside the program takes precedence over the XDG directories, so the expectations
    // below could not hold. ProgramDirectory is where the test binary itself lies, which this test
    // does not control.
    if (fs::exists(ProgramDirectory() / kSettingsFileName))
        GTEST_SKIP() << "a vorka.ini stands beside the test program; it would be used";
    const StartupResult r = StartStation(station, options);
    EXPECT_EQ(r.settingsPath, root / "cfg/vorka/vorka.ini");
    EXPECT_EQ(r.settingsDirectory, root / "cfg/vorka");
    EXPECT_EQ(r.dataDirectory, root / "data/vorka");
    EXPECT_TRUE(r.settingsFileRead);
    EXPECT_EQ(station.plan.SampleRate, 8000.0);
    EXPECT_TRUE(fs::is_directory(root / "data/vorka"));
    // Here the file's parent directories are what must be created: "new/dir" does not exist yet,
    // and a later save to other.ini would fail without it. StartupFilePlaces is called directly,
    // which shows that it makes them without a full start-up.
    options.settingsFile = root / "new/dir/other.ini";
    const FilePlaces places = StartupFilePlaces(options);
    EXPECT_EQ(places.settingsFile, root / "new/dir/other.ini");
    EXPECT_TRUE(fs::is_directory(root / "new/dir"));
    fs::remove_all(root);
}

} // namespace
} // namespace vorka
