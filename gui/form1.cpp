// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/form1.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <clocale>
#include <cstdlib>

#include "gui/band/band_docks.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/window_state.h"
#include "platform/portaudio_devices.h"
#include "platform/rig_control.h"
#include "platform/serial_ptt.h"

namespace vorka {

namespace {

// The user's decimal separator. The C library is then put back to the "C"
// numbers (QApplication took the user's locale), because the settings
// reader and writer convert through strtod and printf in the "C" form and
// put the user's separator in themselves.
char LocaleDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const std::lconv* lc = std::localeconv();
    const char sep = lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
    std::setlocale(LC_NUMERIC, "C");
    return sep;
}

QFont FormFont() {
    // "System", bold, black, as the receive text; the controls take it too.
    QFont f(QStringLiteral("System"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPixelSize(12);
    return f;
}

// The sound devices the setup dialog offers: PortAudio's, none when it
// cannot start.
std::vector<SoundDeviceInfo> SoundDevices() {
    std::vector<SoundDeviceInfo> devices;
    std::string error;
    if (!ListSoundDevices(devices, error)) devices.clear();
    return devices;
}

// The window whose devices the exit hook stops; null when there is none.
TForm1* g_liveForm = nullptr;

void ExitHook() {
    EmergencyUnkey();
    EndOnExit();
    // A rig closed with the window un-keys on its own thread: the process
    // ends once it has, or once the rig has had its time to answer.
    WaitForRigsToClose();
}

} // namespace

void EndOnExit() {
    TForm1* form = g_liveForm;
    if (!form) return;
    form->closing_ = true;
    form->FormClose();
    form->FormDestroy();
}

TForm1::TForm1(FormOptions options)
    : options_(std::move(options)), station_(*this),
      playbackQueue_(std::make_unique<PlaybackQueue>()) {
    decimalSeparator_ = LocaleDecimalSeparator();
    setFont(FormFont());
    setWindowTitle(QStringLiteral(" Vorka SB [BPSK]"));
    BuildControls();
    BuildMenus();
    FormCreate();
    // The band views, docked around the form and hidden until View shows them.
    bandDocks_ = new bandview::BandDocks(*this, station_);
    RegisterDock(*this, *viewMenu_, *bandDocks_->WaterfallDock());
    RegisterDock(*this, *viewMenu_, *bandDocks_->BrowserDock());
    BuildComforts();
    if (options_.capturePaceSeconds > 0.0) capturePace_.emplace(options_.capturePaceSeconds);
    // The setup dialog, created hidden after the window and kept to the end.
    setupDlg_ = new TSetupDlg(this, decimalSeparator_);
    if (options_.devices.list)
        setupDlg_->SetDeviceLister(options_.devices.list);
    else
        setupDlg_->SetDeviceLister(&SoundDevices);
    setupDlg_->SetDeviceApplier([this](const Settings&) { MakeDevices(); });
    setupDlg_->SetRigApplier([this](const RigSettings& rig) {
        // Whether a click retunes the rig changes nothing of how it is reached.
        RigSettings keying = rig;
        keying.clickRetunes = rigSettings_.clickRetunes;
        const bool remake = keying != rigSettings_;
        rigSettings_ = rig;
        rigSettingsChanged_ = true;
        if (remake) MakeDevices();
    });
    bandDocks_->SetRetuner([this](double hz) { return ClickRetunesRig(hz); });
    bandDocks_->SetHistorySink([this](double hz, const QByteArray& text, bool wasTuned) {
        ShowHistory(hz, text, wasTuned);
    });

    wakeNotifier_ = new QSocketNotifier(waker_.fd(), QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &TForm1::OnWake);
    rxIdleTimer_ = new QTimer(this);
    rxIdleTimer_->setInterval(0);
    connect(rxIdleTimer_, &QTimer::timeout, this, &TForm1::RxIdle);
    pumpTimer_ = new QTimer(this);
    pumpTimer_->setInterval(kPumpEveryMs);
    connect(pumpTimer_, &QTimer::timeout, this, [this] {
        if (stop_.load()) {
            StopRequested();
        } else {
            PumpDevices();
            station_.CheckPlayback(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        }
    });
    retryTimer_ = new QTimer(this);
    retryTimer_->setInterval(kRetryCaptureEveryMs);
    connect(retryTimer_, &QTimer::timeout, this, [this] { station_.RetryCapture(); });

    keyPreview_ = new KeyPreview(this);
    qApp->installEventFilter(keyPreview_);
    windowWatch_ = std::make_unique<WindowWatch>(this);
    qApp->installNativeEventFilter(windowWatch_.get());
    g_liveForm = this;
    static const bool hooked = std::atexit(&ExitHook) == 0;
    (void)hooked;
    connect(qApp, &QApplication::focusChanged, this, &TForm1::FocusChanged);

    // The client area opens at 633 x 435, in the middle of the screen.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TForm1::~TForm1() {
    // Nothing may reach this object while the widgets are torn down.
    if (g_liveForm == this) g_liveForm = nullptr;
    qApp->removeNativeEventFilter(windowWatch_.get());
    disconnect(qApp, nullptr, this, nullptr);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, nullptr, this, nullptr);
    qApp->removeEventFilter(keyPreview_);
    client_->removeEventFilter(this);
    for (QObject* o : {static_cast<QObject*>(txWindow_), static_cast<QObject*>(rxFrEditBox_),
                       static_cast<QObject*>(txFrEditBox_)})
        o->removeEventFilter(this);
    closing_ = true;
    FormClose();
    FormDestroy();
    // The band docks hear the station's capture: they go while it is there.
    delete bandDocks_;
    bandDocks_ = nullptr;
    station_.AttachDevices(nullptr, nullptr, nullptr);
}

} // namespace vorka
