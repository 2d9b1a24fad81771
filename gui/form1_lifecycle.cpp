// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down: the start-up sequence on the first activation, the
// devices made from the settings, and the orderly end (devices stopped,
// settings saved, port closed) on every way out.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/files/rig_settings.h"
#include "core/station/startup.h"
#include "gui/band/band_docks.h"
#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/window_state.h"
#include "platform/device_choice.h"
#include "platform/rig_make.h"
#include "platform/serial_ptt.h"
#include "platform/settings_store.h"

namespace vorka {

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
    if (!options_.settingsFile.isEmpty())
        options.settingsFile =
            std::filesystem::path(QFile::encodeName(options_.settingsFile).toStdString());
    if (!options_.settingsDirectory.isEmpty())
        options.settingsDirectory =
            std::filesystem::path(QFile::encodeName(options_.settingsDirectory).toStdString());
    options.decimalSeparator = decimalSeparator_;
    StartupHooks hooks;
    hooks.settingsRead = [this](Station&, StartupResult& result) {
        settingsDirectory_ = QFile::decodeName(result.settingsDirectory.c_str());
        settingsPath_ = QFile::decodeName(result.settingsPath.c_str());
        dataDirectory_ = QFile::decodeName(result.dataDirectory.c_str());
        ini_ = result.ini;
        rxText_->SetSlashedZero(station_.settings.SlashedZero);
        bandDocks_->LoadSettings(ini_);
        settingsRead_ = true;
        if (const std::string problems =
                RigSettingsProblemsText(ReadRigSettings(ini_, rigSettings_));
            !problems.empty())
            station_.Tell(MessageKind::Warning, problems);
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
    // The keying [rig] asks for; the serial RTS/DTR line unless it says otherwise.
    const PttChoice choice = PttChoiceOf(rigSettings_, s.PttPortName);
    rig_.reset();
    if (choice.method == PttMethod::Cat || choice.method == PttMethod::Rigctld)
        rig_ = d.rig ? d.rig(choice) : MakeRig(choice);
    station_.pttRigName.clear();
    if (rig_) {
        // Told on one of the rig's threads; looked at on the GUI thread.
        rig_->SetListener(
            [this] { QMetaObject::invokeMethod(this, &TForm1::RigChanged, Qt::QueuedConnection); });
        rigFaults_ = 0;
        rigRetunes_ = 0;
        rigUnkeyFailures_ = 0;
        station_.pttRigName = rig_->Name();
        station_.rigStartsInBackground = true; // the window never waits on the rig
        ptt_.reset();
        station_.AttachDevices(capture_.get(), playback_.get(), rig_.get());
        // Below the form, taking its room from it: the window never grows by
        // itself, however long a fault the line tells (cut to the bar, whole
        // in its tooltip).
        if (!dialLabel_) {
            dialLabel_ = new QLabel(this);
            dialLabel_->setObjectName("RigDialLabel");
            dialLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            statusBar()->addPermanentWidget(dialLabel_, 1);
        }
        statusBar()->show();
        ShowDial();
        return;
    }
    if (dialLabel_) statusBar()->hide();
    bandDocks_->SetDial(std::nullopt);
    ptt_ = d.ptt ? d.ptt(s.ComPaths) : std::make_unique<SerialPtt>(s.ComPaths);
    station_.AttachDevices(capture_.get(), playback_.get(), ptt_.get());
}

void TForm1::RigChanged() {
    if (!rig_ || destroyed_) return;
    const RigStatus status = rig_->Status();
    // While receiving a fault is only shown in the status bar: the rig's
    // thread keeps trying to reconnect, and each try would be another box.
    if (status.faults != rigFaults_) {
        rigFaults_ = status.faults;
        if (!closing_) station_.PttLineFailed(status.fault);
    }
    // The rig may still be on the air: said each time, whatever else goes on.
    if (status.unkeyFailures != rigUnkeyFailures_) {
        rigUnkeyFailures_ = status.unkeyFailures;
        if (!status.unkeyError.empty() && !closing_)
            station_.Tell(MessageKind::Error, "Rig did not un-key: " + status.unkeyError);
    }
    if (status.retunes != rigRetunes_) {
        rigRetunes_ = status.retunes;
        if (!status.retuneError.empty() && !closing_)
            station_.Tell(MessageKind::Warning, "Rig not retuned to " + status.retuneError);
    }
    ShowDial();
}

bool TForm1::ClickRetunesRig(double audioHz) {
    if (!rigSettings_.clickRetunes || !rig_) return false;
    const RigStatus status = rig_->Status();
    const std::optional<double> rf =
        status.connected && status.dial ? RfFrequency(*status.dial, audioHz) : std::nullopt;
    if (!rf) return false;
    // On the air the rig stays where it is, and so does the receive tone.
    if (station_.Transmitting() || station_.PttKeyed() || status.keyRequested || status.keyed) {
        Beep();
        return true;
    }
    // The signal's radio frequency heard at the receive tone.
    const double rx = station_.RxFreq();
    const double dial = status.dial->sideband == Sideband::Usb ? *rf - rx : *rf + rx;
    return rig_->SetDialFrequency(std::round(dial));
}

void TForm1::ShowDial() {
    if (!dialLabel_ || !rig_) return;
    const RigStatus status = rig_->Status();
    bandDocks_->SetDial(status.connected ? status.dial : std::nullopt);
    std::string text;
    // Kept in view until the rig confirms an un-key.
    const bool unkeyFailed = !status.unkeyError.empty();
    dialLabel_->setStyleSheet(unkeyFailed ? QStringLiteral("QLabel { color: white; background: "
                                                           "red; font-weight: bold; }")
                                          : QString());
    if (unkeyFailed)
        text = "Rig did not un-key: " + status.unkeyError;
    else if (status.connected && status.dial)
        text = DialText(*status.dial, station_.RxFreq());
    else if (!status.fault.empty() && !status.connected)
        text = status.fault;
    else
        text = rig_->Name() + (status.connected ? ": reading the dial" : ": connecting");
    dialLabel_->setText(QString::fromStdString(text));
    dialLabel_->setToolTip(dialLabel_->text());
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
                if (bandDocks_) bandDocks_->SaveSettings(ini);
                // The window keys appear once the window differs from how it opened.
                if (ini.Get(kWindowSection, "geometry") || WindowStateText(*this) != windowOpened_)
                    SaveWindowState(*this, ini);
                SaveComforts(ini);
                // Only what Setup changed: another program's [rig] keys stay.
                if (rigSettingsChanged_) WriteRigSettings(ini, rigSettings_);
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
