// SPDX-License-Identifier: GPL-3.0-or-later
// vorka: the program. One window, one thread; every terminating signal that
// can be caught un-keys and ends it the same way as closing the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/data_paths.h"
#include "gui/form1.h"
#include "platform/rig_control.h"
#include "platform/shutdown_signals.h"
#include "vorka_version.h"

namespace {

const vorka::Waker* g_waker = nullptr;

void WakeForm() noexcept {
    if (g_waker) g_waker->Wake();
}

// The name titles the message boxes.
void SetUpApplication() {
    QCoreApplication::setApplicationName(QString::fromLatin1(vorka::kApplicationTitle));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(vorka::kVersion));
}

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption portable{QStringLiteral("portable"),
                                QStringLiteral("Keep vorka.ini, the contact log and the receive "
                                               "log beside the program.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays version information.")};
    QCommandLineOption settings{{QStringLiteral("s"), QStringLiteral("settings")},
                                QStringLiteral("Read and save the settings in FILE."),
                                QStringLiteral("FILE")};

    CommandLine() {
        parser.setApplicationDescription(QStringLiteral(
            "Vorka: BPSK and QPSK at 31.25 baud and Send CW on the sound card.\n\n"
            "Settings are kept in $XDG_CONFIG_HOME/vorka/vorka.ini (~/.config/vorka), the\n"
            "contact log in $XDG_DATA_HOME/vorka (~/.local/share/vorka); a vorka.ini that\n"
            "stands beside the program is used in their place. Qt's own options\n"
            "(-platform NAME, -style NAME, ...) are taken as well."));
        // -platform NAME, as Qt's own options are written.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addOption(version);
        parser.addOption(portable);
        parser.addOption(settings);
    }
};

// --help and --version are answered before the window's application is made,
// so they need no display and touch no file.
bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) return false;
        for (const char* name : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(a, name) == 0) return true;
    }
    return false;
}

// Qt's parse error ("Unknown option 'x'.") as the tools word theirs.
QString ParseError(const QCommandLineParser& parser) {
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text + QStringLiteral(" (try --help)");
}

int Fail(const QString& text) {
    std::fprintf(stderr, "vorka: %s\n", text.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        SetUpApplication();
        CommandLine line;
        // Asked for, they are answered even beside Qt's own options, which
        // only the window's application knows.
        const bool parsed = line.parser.parse(QCoreApplication::arguments());
        if (line.parser.isSet(line.version)) {
            std::printf("vorka %s\n", vorka::kVersion);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (line.parser.isSet(QStringLiteral("help-all")) ||
            line.parser.isSet(QStringLiteral("help"))) {
            // Both print and exit; --help-all (Qt's options too) needs a clean parse.
            if (parsed) line.parser.process(core);
            line.parser.showHelp(0);
        }
        if (!parsed) return Fail(ParseError(line.parser));
        // Neither after all (--settings --help names a file "--help").
    }

    QApplication app(argc, argv);
    SetUpApplication();
    // Desktops match the window to vorka.desktop, and so to Vorka's icon;
    // the icon theme has it once Vorka is installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("vorka"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorka")));
    CommandLine line;
    if (!line.parser.parse(QCoreApplication::arguments())) return Fail(ParseError(line.parser));
    if (!line.parser.positionalArguments().isEmpty())
        return Fail(QStringLiteral("unexpected argument '%1' (try --help)")
                        .arg(line.parser.positionalArguments().first()));
    if (line.parser.isSet(line.portable) && line.parser.isSet(line.settings))
        return Fail(QStringLiteral("--portable and --settings do not go together"));

    vorka::FormOptions options;
    if (line.parser.isSet(line.settings)) {
        const QString file = line.parser.value(line.settings);
        if (file.isEmpty()) return Fail(QStringLiteral("--settings needs a file name"));
        options.settingsFile = QFileInfo(file).absoluteFilePath();
    } else if (line.parser.isSet(line.portable)) {
        options.settingsDirectory = QFile::decodeName(vorka::ProgramDirectory().c_str());
    } else if (const char* dir = std::getenv("VORKA_SETTINGS_DIR"); dir && *dir) {
        // vorka.ini and the contact log in a directory of their own, for
        // running a copy with settings of its own (and for the tests).
        options.settingsDirectory = QString::fromLocal8Bit(dir);
    }
    // How the capture keeps pace, every so many seconds on standard error
    // (for benchmarks).
    if (const char* pace = std::getenv("VORKA_CAPTURE_PACE"); pace && *pace)
        options.capturePaceSeconds = std::atof(pace);

    vorka::TForm1 form(std::move(options));
    g_waker = &form.waker();
    vorka::InstallShutdownSignals(&form.StopFlag(), &WakeForm);
    form.show();
    const int status = app.exec();
    // A rig closed with the window un-keys on its own thread: waited for
    // here, where the operator can still be told that it may be on the air.
    std::vector<std::string> notUnkeyed;
    vorka::WaitForRigsToClose(&notUnkeyed);
    for (const std::string& rig : notUnkeyed) {
        const std::string text = "Rig did not un-key: " + rig;
        std::fprintf(stderr, "vorka: %s\n", text.c_str());
        // Ending on a signal there may be nobody at the window.
        if (vorka::ShutdownSignal() == 0)
            QMessageBox::critical(nullptr, QString::fromLatin1(vorka::kApplicationTitle),
                                  QString::fromStdString(text));
    }
    return notUnkeyed.empty() ? status : 1;
}
