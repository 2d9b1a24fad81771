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

#include "app/settings_file.h"
#include "ui/frequency.h"

namespace vorka {
namespace {

IniFile Ini(const std::string& text) {
    IniFile ini;
    ini.Parse(text);
    return ini;
}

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

TEST(SettingsFile, FrequencyCasesAndRounding) {
    struct {
        const char* stored;
        double frequency;
    } cases[] = {{"12000", 1200}, {"abc", 1000}, {"32.5", 32},   {"33.5", 34}, {"999.5", 999},
                 {" 800", 800},   {"1e3", 1000}, {"32", 32},     {"3000", 3000},
                 // Outside what the frequency boxes accept: the default.
                 {"-5", 1000},    {"9999", 1000}, {"-100", 1000}, {"31", 1000}, {"3001", 1000},
                 {"0", 1000},     {"4E88", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadSettings(Ini(std::string("[vorka]\nfrequency=") + c.stored + "\n"), '.')
                      .Frequency,
                  c.frequency)
            << c.stored;
}

TEST(ParseReal, AcceptsOnlyWholeNumbers) {
    struct {
        const char* text;
        char sep;
        bool ok;
        double value;
    } cases[] = {{"11025", '.', true, 11025},  {" -1.5 ", '.', true, -1.5},
                 {"+2e3", '.', true, 2000},    {"1,5", ',', true, 1.5},
                 {"1.5", ',', false, 0},       {".5", '.', true, 0.5},
                 {"5.", '.', true, 5},         {".", '.', true, 0},
                 {"", '.', false, 0},          {"abc", '.', false, 0},
                 {"1.2.3", '.', false, 0},     {"12x", '.', false, 0},
                 {"1e", '.', false, 0},        {"e5", '.', false, 0},
                 {"- 1", '.', false, 0},       {"1E-2", '.', true, 0.01}};
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(ParseReal(c.text, c.sep, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(FormatReal, GeneralFormat) {
    EXPECT_EQ(FormatReal(11025, '.'), "11025");
    EXPECT_EQ(FormatReal(11024.8, '.'), "11024.8");
    EXPECT_EQ(FormatReal(11025.4, ','), "11025,4");
    EXPECT_EQ(FormatReal(0, '.'), "0");
    EXPECT_EQ(FormatReal(8000.123456789, '.'), "8000.1235");
}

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
    settings.CentreFrequency = 4e88;
    WriteSettings(out, settings, 0, '.');
    const std::string written = out.Get("vorka", "frequency").value_or("");
    EXPECT_EQ(written.size(), 89u);
    double back = 0;
    EXPECT_TRUE(ParseReal(written, '.', back));
    EXPECT_EQ(back, 4e88);
    EXPECT_EQ(WholeNumberText(-1e300).size(), 302u);
    EXPECT_EQ(WholeNumberText(1500.5), "1500");
    EXPECT_EQ(WholeNumberText(-0.4), "0");
}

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

TEST(SettingsFile, DeviceKeysRoundTripAndStayOutUntilSet) {
    Settings s;
    ReadDeviceSettings(Ini("[vorka]\ncapturedevice=file:/tmp/demo.wav\ncom2path=/dev/ttyUSB0\n"), s);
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
    EXPECT_FALSE(fresh.Get("vorka", "playbackdevice"));
}

TEST(SettingsFile, SaveIsWholeAndAtomic) {
    const auto dir = std::filesystem::temp_directory_path() / "vorka-ini-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "vorka.ini").string();
    IniFile ini;
    WriteSettings(ini, Settings{}, 11025, '.');
    std::string error;
    ASSERT_TRUE(ini.SaveAtomic(path, error)) << error;
    IniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Text(), ini.Text());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A directory that cannot be written leaves the old file as it was.
    IniFile missing;
    EXPECT_TRUE(missing.Load((dir / "none.ini").string())); // absent reads as empty
    EXPECT_FALSE(ini.SaveAtomic((dir / "no" / "vorka.ini").string(), error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// A directory of its own for each test, removed afterwards.
class SettingsSave : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vorka-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "vorka.ini").string();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // What the window does at exit: its own keys, callsign NEW.
    static bool Save(const std::string& where, std::string& error) {
        Settings s;
        s.Callsign = "NEW";
        return UpdateIniFile(
            where, [&](IniFile& ini) { WriteSettings(ini, s, 11025, '.'); }, error);
    }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }

    std::filesystem::path dir;
    std::string path;
};

// Another program (or a second window) changed the file after start-up: its
// sections, keys, comments and their order stay; only the program's keys change.
TEST_F(SettingsSave, KeepsWhatOthersWroteMeanwhile) {
    Write(path, "; theirs\n[rig]\nmodel=3\n[vorka]\nfrequency=1200\nmacro1=CQ CQ\n"
                "callsign=OLD\n[later]\nadded=yes\n");
    std::string error;
    ASSERT_TRUE(Save(path, error)) << error;
    EXPECT_EQ(Read(path), "; theirs\r\n[rig]\r\nmodel=3\r\n[vorka]\r\nfrequency=1000\r\n"
                          "macro1=CQ CQ\r\ncallsign=NEW\r\nsamplerate=11025\r\nPTTport=NONE\r\n"
                          "invertqpsk=FALSE\r\nnarrow=FALSE\r\n[later]\r\nadded=yes\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"vorka.ini"}); // no temporary file left
    // Saving what the file already holds writes nothing.
    const auto before = std::filesystem::last_write_time(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_TRUE(Save(path, error)) << error;
    struct stat again {};
    ASSERT_EQ(::stat(path.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, st.st_ino);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(SettingsSave, WritesThroughALinkKeepsTheModeLeavesReadOnlyAlone) {
    // Absolute and relative links, one through another: the target is
    // replaced and keeps its permissions; the links stay links.
    std::filesystem::create_directories(dir / "real");
    Write(dir / "real" / "vorka.ini", "[vorka]\ncallsign=OLD\n");
    ::chmod((dir / "real" / "vorka.ini").c_str(), 0640);
    std::filesystem::create_symlink("real/vorka.ini", dir / "hop.ini");
    std::filesystem::create_symlink(dir / "hop.ini", path);
    std::string error;
    ASSERT_TRUE(Save(path, error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "hop.ini"));
    EXPECT_NE(Read(dir / "real" / "vorka.ini").find("callsign=NEW\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real" / "vorka.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), (std::set<std::string>{"hop.ini", "real", "vorka.ini"}));

    // A read-only file is left as it is, and that is said.
    const std::string readOnly = (dir / "ro.ini").string();
    Write(readOnly, "[vorka]\ncallsign=OLD\n");
    ::chmod(readOnly.c_str(), 0444);
    error.clear();
    EXPECT_FALSE(Save(readOnly, error));
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(Read(readOnly), "[vorka]\ncallsign=OLD\n");
    ASSERT_EQ(::stat(readOnly.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // One that already holds what would be saved is no failure.
    Settings same;
    same.Callsign = "NEW";
    IniFile holds;
    WriteSettings(holds, same, 11025, '.');
    ::chmod(readOnly.c_str(), 0644);
    Write(readOnly, holds.Text());
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_TRUE(Save(readOnly, error)) << error;
}

// Every way the settings can fail to reach the disk is a false with a reason;
// what was there stays.
TEST_F(SettingsSave, FailuresAreReportedAndTheOldFileStays) {
    std::string error;
    // A link into a directory that is gone.
    std::filesystem::create_symlink(dir / "gone" / "vorka.ini", path);
    EXPECT_FALSE(Save(path, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // A link to something that is not a file.
    const std::string toDevice = (dir / "dev.ini").string();
    std::filesystem::create_symlink("/dev/null", toDevice);
    error.clear();
    EXPECT_FALSE(Save(toDevice, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // A full disk, as a file size limit of 8 bytes in a child process.
    const std::string full = (dir / "full.ini").string();
    Write(full, "[vorka]\n");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        const bool saved = Save(full, why);
        (void)!::write(pipeFds[1], why.data(), why.size());
        ::_exit(saved ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << why;
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    EXPECT_EQ(Read(full), "[vorka]\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"dev.ini", "full.ini", "vorka.ini"}));
}

} // namespace
} // namespace vorka
