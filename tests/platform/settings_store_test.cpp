// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "platform/settings_store.h"

namespace vorka {
namespace {

TEST(SettingsFile, SaveIsWholeAndAtomic) {
    const auto dir = std::filesystem::temp_directory_path() / "vorka-ini-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "vorka.ini").string();
    IniFile ini;
    WriteSettings(ini, Settings{}, 11025, '.');
    std::string error;
    ASSERT_TRUE(SaveIniAtomic(ini, path, error)) << error;
    IniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Text(), ini.Text());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A directory that cannot be written leaves the old file as it was.
    IniFile missing;
    EXPECT_TRUE(missing.Load((dir / "none.ini").string())); // absent reads as empty
    EXPECT_FALSE(SaveIniAtomic(ini, (dir / "no" / "vorka.ini").string(), error));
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
