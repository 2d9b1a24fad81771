// Start-up and shut-down: the start-up sequence on the first activation, the
// devices made from the settings, and the orderly end (devices stopped,
// settings saved, port closed) on every way out.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "core/station/startup.h"
#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/window_state.h"
#include "platform/device_choice.h"
#include "platform/serial_ptt.h"
#include "platform/settings_store.h"

namespace vorka {

namespace {

bool IsWritableDirectory(const std::filesystem::path& dir) {
    return !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
}

} // namespace

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The start-up sequence runs once the window is up, on its first activation.
    if (!activated_) {
        activated_ = true;
        QMetaObject::invokeMethod(this, &TForm1::FormActivate, Qt::QueuedConnection);
    }
}

void TForm1::FormActivate() {
    if (closing_) return;
    StartupOptions options;
    if (!options_.settingsDirectory.isEmpty())
        options.settingsDirectory =
            std::filesystem::path(QFile::encodeName(options_.settingsDirectory).toStdString());
    options.writable = IsWritableDirectory;
    options.decimalSeparator = decimalSeparator_;
    StartupHooks hooks;
    hooks.settingsRead = [this](Station&, StartupResult& result) {
        settingsDirectory_ = QFile::decodeName(result.settingsDirectory.c_str());
        settingsPath_ = QFile::decodeName(result.settingsPath.c_str());
        ini_ = result.ini;
        rxText_->SetSlashedZero(station_.settings.SlashedZero);
        settingsRead_ = true;
        MakeDevices();
        LoadComforts(ini_);
        windowOpened_ = WindowStateText(*this);
        RestoreWindowState(*this, ini_);
    };
    hooks.tell = [this](const StartupMessage& m) {
        Message(m.kind, QString::fromLatin1(m.text.c_str()));
    };
    hooks.stopped = [this] { return closing_; };
    hooks.running = [this](Station&) {
        phaseScope_.ResetScope();
        SelectMode(ModeBpsk);
        txWindow_->setPlainText(QStringLiteral(" "));
        txWindow_->moveCursor(QTextCursor::End);
        // The idle hook. The event loop arms it each time it is about to wait,
        // whenever characters are waiting.
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TForm1::ArmRxIdle);
        pumpTimer_->start();
        retryTimer_->start();
        started_ = true;
        RestoreStationState();
    };
    StartStation(station_, options, hooks);
}

void TForm1::MakeDevices() {
    const Settings& s = station_.settings;
    const FormDevices& d = options_.devices;
    capture_ =
        d.capture ? d.capture(s.CaptureDevice, waker_) : MakeCaptureDevice(s.CaptureDevice, waker_);
    playback_ = d.playback ? d.playback(s.PlaybackDevice, waker_)
                           : MakePlaybackDevice(s.PlaybackDevice, waker_);
    ptt_ = d.ptt ? d.ptt(s.ComPaths) : std::make_unique<SerialPtt>(s.ComPaths);
    station_.AttachDevices(capture_.get(), playback_.get(), ptt_.get());
}

void TForm1::closeEvent(QCloseEvent* event) {
    closing_ = true;
    if (helpWindow_) helpWindow_->close();
    FormClose();
    FormDestroy();
    event->accept();
}

void TForm1::FormClose() {
    station_.StopDevices();
    pumpTimer_->stop();
    retryTimer_->stop();
    rxIdleTimer_->stop();
}

void TForm1::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Settings are written only when they were read: a window closed before
    // its start-up must not put the defaults over the operator's file.
    // The file is read again: what other programs added meanwhile stays.
    if (settingsRead_) {
        std::string error;
        const bool saved = UpdateIniFile(
            QFile::encodeName(settingsPath_).toStdString(),
            [this](IniFile& ini) {
                WriteSettings(ini, station_.settings, station_.plan.SampleRate, decimalSeparator_);
                WriteDeviceSettings(ini, station_.settings); // only those set or already there
                // The window keys appear once the window differs from how it opened.
                if (ini.Get(kWindowSection, "geometry") || WindowStateText(*this) != windowOpened_)
                    SaveWindowState(*this, ini);
                SaveComforts(ini);
            },
            error);
        if (!saved) {
            const QString text =
                QStringLiteral("Settings not saved: ") + QString::fromLocal8Bit(error.c_str());
            // Ending on a signal there may be nobody at the window.
            if (stop_.load())
                std::fprintf(stderr, "vorka: %s\n", text.toLocal8Bit().constData());
            else
                ShowMessageBox(options_.hooks, this, MessageKind::Error, text);
        }
    }
    if (rxText_->Logging()) rxText_->CloseLog();
    lgFileMenu_->setChecked(false);
    station_.ClosePttPort();
}

void TForm1::StopRequested() {
    if (closing_) return;
    closing_ = true;
    // Every dialog and message box ends first; their loops return once this
    // handler is done, and whoever opened them sees closing_ and stops.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == this) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    close();
    QCoreApplication::quit();
}

} // namespace vorka
