// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, settings, the menus' commands, shut-down (also by a signal while a
// message box is open) and receiving from a recording into the window and log.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "form_fixture.h"
#include "gui/setup_dlg.h"
#include "gui/widgets/rx_text_view.h"
#include "platform/shutdown_signals.h"
#include "tests/gui/private_display.h"

namespace vorka::testing {
namespace {

using Lifecycle = FormTest;

std::string IniText(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

TEST_F(Lifecycle, AFirstStartWarnsAndAnOrderlyExitWritesTheDefaults) {
    Start(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("SAMPLERATE NOT SET; Read HELP then use SETUP Menu"));
    EXPECT_EQ(RxBox()->text(), QStringLiteral("1000"));
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1000"));
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" "));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vorka SB [BPSK]"));
    EXPECT_FALSE(capture->open); // nothing opens without a rate
    EXPECT_TRUE(pttLog.empty()); // PTTport NONE
    Close();
    EXPECT_EQ(ReadIni(), IniText({"[vorka]", "samplerate=0", "PTTport=NONE", "invertqpsk=FALSE",
                                  "narrow=FALSE", "callsign=NoCall", "frequency=1000"}));
}

// Every [rig] value that cannot be used is named, in one message.
TEST_F(Lifecycle, BadRigValuesAreAllNamedInOneMessage) {
    Start("[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=vox\r\nmodel=ic7300\r\n"
          "speed=12345\r\nrigctldport=70000\r\nclickretunes=yes\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 2000));
    QTest::qWait(50); // any further message would be delivered by now
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    for (const char* value :
         {"pttmethod=vox", "model=ic7300", "speed=12345", "rigctldport=70000", "clickretunes=yes"})
        EXPECT_TRUE(messages[0].text.contains(QLatin1String(value))) << value;
}

TEST_F(Lifecycle, StoredValuesAreCutToTheirBuffersAndWrittenBack) {
    const struct {
        const char* stored;
        const char* written;
    } cases[] = {{"samplerate=11024.875", "samplerate=11024.8"},
                 {"frequency=1500.6", "frequency=1500"},
                 {"frequency=12000", "frequency=1200"},
                 {"frequency=abc", "frequency=1000"},
                 {"frequency=9999", "frequency=1000"}, // outside the boxes' range
                 {"frequency=-100", "frequency=1000"},
                 {"callsign=ABCDEFGHIJKLM", "callsign=ABCDEFGHIJ"},
                 {"invertqpsk=true", "invertqpsk=FALSE"},
                 {"narrow=TRUE", "narrow=TRUE"},
                 {"slasho=TRUE", "slasho=TRUE"},
                 {"samplerate=99999", "samplerate=0"}}; // a rate the chain refuses
    for (const auto& c : cases) {
        QTemporaryDir fresh;
        ASSERT_TRUE(fresh.isValid());
        options.settingsDirectory = fresh.path();
        std::swap(dir, fresh); // Start and ReadIni use dir
        Start(IniText({"; kept", "[vorka]", c.stored, "capturedevice=file:/nowhere.wav", "[other]",
                       "x=1"})
                  .c_str());
        Close();
        const std::string ini = ReadIni();
        EXPECT_NE(ini.find(std::string("\r\n") + c.written + "\r\n"), std::string::npos)
            << c.stored << "\n"
            << ini;
        // What it does not write stays as it was.
        EXPECT_EQ(ini.rfind("; kept\r\n[vorka]\r\n", 0), 0u) << ini;
        EXPECT_NE(ini.find("capturedevice=file:/nowhere.wav\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[other]\r\nx=1\r\n"), std::string::npos) << ini;
        std::swap(dir, fresh);
        form.reset();
        messages.clear();
    }
}

TEST_F(Lifecycle, TheStoredFrequencyIsTheCentreNotTheTunedOne) {
    Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1500\r\n");
    EXPECT_EQ(RxBox()->text(), QStringLiteral("1500"));
    EXPECT_EQ(station().freq.TxFreq, 1500);
    EXPECT_TRUE(capture->open);
    FocusOn(RxBox());
    QTest::keyClick(RxBox(), Qt::Key_Up);
    FocusOn(TxWindow());
    EXPECT_EQ(station().RxFreq(), 1501);
    Close();
    EXPECT_NE(ReadIni().find("\r\nfrequency=1500\r\n"), std::string::npos) << ReadIni();
    EXPECT_NE(ReadIni().find("\r\nsamplerate=11025\r\n"), std::string::npos) << ReadIni();
}

TEST_F(Lifecycle, ClosingWhileTransmittingStopsTheDevicesAndUnkeys) {
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\n");
    StartTransmitting();
    EXPECT_EQ(pttLog, (std::vector<std::string>{"open 1", "key"}));
    Close();
    EXPECT_FALSE(playback->open);
    EXPECT_FALSE(capture->open);
    ASSERT_GE(pttLog.size(), 4u);
    EXPECT_EQ(std::count(pttLog.begin(), pttLog.end(), "key"), 1);
    EXPECT_EQ(pttLog[pttLog.size() - 2], "unkey");
    EXPECT_EQ(pttLog.back(), "close");
    EXPECT_NE(ReadIni().find("PTTport=COM1"), std::string::npos);
}

TEST_F(Lifecycle, HelpAboutAndTheLogMenuTellTheOperator) {
    Start();
    Action("About1")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back().kind, MessageKind::Information);
    EXPECT_EQ(messages.back().text,
              QStringLiteral("Vorka: BPSK and QPSK at 31.25 baud and Send CW on the sound card. "
                             "Version ") +
                  QStringLiteral(VORKA_PROJECT_VERSION));

    QAction* log = Action("LgFileMenu");
    chosenFile = dir.filePath(QStringLiteral("no/such/dir/x.log"));
    log->trigger();
    EXPECT_EQ(filePresets.back(), dir.filePath(QStringLiteral("VORKA.LOG")));
    EXPECT_EQ(messages.back().text, QStringLiteral("Unable to open LOG file"));
    EXPECT_FALSE(log->isChecked());
    chosenFile = QString(); // cancelled
    log->trigger();
    EXPECT_FALSE(form->RxText().Logging());
    chosenFile = dir.filePath(QStringLiteral("vorka.log"));
    log->trigger();
    EXPECT_TRUE(log->isChecked());
    EXPECT_TRUE(form->RxText().Logging());
    log->trigger(); // ticked: stops without asking
    EXPECT_FALSE(log->isChecked());
    EXPECT_FALSE(form->RxText().Logging());
    EXPECT_EQ(filePresets.size(), 3u);
}

TEST_F(Lifecycle, HelpShowsTheGuideInAWindowOfItsOwn) {
    Start();
    // The guide lies beside the program in the build; no URL launcher is asked.
    Action("HelpMenu")->trigger();
    auto* help = form->findChild<QTextBrowser*>(QStringLiteral("HelpWindow"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_TRUE(help->source().toLocalFile().endsWith(QStringLiteral("help/index.html")));
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Function keys")));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Vorka operator's guide"));
    help->close();
    Action("HelpMenu")->trigger(); // the same window again
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(form->findChildren<QTextBrowser*>().size(), 1);
    EXPECT_TRUE(messages.empty());
    // Escape and Ctrl+W close it, as they close a viewer; the main window stays.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(key.toString().toStdString());
        Action("HelpMenu")->trigger();
        // (The window counts as active while the main window is, as its
        // parent: the keys must go to it.)
        ASSERT_TRUE(QTest::qWaitFor([help] { return QApplication::activeWindow() == help; }));
        QTest::keySequence(help, key);
        EXPECT_FALSE(help->isVisible());
        EXPECT_TRUE(form->isVisible());
    }

