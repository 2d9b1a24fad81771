// vorka: the program. One window, one thread; every terminating signal that
// can be caught un-keys and ends it the same way as closing the window.
#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/form1.h"
#include "platform/rig_control.h"
#include "platform/shutdown_signals.h"

namespace {

const vorka::Waker* g_waker = nullptr;

void WakeForm() noexcept {
    if (g_waker) g_waker->Wake();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(vorka::kApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.07"));

    vorka::FormOptions options;
    // Where vorka.ini is kept, instead of beside the program; for running a
    // copy with settings of its own (and for the tests).
    if (const char* dir = std::getenv("VORKA_SETTINGS_DIR"); dir && *dir)
        options.settingsDirectory = QString::fromLocal8Bit(dir);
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
