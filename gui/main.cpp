// vorka: the program. One window, one thread; SIGINT, SIGTERM and SIGHUP
// end it the same way as closing the window.
#include <QApplication>

#include <atomic>
#include <cstdlib>

#include "gui/form1.h"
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
    return status;
}