    // Only a guide that cannot be found (or read) is reported.
    Close();
    options.helpFile = dir.filePath(QStringLiteral("no/such/index.html"));
    Start();
    Action("HelpMenu")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back().kind, MessageKind::Error);
    EXPECT_EQ(messages.back().text, QStringLiteral("Unable to load HELP file"));
}

TEST_F(Lifecycle, TheLogIsChosenWithASaveDialogTheFileToSendWithAnOpenOne) {
    realFileDialogs = true;
    Start();
    struct Seen {
        bool shown = false;
        QString title;
        QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
        QFileDialog::FileMode files = QFileDialog::AnyFile;
        QStringList filters;
        bool confirmsOverwrite = true;
    };
    auto look = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            seen = {
                true,          d->windowTitle(), d->acceptMode(),
                d->fileMode(), d->nameFilters(), !d->testOption(QFileDialog::DontConfirmOverwrite)};
            d->reject();
        });
    };
    Seen log, send;
    look(log);
    Action("LgFileMenu")->trigger();
    look(send);
    Action("FileSendMenu")->trigger();
    ASSERT_TRUE(log.shown);
    EXPECT_EQ(log.title, QStringLiteral("Log to File"));
    EXPECT_EQ(log.accept, QFileDialog::AcceptSave);
    EXPECT_FALSE(log.confirmsOverwrite); // the log is appended to
    ASSERT_TRUE(send.shown);
    EXPECT_EQ(send.title, QStringLiteral("Send File"));
    EXPECT_EQ(send.accept, QFileDialog::AcceptOpen);
    EXPECT_EQ(send.files, QFileDialog::ExistingFile);
    // Files without a dot in their names are listed.
    for (const Seen* s : {&log, &send})
        EXPECT_EQ(s->filters, QStringList{QStringLiteral("All files (*)")});
    EXPECT_FALSE(form->RxText().Logging());
    EXPECT_FALSE(station().Transmitting());
}

