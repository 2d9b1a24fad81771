// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line and where it keeps its files, run as a user
// runs it: a child process with a home, XDG directories and, for the set-ups
// kept beside the program, a copy of the program of its own.
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/comforts/contact_log.h"
#include "tests/gui/form_fixture.h"

namespace fs = std::filesystem;

namespace vorka::testing {
namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the process holds path open, waited for up to 30 s.
bool HoldsOpen(pid_t pid, const fs::path& path) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 3000; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            std::error_code ec2;
            if (fs::read_symlink(e.path(), ec2) == path) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with args and only the environment given (PATH kept), its
// output caught in files under dir.
Outcome RunWith(const fs::path& dir, const fs::path& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
    const fs::path out = dir / "out.txt";
    const fs::path err = dir / "err.txt";
    std::string command = "env -i PATH=/usr/bin:/bin";
    for (const std::string& e : env)
        command += " '" + e + "'";
    command += " '" + program.string() + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = Read(out);
    r.err = Read(err);
    return r;
}

class ProgramPlaces : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vorka-places-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::vector<std::string> Env() const {
        return {"HOME=" + (root_ / "home").string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string()};
    }
    std::vector<std::string> XdgEnv() const {
        std::vector<std::string> env = Env();
        env.push_back("XDG_CONFIG_HOME=" + (root_ / "cfg").string());
        env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
        return env;
    }

    // The program in a directory of its own, beside the alphabet.
    fs::path CopyOfProgram() const {
        const fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        std::error_code ec;
        fs::create_hard_link(VORKA_PROGRAM, bin / "vorka", ec);
        if (ec) fs::copy_file(VORKA_PROGRAM, bin / "vorka");
        fs::copy_file(VORKA_ALPHABET_TXT, bin / "alphabet.txt");
        return bin / "vorka";
    }

    // Settings that capture from the demo recording, so the run needs no card.
    static std::string DemoSettings() {
        return "[vorka]\r\nsamplerate=11025\r\ncapturedevice=file:" +
               fs::absolute(VORKA_DEMO_WAV).string() + "\r\n";
    }
    static void WriteSettings(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << DemoSettings();
    }

    // Starts the program offscreen, waits until it captures, stops it with
    // SIGTERM; its exit status.
    int RunUntilCapturing(const fs::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) const {
        std::vector<std::string> argStore{program.string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore = env;
        envStore.push_back("QT_QPA_PLATFORM=offscreen");
        envStore.push_back("PATH=/usr/bin:/bin");
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            envStore.push_back(std::string("ASAN_OPTIONS=") + asan);
        if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
            envStore.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
        std::vector<char*> argv, envp;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0) return -1;
        const bool capturing = HoldsOpen(pid, fs::absolute(VORKA_DEMO_WAV));
        EXPECT_TRUE(capturing) << "the program never opened the demo recording";
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void ExpectSavedAt(const fs::path& ini) {
        const std::string text = Read(ini);
        EXPECT_NE(text.find("\r\nsamplerate=11025\r\n"), std::string::npos) << ini << ": " << text;
        EXPECT_NE(text.find("\r\nfrequency=1000\r\n"), std::string::npos) << ini << ": " << text;
    }

    fs::path root_;
};

// --help and --version answer without a display and leave no file behind;
// what the program does not know is one line and exit status 2.
TEST_F(ProgramPlaces, HelpAndVersionNeedNoDisplayAndWriteNothing) {
    // Also beside Qt's own options, which need the window's application.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-platform", "xcb", "--help"}}) {
        const Outcome help = RunWith(root_, VORKA_PROGRAM, args, Env());
        EXPECT_EQ(help.status, 0) << args.back() << help.err;
        for (const char* option : {"--help", "--version", "--portable", "--settings <FILE>"})
            EXPECT_NE(help.out.find(option), std::string::npos) << option << " in " << help.out;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-platform", "xcb", "-v"}}) {
        const Outcome version = RunWith(root_, VORKA_PROGRAM, args, Env());
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, std::string("vorka ") + VORKA_PROJECT_VERSION + "\n");
    }
    EXPECT_TRUE(fs::is_empty(root_ / "home"));

    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    const Bad bad[] = {{{"--bogus"}, "vorka: Unknown option 'bogus' (try --help)\n"},
                       {{"extra"}, "vorka: unexpected argument 'extra' (try --help)\n"},
                       {{"--portable", "--settings", "x.ini"},
                        "vorka: --portable and --settings do not go together\n"}};
    for (const Bad& b : bad) {
        std::vector<std::string> env = Env();
        env.push_back("QT_QPA_PLATFORM=offscreen");
        const Outcome r = RunWith(root_, VORKA_PROGRAM, b.args, env);
        EXPECT_EQ(r.status, 2) << b.says;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(root_ / "home/.config/vorka/vorka.ini"));
}