TEST_F(Lifecycle, SendFileShowsTheFileBoxUntilAbort) {
    Start();
    const QString path = dir.filePath(QStringLiteral("msg.txt"));
    { std::ofstream(path.toStdString()) << "hello"; }
    chosenFile = path;
    Action("FileSendMenu")->trigger();
    EXPECT_EQ(filePresets.back(), QStringLiteral("*.txt"));
    auto* box = Find<QWidget>("FileSendGpBox");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(Find<QLabel>("FileSendLabel")->text(), path);
    EXPECT_FALSE(Action("FileSendMenu")->isEnabled());
    EXPECT_FALSE(Action("SetupMenu")->isEnabled()); // transmitting
    QTest::mouseClick(Find<QPushButton>("FileAbortBtn"), Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(Action("FileSendMenu")->isEnabled());
    EXPECT_TRUE(TxWindow()->hasFocus());

    chosenFile = dir.filePath(QStringLiteral("missing.txt"));
    Action("FileSendMenu")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(messages.back().text, QStringLiteral("Cannot open file ") + chosenFile);
}

TEST_F(Lifecycle, SetupOkAppliesTheRateAndRestartsCapture) {
    Start();
    station().SetFrequency(1234, SideBoth);
    QTimer operatorAtDialog;
    operatorAtDialog.setInterval(10);
    bool answered = false;
    QObject::connect(&operatorAtDialog, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<TSetupDlg*>(QApplication::activeModalWidget());
        if (!dlg || answered) return;
        answered = true;
        EXPECT_FALSE(capture->open); // the card is closed while the dialog is up
        dlg->SrateEdit->setText(QStringLiteral("8000"));
        dlg->CallsignEdit->setText(QStringLiteral("N0SET"));
        dlg->OKBtn->click();
    });
    operatorAtDialog.start();
    Action("SetupMenu")->trigger();
    operatorAtDialog.stop();
    ASSERT_TRUE(answered);
    EXPECT_EQ(station().plan.SampleRate, 8000);
    EXPECT_TRUE(capture->open);
    EXPECT_EQ(capture->openRate, station().plan.nSamplesPerSec);
    EXPECT_EQ(station().RxFreq(), 1000); // both back at the centre frequency
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1000"));
    Close();
    EXPECT_NE(ReadIni().find("\r\nsamplerate=8000\r\n"), std::string::npos) << ReadIni();
    EXPECT_NE(ReadIni().find("\r\ncallsign=N0SET\r\n"), std::string::npos) << ReadIni();
}

// Another program added to the file while the window ran: what it wrote stays.
TEST_F(Lifecycle, ExitKeepsWhatOthersWroteMeanwhile) {
    Start("[vorka]\r\nsamplerate=11025\r\ncallsign=MINE\r\n");
    WriteIni("[vorka]\r\nsamplerate=8000\r\ntheirs=1\r\ncallsign=MINE\r\n[rig]\r\nmodel=2\r\n");
    Close();
    EXPECT_EQ(ReadIni(),
              IniText({"[vorka]", "samplerate=11025", "theirs=1", "callsign=MINE", "PTTport=NONE",
                       "invertqpsk=FALSE", "narrow=FALSE", "frequency=1000", "[rig]", "model=2"}));
    EXPECT_TRUE(messages.empty());
}

// Settings that cannot be saved are said; a read-only file is left as it is.
TEST_F(Lifecycle, SettingsThatCannotBeSavedAreSaid) {
    namespace fs = std::filesystem;
    const fs::path real = fs::path(dir.path().toStdString()) / "real";
    fs::create_directories(real);
    std::ofstream(real / "vorka.ini", std::ios::binary) << "[vorka]\r\nsamplerate=11025\r\n";
    fs::create_symlink(real / "vorka.ini", dir.filePath(QStringLiteral("vorka.ini")).toStdString());
    Start(nullptr);
    EXPECT_TRUE(messages.empty());
    fs::remove_all(real); // the link now leads nowhere that can be written
    Close();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Settings not saved: ")))
        << messages[0].text.toStdString();
    form.reset();
    messages.clear();

    const std::string stored = "[vorka]\r\nsamplerate=11025\r\n";
    fs::remove(dir.filePath(QStringLiteral("vorka.ini")).toStdString());
    Start(stored.c_str());
    ::chmod(dir.filePath(QStringLiteral("vorka.ini")).toLocal8Bit().constData(), 0444);
    Close();
    EXPECT_EQ(ReadIni(), stored);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.indexOf(QStringLiteral("read-only")), -1)
        << messages[0].text.toStdString();
}

// ---- shut-down by a signal ----

const Waker* g_waker = nullptr;
void WakeForm() noexcept {
    if (g_waker) g_waker->Wake();
}

TEST_F(Lifecycle, ASignalWhileAMessageBoxIsOpenEndsTheOrderlyWay) {
    realMessageBoxes = true;
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\ncallsign=SIG1\r\n");
    g_waker = &form->waker();
    InstallShutdownSignals(&form->StopFlag(), &WakeForm);
    StartTransmitting();
    ASSERT_EQ(pttLog.back(), "key");

    // SIGTERM arrives while the About box waits for its OK.
    bool seen = false, wasMessageBox = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !seen) {
            seen = true;
            wasMessageBox = qobject_cast<QMessageBox*>(modal) != nullptr;
            std::raise(SIGTERM);
        }
    });
    poll.start();
    Action("About1")->trigger(); // returns once the box has been closed
    poll.stop();
    g_waker = nullptr;
    static std::atomic<bool> spare{false}; // the form's flag goes with it
    InstallShutdownSignals(&spare, nullptr);

    ASSERT_TRUE(wasMessageBox);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(playback->open);
    EXPECT_EQ(pttLog.back(), "close");
    EXPECT_EQ(pttLog[pttLog.size() - 2], "unkey");
    EXPECT_NE(ReadIni().find("\r\ncallsign=SIG1\r\n"), std::string::npos) << ReadIni();
}

// Whether process pid holds path open within 30 s (start-up is slow under
// the sanitizers).
bool HasOpened(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    auto holds = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code ec2;
            if (std::filesystem::read_symlink(e.path(), ec2) == path) return true;
        }
        return false;
    };
    for (int i = 0; i < 3000; ++i) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The program itself, offscreen in a child process, stopped with SIGTERM