// With the XDG variables set, the settings are read from and saved in
// $XDG_CONFIG_HOME/vorka and the data directory is made; --settings FILE
// uses that file instead.
TEST_F(ProgramPlaces, SettingsInTheXdgConfigDirectoryOrTheFileGiven) {
    if (fs::exists(fs::path(VORKA_PROGRAM).parent_path() / "vorka.ini"))
        GTEST_SKIP() << "a vorka.ini stands beside the program under test; it would be used";
    const fs::path ini = root_ / "cfg/vorka/vorka.ini";
    WriteSettings(ini);
    EXPECT_EQ(RunUntilCapturing(VORKA_PROGRAM, {}, XdgEnv()), 0);
    ExpectSavedAt(ini);
    EXPECT_TRUE(fs::is_directory(root_ / "data/vorka"));

    const fs::path given = root_ / "contest/field-day.ini";
    WriteSettings(given);
    EXPECT_EQ(RunUntilCapturing(VORKA_PROGRAM, {"--settings", given.string()}, Env()), 0);
    ExpectSavedAt(given);
    EXPECT_TRUE(fs::is_directory(root_ / "home/.local/share/vorka"));
    EXPECT_FALSE(fs::exists(root_ / "home/.config/vorka/vorka.ini"));
}

// A vorka.ini beside the program is used (older set-ups, the build tree's
// demo), and the XDG places are left alone.
TEST_F(ProgramPlaces, BesideTheProgramWhenAnIniStandsThere) {
    const fs::path program = CopyOfProgram();
    const fs::path beside = program.parent_path() / "vorka.ini";
    WriteSettings(beside);
    EXPECT_EQ(RunUntilCapturing(program, {}, XdgEnv()), 0);
    ExpectSavedAt(beside);
    EXPECT_FALSE(fs::exists(root_ / "cfg/vorka"));
    EXPECT_FALSE(fs::exists(root_ / "data/vorka"));
}

// --portable keeps the settings beside the program even where there are
// none yet, and leaves the config directory's settings unread. With no rate
// set the program waits with its warning up, so it is stopped after a pause;
// a pause that ends before start-up read the settings leaves no file, and a
// longer one is tried.
TEST_F(ProgramPlaces, PortableKeepsTheSettingsBesideTheProgram) {
    const fs::path program = CopyOfProgram();
    const fs::path beside = program.parent_path() / "vorka.ini";
    WriteSettings(root_ / "cfg/vorka/vorka.ini");
    const std::string xdgSettings = Read(root_ / "cfg/vorka/vorka.ini");
    for (const int seconds : {2, 5, 15}) {
        if (fs::exists(beside)) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> envStore = XdgEnv();
            envStore.push_back("QT_QPA_PLATFORM=offscreen");
            for (const std::string& e : envStore)
                ::putenv(::strdup(e.c_str()));
            ::execl(program.c_str(), program.c_str(), "--portable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(fs::exists(beside)) << "no settings beside the program after --portable";
    const std::string saved = Read(beside);
    EXPECT_NE(saved.find("\r\nsamplerate=0\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("capturedevice=file:"), std::string::npos) << saved;
    EXPECT_EQ(Read(root_ / "cfg/vorka/vorka.ini"), xdgSettings);
    EXPECT_FALSE(fs::exists(root_ / "data/vorka"));
}

// With a settings file given, the contact log and the receive log are offered
// in the data directory; a contact log an older set-up kept beside the
// settings goes on being used while the data directory has none.
class WindowPlaces : public FormTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        const char* old = std::getenv("XDG_DATA_HOME");
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        form.reset();
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    QTemporaryDir data;
    std::optional<std::string> saved;
};

TEST_F(WindowPlaces, LogsGoToTheDataDirectoryUnlessAnOlderLogStandsBesideTheSettings) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an older vorka.adi beside the settings" : "a fresh set-up");
        form.reset();
        const QString settings = dir.filePath(QStringLiteral("station.ini"));
        if (older) std::ofstream(dir.filePath(QStringLiteral("vorka.adi")).toStdString());
        options.settingsFile = settings;
        Start(nullptr);
        EXPECT_EQ(form->SettingsPath(), settings);
        const QString place = data.filePath(QStringLiteral("vorka"));
        EXPECT_TRUE(QFileInfo(place).isDir());
        EXPECT_EQ(form->ContactLog().Path(), older ? dir.filePath(QStringLiteral("vorka.adi"))
                                                   : place + QStringLiteral("/vorka.adi"));
        chosenFile.clear();
        Action("LgFileMenu")->trigger();
        ASSERT_FALSE(filePresets.empty());
        EXPECT_EQ(filePresets.back(), place + QStringLiteral("/VORKA.LOG"));
    }
}

} // namespace
} // namespace vorka::testing