// once its start-up has opened the recording it captures from.
TEST(Program, EndsCleanlyOnSigterm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string settings = dir.filePath(QStringLiteral("vorka.ini")).toStdString();
    const std::string recording = std::filesystem::absolute(VORKA_DEMO_WAV).string();
    {
        std::ofstream(settings, std::ios::binary)
            << "[vorka]\r\nsamplerate=11025\r\ncallsign=TERM1\r\ncapturedevice=file:" << recording
            << "\r\n";
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VORKA_SETTINGS_DIR", dir.path().toLocal8Bit().constData(), 1);
        ::execl(VORKA_PROGRAM, VORKA_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_TRUE(HasOpened(pid, recording)) << "the program never opened " << recording;
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(settings, std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("\r\nsamplerate=11025\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\ncallsign=TERM1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nfrequency=1000\r\n"), std::string::npos) << ini;
}

// Ending on a signal with a disk that takes nothing (a file size limit of 16
// bytes): one line on standard error says the settings were not saved.
TEST(Program, SaysOnStderrWhenSettingsCannotBeSavedOnSigterm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string settings = dir.filePath(QStringLiteral("vorka.ini")).toStdString();
    const std::string recording = std::filesystem::absolute(VORKA_DEMO_WAV).string();
    const std::string stored =
        "[vorka]\r\nsamplerate=11025\r\ncapturedevice=file:" + recording + "\r\n";
    std::ofstream(settings, std::ios::binary) << stored;
    int errPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VORKA_SETTINGS_DIR", dir.path().toLocal8Bit().constData(), 1);
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        std::signal(SIGXFSZ, SIG_IGN); // kept across exec: a write past the limit fails
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::execl(VORKA_PROGRAM, VORKA_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(errPipe[1]);
    EXPECT_TRUE(HasOpened(pid, recording)) << "the program never opened " << recording;
    ::kill(pid, SIGTERM);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(err.find("vorka: Settings not saved: cannot write "), std::string::npos) << err;
    std::ifstream in(settings, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              stored);
}

// ---- receiving from a recording ----

TEST_F(Lifecycle, ARecordingDecodesIntoTheWindowAndTheLog) {
    const QString recording = dir.filePath(QStringLiteral("rec.wav"));
    const char* text = "CQ de VORKA 0123";
    ASSERT_EQ(QProcess::execute(QStringLiteral(VORKA_TESTGEN),
                                {QStringLiteral("--rate"), QStringLiteral("11025"),
                                 QStringLiteral("--freq"), QStringLiteral("1000"),
                                 QStringLiteral("--preamble"), QStringLiteral("32"),
                                 QStringLiteral("--postamble"), QStringLiteral("32"),
                                 QStringLiteral("-o"), recording, QString::fromLatin1(text)}),
              0);
    realCapture = true;
    const std::string ini = "[vorka]\r\nsamplerate=11025\r\nslasho=TRUE\r\ncapturedevice=file:" +
                            recording.toStdString() + "\r\n";
    Start(ini.c_str());
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    chosenFile = dir.filePath(QStringLiteral("rx.log"));
    Action("LgFileMenu")->trigger();
    ASSERT_TRUE(form->RxText().Logging());

    auto logged = [&] {
        QFile f(chosenFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    };
    // The recording plays in real time: about 6 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged().find(text) != std::string::npos; }, 60000))
        << logged();
    // On screen the zero is slashed; the log has the plain digit.
    std::string shown;
    for (const std::string& line : form->RxText().Lines())
        shown += line;
    std::string slashed = text;
    slashed.back() = '3';
    slashed[slashed.find('0')] = static_cast<char>(0xD8);
    EXPECT_NE(shown.find(slashed), std::string::npos) << shown;
    Close();
    EXPECT_FALSE(form->RxText().Logging());
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

using Keying = FormTest;

// The watchdog ends a transmission whose playback went silent: the box comes
// only once the transmitter is un-keyed and playback closed (the fixture
// checks the PTT lines at every box).
TEST_F(Keying, AStalledPlaybackIsUnkeyedBeforeTheBox) {
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\n");
    bool checked = false;
    whileShown = [&] {
        checked = true;
        EXPECT_FALSE(playback->open);
        EXPECT_FALSE(station().Transmitting());
        EXPECT_EQ(pttLog.back(), "unkey");
    };
    StartTransmitting(); // the held playback never returns a block
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000));
    EXPECT_TRUE(checked);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("SOUNDCARD: playback stopped: no block came back for 2 s"));
    EXPECT_FALSE(messages[0].keyed);
}

// The keying failure's box is up while playback fails: no stale second
// transmission starts, the FIFO is empty and the transmitter un-keyed.
TEST_F(Keying, APlaybackFailureWhileTheKeyingBoxIsUpStartsNothingMore) {
    failKeying = true;
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\n");
    whileShown = [&] {
        whileShown = nullptr;
        playback->failure = "device unplugged";
        QTest::qWait(400); // the operator reads; the pump runs meanwhile
    };
    FocusOn(TxWindow());
    QTest::keyClick(TxWindow(), Qt::Key_A);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to key COM port:  COM1"));
    EXPECT_EQ(messages[1].text, QStringLiteral("SOUNDCARD: device unplugged"));
    EXPECT_EQ(playback->opens, 1);
    EXPECT_FALSE(station().Transmitting());
    EXPECT_TRUE(station().txq.FifoEmpty());
    EXPECT_EQ(std::count(pttLog.begin(), pttLog.end(), "key"), 1);
    EXPECT_EQ(pttLog.back(), "unkey");
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

TEST_F(Lifecycle, ADirectoryChosenAsTheSendFileNeverKeys) {
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\n");
    chosenFile = dir.path();
    Action("FileSendMenu")->trigger();
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Cannot open file ") + dir.path());
    EXPECT_EQ(playback->opens, 0);
    EXPECT_EQ(std::count(pttLog.begin(), pttLog.end(), "key"), 0);
    EXPECT_FALSE(Find<QWidget>("FileSendGpBox")->isVisible());
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// The tone on the air is the one the boxes show: a stored frequency outside
// their range gives the default, on both sides and on the air.
TEST_F(Lifecycle, AStoredFrequencyOutsideTheBoxesRangeGivesTheDefault) {
    Start("[vorka]\r\nsamplerate=11025\r\nfrequency=9999\r\n");
    EXPECT_EQ(RxBox()->text(), QStringLiteral("1000"));
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1000"));
    Press(Qt::Key_F8); // Tune
    ASSERT_TRUE(station().Transmitting());
    EXPECT_EQ(station().freq.TxFreq, 1000);
    EXPECT_EQ(station().freq.TxNcoInc, 5944); // 1000 Hz at 11025 samples a second
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// A box raised from the device pump is shown once the pump has returned: the
// devices keep being served while it waits for OK (here capture, reopened
// after the failed transmission).
TEST_F(Keying, TheDevicesAreServedWhileABoxFromThePumpIsUp) {
    Start();
    int pumpedWhileUp = -1;
    whileShown = [&] {
        whileShown = nullptr;
        const int before = capture->pumps;
        QTest::qWait(500); // the operator reads
        pumpedWhileUp = capture->pumps - before;
    };
    StartTransmitting();
    playback->failure = "device unplugged";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pumpedWhileUp >= 0; }, 5000));
    EXPECT_EQ(messages[0].text, QStringLiteral("SOUNDCARD: device unplugged"));
    EXPECT_TRUE(capture->open);
    EXPECT_GE(pumpedWhileUp, 2); // the 100 ms pump went on
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// The exit hook (also run by Qt's own exit on a broken display) un-keys,
// stops playback and saves the settings of the live window.
TEST_F(Lifecycle, TheExitHookUnkeysStopsPlaybackAndSaves) {
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\ncallsign=EXIT1\r\n");
    StartTransmitting();
    ASSERT_EQ(pttLog.back(), "key");
    EndOnExit();
    EXPECT_FALSE(playback->open);
    EXPECT_FALSE(station().Transmitting());
    EXPECT_EQ(pttLog[pttLog.size() - 2], "unkey");
    EXPECT_EQ(pttLog.back(), "close");
    EXPECT_NE(ReadIni().find("\r\ncallsign=EXIT1\r\n"), std::string::npos) << ReadIni();
    form.reset();
    EndOnExit(); // no window: nothing to do
    EXPECT_EQ(pttLog.back(), "close");
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// The program on a private X server (Xvfb), transmitting Tune into a WAV
// file; then the window is destroyed from outside, or the X server goes
// away. Either way the program ends with the transmission stopped (the WAV
// finished: its data size written) and the settings saved.
class DisplayGone : public ::testing::TestWithParam<bool> {};

TEST_P(DisplayGone, TheProgramStopsTransmittingAndSaves) {
    const bool killServer = GetParam();
    if (!HaveXvfbAndXdotool()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const std::string wav = d + "/tx.wav";
    {
        std::ofstream(d + "/vorka.ini", std::ios::binary)
            << "[vorka]\r\nsamplerate=11025\r\ncallsign=GONE1\r\nplaybackdevice=file:" << wav
            << "\r\n";
    }
    const PrivateDisplay privateDisplay = StartPrivateDisplay();
    ASSERT_FALSE(privateDisplay.name.empty()) << "Xvfb gave no display number";
    const pid_t server = privateDisplay.server;
    const std::string& display = privateDisplay.name;

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("VORKA_SETTINGS_DIR", d.c_str(), 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // it may end inside the event loop
        ::execl(VORKA_PROGRAM, VORKA_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string x = "DISPLAY=" + display + " xdotool ";
    const std::string window = FindProgramWindow(display, 60);
    EXPECT_FALSE(window.empty()) << "no window on " << display;
    ShellOutput(x + "key --window " + window + " F8"); // Tune
    bool transmitting = false;
    for (int i = 0; i < 1000 && !transmitting; ++i) {
        std::error_code ec;
        transmitting = std::filesystem::file_size(wav, ec) > 20000 && !ec;
        if (!transmitting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(transmitting);
    if (killServer)
        ::kill(server, SIGTERM);
    else
        ShellOutput(x + "windowclose " + window);

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 3000 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ASSERT_EQ(ended, pid) << "the program went on running";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (!killServer) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    std::ifstream in(wav, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 44u);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, data.data() + 40, 4);
    EXPECT_EQ(dataBytes, data.size() - 44); // playback closed: the header finished
    std::ifstream iniIn(d + "/vorka.ini", std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(iniIn)),
                          std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("\r\nfrequency=1000\r\n"), std::string::npos) << ini;
}

INSTANTIATE_TEST_SUITE_P(Ways, DisplayGone, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "XServerDies" : "WindowDestroyed"; });

} // namespace
} // namespace vorka::testing
