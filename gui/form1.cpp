#include "gui/form1.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <variant>

#include <unistd.h>

#include "core/files/data_paths.h"
#include "platform/device_choice.h"
#include "platform/settings_store.h"
#include "platform/portaudio_devices.h"
#include "platform/serial_ptt.h"
#include "core/rx/rate_plan.h"
#include "core/tx/modulator.h"
#include "core/station/frequency_entry.h"
#include "core/station/startup.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/widgets/spin_button.h"
#include "gui/widgets/scope_view.h"
#include "gui/widgets/waterfall_strip.h"
#include "gui/band/band_docks.h"

namespace vorka {

namespace {

constexpr int kPanelLeft = 96;
constexpr int kPanelHeight = 98;
constexpr int kTxWindowLeft = 2;
constexpr int kFirstFunctionKey = Qt::Key_F1;
constexpr int kKeyBackspace = 8;
constexpr int kKeyReturn = 13;
constexpr int kSlashedZeroGlyph = 0xD8;
// How often the devices are looked at without a wake (their watchdogs), and
// how often a capture device that went away is tried again.
constexpr int kPumpEveryMs = 100;
constexpr int kRetryCaptureEveryMs = 1000;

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

QString RoundedText(double value) { return QString::fromStdString(WholeNumberText(value)); }

QFont FormFont() {
    // "System", bold, black, as the receive text; the controls take it too.
    QFont f(QStringLiteral("System"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPixelSize(12);
    return f;
}

bool IsWritableDirectory(const std::filesystem::path& dir) {
    return !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
}

// The sound devices the setup dialog offers, by the names the device layer
// takes: PortAudio's lines read "index: name (in N, out M, default rate R)".
std::vector<std::string> SoundDeviceNames(SoundDirection direction) {
    std::vector<std::string> lines, names;
    std::string error;
    if (!ListSoundDevices(lines, error)) return names;
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(": ");
        const std::size_t counts = line.rfind(" (in ");
        if (colon == std::string::npos || counts == std::string::npos || counts < colon) continue;
        int in = 0, out = 0;
        if (std::sscanf(line.c_str() + counts, " (in %d, out %d", &in, &out) != 2) continue;
        if ((direction == SoundDirection::Capture ? in : out) > 0)
            names.push_back(line.substr(colon + 2, counts - colon - 2));
    }
    return names;
}

bool Inside(const QWidget* w, const QWidget* container) {
    return w && container && (w == container || container->isAncestorOf(w));
}

// The transmit box shows only what was queued: text it is asked to insert (a
// paste by keys or by mouse, an input method's commit) is handed to the
// window to go through the queue, drops are refused, and a selection cannot
// be dragged away (a move out of the box would cut it).
class TxTextBox : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

    std::function<void(const QString& text, bool pasted)> insertText;

  protected:
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText() && insertText) insertText(source->text(), true);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        moveCursor(QTextCursor::End);
        // The box draws the text being composed; the committed text is queued.
        QList<QInputMethodEvent::Attribute> attributes;
        for (const auto& a : event->attributes())
            if (a.type != QInputMethodEvent::Selection) attributes.append(a);
        QInputMethodEvent composing(event->preeditString(), attributes);
        QPlainTextEdit::inputMethodEvent(&composing);
        if (!event->commitString().isEmpty() && insertText)
            insertText(event->commitString(), false);
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        QTextCursor c = textCursor();
        if (c.hasSelection()) {
            c.clearSelection();
            setTextCursor(c);
        }
        QPlainTextEdit::mousePressEvent(event);
    }
};

} // namespace

// Sees every key of the window before the control with the focus does, so
// the function keys work wherever the focus is. A function key it acts on
// goes no further: no control here has a use for it, and a key that went on
// up to the parents could meet the focus there again (a disabled box hands
// it to the window) and act twice.
class TForm1::KeyPreview : public QObject {
  public:
    explicit KeyPreview(TForm1* form) : QObject(form), form_(form) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() != form_) return false;
        // Only where the key lands first, not again as it travels to the parents.
        QWidget* focus = form_->focusWidget();
        if (w != focus && !(focus == nullptr && w == form_)) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return form_->FormKeyDown(key->key(), key->modifiers());
    }

  private:
    TForm1* form_;
};

namespace {

// The window whose devices the exit hook stops; null when there is none.
TForm1* g_liveForm = nullptr;

void ExitHook() {
    EmergencyUnkey();
    EndOnExit();
}

} // namespace

void EndOnExit() {
    TForm1* form = g_liveForm;
    if (!form) return;
    form->closing_ = true;
    form->FormClose();
    form->FormDestroy();
}

// Sees the X server's word that the window was destroyed from outside (a
// window manager gone, a tool): the program then ends as if it had been
// closed, instead of running on, maybe transmitting, without a window.
class TForm1::WindowWatch : public QAbstractNativeEventFilter {
  public:
    explicit WindowWatch(TForm1* form) : form_(form) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        // The DestroyNotify event of the X protocol: code 17, then the
        // sequence number, the window told and the window destroyed.
        struct DestroyNotify {
            uint8_t responseType;
            uint8_t pad;
            uint16_t sequence;
            uint32_t event;
            uint32_t window;
        };
        const auto* e = static_cast<const DestroyNotify*>(message);
        if ((e->responseType & 0x7F) != 17) return false;
        const WId id = form_->internalWinId();
        if (id != 0 && e->window == static_cast<uint32_t>(id))
            QMetaObject::invokeMethod(form_, &TForm1::StopRequested, Qt::QueuedConnection);
        return false;
    }

  private:
    TForm1* form_;
};

// Played blocks and playback failures as the device hands them over, kept in
// order, so that a repaint can take them one at a time.
class TForm1::PlaybackQueue : public DeviceEvents {
  public:
    struct Failure {
        std::string error;
    };
    using Item = std::variant<uint32_t, Failure>;

    void CaptureBlock(const uint8_t*, uint32_t) override {}
    void PlaybackBlockDone(uint32_t tag) override { items.emplace_back(tag); }
    void CaptureFailed(const std::string&) override {}
    void PlaybackFailed(const std::string& error) override { items.emplace_back(Failure{error}); }

    std::deque<Item> items;
};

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
    bandDocks_ = new bandview::BandDocks(*this, station_, *rxText_);
    viewMenu_->addAction(bandDocks_->WaterfallDock()->toggleViewAction());
    viewMenu_->addAction(bandDocks_->BrowserDock()->toggleViewAction());
    // The setup dialog, created hidden after the window and kept to the end.
    setupDlg_ = new TSetupDlg(this, decimalSeparator_);
    if (options_.devices.list)
        setupDlg_->SetDeviceLister(options_.devices.list);
    else
        setupDlg_->SetDeviceLister(&SoundDeviceNames);
    setupDlg_->SetDeviceApplier([this](const Settings&) { MakeDevices(); });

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

// ---- controls and menus ----

void TForm1::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client_);
    client_->installEventFilter(this);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    client_->setPalette(pal);

    rxScroll_ = new QScrollBar(Qt::Vertical, client_);
    rxScroll_->setObjectName(QStringLiteral("Rxscroll"));
    rxScroll_->setGeometry(616, 0, 16, 336);
    rxScroll_->setPageStep(20);
    rxScroll_->setFocusPolicy(Qt::NoFocus);

    rxText_ = new RxTextView(client_, rxScroll_);
    rxText_->setObjectName(QStringLiteral("RxText"));

    scope_ = new ScopeView(client_);
    scope_->setObjectName(QStringLiteral("Scope"));

    // Above the scope: the strip covers the middle of the tuning marker.
    waterfall_ = new WaterfallStrip(client_);
    waterfall_->setObjectName(QStringLiteral("Waterfall"));
    connect(waterfall_, &WaterfallStrip::Pressed, this, &TForm1::WaterfallMouseDown);

    panel1_ = new QFrame(client_);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1_->setGeometry(kPanelLeft, 336, 632, kPanelHeight);

    auto* tx = new TxTextBox(panel1_);
    txWindow_ = tx;
    txWindow_->setObjectName(QStringLiteral("TxWindow"));
    txWindow_->setGeometry(kTxWindowLeft, 5, 537, 41);
    txWindow_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txWindow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txWindow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txWindow_->setTabChangesFocus(true);
    txWindow_->setUndoRedoEnabled(false);
    txWindow_->setContextMenuPolicy(Qt::NoContextMenu);
    txWindow_->setAcceptDrops(false);
    txWindow_->document()->setDocumentMargin(1);
    txWindow_->installEventFilter(this);
    tx->insertText = [this](const QString& text, bool pasted) { TxWindowType(text, pasted); };

    sqGpBox_ = new QGroupBox(QStringLiteral("Squelch"), panel1_);
    sqGpBox_->setObjectName(QStringLiteral("SqGpBox"));
    sqGpBox_->setGeometry(4, 47, 68, 47);
    sqGpBox_->setToolTip(QStringLiteral("Shortcut F2"));
    sqAuto_ = new QRadioButton(QStringLiteral("Auto"), sqGpBox_);
    sqAuto_->setObjectName(QStringLiteral("SqAuto"));
    sqAuto_->setGeometry(6, 14, 60, 15);
    sqOff_ = new QRadioButton(QStringLiteral("Off"), sqGpBox_);
    sqOff_->setObjectName(QStringLiteral("SqOff"));
    sqOff_->setGeometry(6, 29, 60, 15);
    sqGroup_ = new QButtonGroup(this);
    sqGroup_->addButton(sqAuto_, 0);
    sqGroup_->addButton(sqOff_, 1);
    sqAuto_->setChecked(true);
    connect(sqGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        SyncSquelchIndex();
        // A new item selected, by a click or by F2.
        if (checked) SqGpBoxClick();
    });

    rxFrGrpBox_ = new QGroupBox(QStringLiteral("Rx Freq Hz"), panel1_);
    rxFrGrpBox_->setObjectName(QStringLiteral("RxFrGrpBox"));
    rxFrGrpBox_->setGeometry(74, 47, 113, 47);
    rxFrEditBox_ = new QLineEdit(QStringLiteral("1000"), rxFrGrpBox_);
    rxFrEditBox_->setObjectName(QStringLiteral("RxFrEditBox"));
    rxFrEditBox_->setGeometry(4, 19, 42, 24);
    rxFrEditBox_->setTextMargins(0, 0, 0, 0);
    rxFrEditBox_->installEventFilter(this);
    rxFrSpinBtn_ = new SpinButton(rxFrGrpBox_);
    rxFrSpinBtn_->setObjectName(QStringLiteral("RxFrSpinBtn"));
    rxFrSpinBtn_->setGeometry(46, 19, 16, 24);
    connect(rxFrSpinBtn_, &SpinButton::UpClick, this, &TForm1::RxFrSpinBtnUpClick);
    connect(rxFrSpinBtn_, &SpinButton::DownClick, this, &TForm1::RxFrSpinBtnDownClick);
    afcCkBox_ = new QCheckBox(QStringLiteral("AFC"), rxFrGrpBox_);
    afcCkBox_->setObjectName(QStringLiteral("AfcCkBox"));
    afcCkBox_->setGeometry(65, 23, 45, 17);
    afcCkBox_->setChecked(true);
    afcCkBox_->setToolTip(QStringLiteral("Shortcut F3"));
    afcCkBox_->setFocusPolicy(Qt::ClickFocus);
    connect(afcCkBox_, &QCheckBox::toggled, this,
            [this](bool on) { station_.controls.AfcChecked = on; });
    connect(afcCkBox_, &QCheckBox::clicked, this, &TForm1::AfcCkBoxClick);

    txFrqGpBox_ = new QGroupBox(QStringLiteral("Tx Freq Hz"), panel1_);
    txFrqGpBox_->setObjectName(QStringLiteral("TxFrqGpBox"));
    txFrqGpBox_->setGeometry(189, 47, 113, 47);
    txFrEditBox_ = new QLineEdit(QStringLiteral("1000"), txFrqGpBox_);
    txFrEditBox_->setObjectName(QStringLiteral("TxFrEditBox"));
    txFrEditBox_->setGeometry(4, 19, 42, 24);
    txFrEditBox_->setTextMargins(0, 0, 0, 0);
    txFrEditBox_->installEventFilter(this);
    txFrSpinBtn_ = new SpinButton(txFrqGpBox_);
    txFrSpinBtn_->setObjectName(QStringLiteral("TxFrSpinBtn"));
    txFrSpinBtn_->setGeometry(46, 19, 16, 24);
    connect(txFrSpinBtn_, &SpinButton::UpClick, this, &TForm1::TxFrSpinBtnUpClick);
    connect(txFrSpinBtn_, &SpinButton::DownClick, this, &TForm1::TxFrSpinBtnDownClick);
    netCkBox_ = new QCheckBox(QStringLiteral("NET"), txFrqGpBox_);
    netCkBox_->setObjectName(QStringLiteral("NetCkBox"));
    netCkBox_->setGeometry(65, 23, 45, 16);
    netCkBox_->setChecked(true);
    netCkBox_->setToolTip(QStringLiteral("Shortcut F4"));
    netCkBox_->setFocusPolicy(Qt::ClickFocus);
    connect(netCkBox_, &QCheckBox::toggled, this,
            [this](bool on) { station_.controls.NetChecked = on; });
    connect(netCkBox_, &QCheckBox::clicked, this, &TForm1::NetCkBoxClick);

    auto button = [this](const char* name, const char* text, int left, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(text), panel1_);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 54, 57, 40);
        b->setToolTip(QString::fromLatin1(hint));
        b->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
        b->setAutoDefault(false);
        return b;
    };
    txOffBtn_ = button("TxOffBtn", "Tx Off", 304, "Shortcut F5");
    cwIdBtn_ = button("CwIdBtn", "CW ID", 362, "Shortcut F6");
    cqBtn_ = button("CqBtn", "CQ", 420, "Shortcut F7");
    tuneBtn_ = button("TuneBtn", "Tune", 478, "Shortcut F8");
    connect(txOffBtn_, &QPushButton::clicked, this, &TForm1::TxOffBtnClick);
    connect(cwIdBtn_, &QPushButton::clicked, this, [this] { station_.CwIdBtnClick(); });
    connect(cqBtn_, &QPushButton::clicked, this, [this] { station_.CqBtnClick(); });
    connect(tuneBtn_, &QPushButton::clicked, this, [this] { station_.TuneBtnClick(); });

    // Over the receive text, shown only while a file is sent.
    fileSendGpBox_ = new QGroupBox(QStringLiteral("Sending file"), client_);
    fileSendGpBox_->setObjectName(QStringLiteral("FileSendGpBox"));
    fileSendGpBox_->setGeometry(144, 72, 353, 113);
    fileSendGpBox_->setAutoFillBackground(true); // the received text stays behind it
    fileSendLabel_ = new QLabel(fileSendGpBox_);
    fileSendLabel_->setObjectName(QStringLiteral("FileSendLabel"));
    fileSendLabel_->setGeometry(8, 16, 353 - 16, 40);
    fileSendLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fileSendLabel_->setWordWrap(true);
    fileAbortBtn_ = new QPushButton(QStringLiteral("Abort"), fileSendGpBox_);
    fileAbortBtn_->setObjectName(QStringLiteral("FileAbortBtn"));
    fileAbortBtn_->setGeometry(136, 72, 65, 33);
    fileAbortBtn_->setAutoDefault(false);
    connect(fileAbortBtn_, &QPushButton::clicked, this, [this] { station_.FileAbortBtnClick(); });
    fileSendGpBox_->hide();

    // Tab: the transmit box, the squelch, the two frequency boxes.
    setTabOrder(txWindow_, sqAuto_);
    setTabOrder(sqAuto_, rxFrEditBox_);
    setTabOrder(rxFrEditBox_, txFrEditBox_);
    setTabOrder(txFrEditBox_, fileAbortBtn_);
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    fileMenu_ = bar->addMenu(QStringLiteral("&File"));
    lgFileMenu_ = fileMenu_->addAction(QStringLiteral("&Log to File"));
    lgFileMenu_->setCheckable(true);
    fileSendMenu_ = fileMenu_->addAction(QStringLiteral("&Send File"));
    quitMenu_ = fileMenu_->addAction(QStringLiteral("&Quit"));
    lgFileMenu_->setObjectName(QStringLiteral("LgFileMenu"));
    fileSendMenu_->setObjectName(QStringLiteral("FileSendMenu"));
    quitMenu_->setObjectName(QStringLiteral("QuitMenu"));
    // The tick follows the log, which a write error can close by itself.
    connect(fileMenu_, &QMenu::aboutToShow, this,
            [this] { lgFileMenu_->setChecked(rxText_->Logging()); });
    connect(lgFileMenu_, &QAction::triggered, this, &TForm1::LgFileMenuClick);
    connect(fileSendMenu_, &QAction::triggered, this, &TForm1::FileSendMenuClick);
    connect(quitMenu_, &QAction::triggered, this, [this] { close(); });

    setupMenu_ = bar->addAction(QStringLiteral("&Setup"));
    setupMenu_->setObjectName(QStringLiteral("SetupMenu"));
    connect(setupMenu_, &QAction::triggered, this,
            [this] { SetupMenuClick(station_, *setupDlg_); });

    modeMenu_ = bar->addMenu(QStringLiteral("&Mode"));
    modeMenu_->menuAction()->setToolTip(QStringLiteral("Shortcut F1"));
    bar->installEventFilter(this); // shows that hint: a menu bar shows none by itself
    modeBpsk_ = modeMenu_->addAction(QStringLiteral("&BPSK"));
    modeQpsk_ = modeMenu_->addAction(QStringLiteral("&QPSK"));
    modeMorse_ = modeMenu_->addAction(QStringLiteral("Send &CW"));
    modeBpsk_->setObjectName(QStringLiteral("ModeBPSK"));
    modeQpsk_->setObjectName(QStringLiteral("ModeQPSK"));
    modeMorse_->setObjectName(QStringLiteral("ModeMorse"));
    for (QAction* a : {modeBpsk_, modeQpsk_, modeMorse_})
        a->setCheckable(true);
    modeBpsk_->setChecked(true);
    // The checks change only through SelectMode, which may refuse.
    auto mode = [this](QAction* a, int m) {
        connect(a, &QAction::triggered, this, [this, m] {
            SelectMode(m);
            ShowModeChecks(); // a refused change has still toggled the item
        });
    };
    mode(modeBpsk_, ModeBpsk);
    mode(modeQpsk_, ModeQpsk);
    mode(modeMorse_, ModeCw);

    viewMenu_ = bar->addMenu(QStringLiteral("&View"));
    viewMenu_->menuAction()->setObjectName(QStringLiteral("ViewMenu"));

    helpMenu_ = bar->addAction(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
    connect(helpMenu_, &QAction::triggered, this, &TForm1::HelpMenuClick);
    about1_ = bar->addAction(QStringLiteral("&About"));
    about1_->setObjectName(QStringLiteral("About1"));
    connect(about1_, &QAction::triggered, this, &TForm1::About1Click);
}

// ---- creation, start-up and shut-down ----

void TForm1::FormCreate() {
    rxText_->InitRxText();
    rxText_->SetPlaybackService([this] { ServiceOnePlaybackBlock(); });
    ScopeCentreX = panel1_->x() / 2;
    ScopeCentreY = panel1_->height() / 2 + panel1_->y();
    waterfall_->setGeometry(ScopeCentreX - 48, ScopeCentreY + 33, WaterfallStrip::kWidth,
                            WaterfallStrip::kHeight);
    scope_->Place(panel1_->x(), panel1_->y(), client_->height(), ScopeCentreX, ScopeCentreY);
}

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
        bandDocks_->LoadSettings(ini_);
        settingsRead_ = true;
        MakeDevices();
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

namespace {

// A modal message box with one OK button, or the hook that stands in for it.
void ShowMessageBox(const FormHooks& hooks, QWidget* parent, MessageKind kind,
                    const QString& text) {
    if (hooks.message) {
        hooks.message(kind, text);
        return;
    }
    const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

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

// ---- devices and the idle hook ----

void TForm1::OnWake() {
    waker_.Wait(std::chrono::milliseconds(0)); // clears the wake
    if (stop_.load()) {
        StopRequested();
        return;
    }
    PumpDevices();
}

void TForm1::PumpDevices() {
    // A message box opened from inside a handler runs a nested loop; the
    // devices wait until the handler has returned.
    if (pumping_ || closing_) return;
    pumping_ = true;
    StationEvents events(station_);
    if (capture_) capture_->Pump(events);
    if (playback_) playback_->Pump(*playbackQueue_);
    auto& items = playbackQueue_->items;
    while (!items.empty() && !closing_) {
        const PlaybackQueue::Item item = items.front();
        items.pop_front();
        if (const auto* tag = std::get_if<uint32_t>(&item))
            station_.PlaybackBlockDone(*tag);
        else
            station_.PlaybackFailed(std::get<PlaybackQueue::Failure>(item).error);
    }
    pumping_ = false;
    ArmRxIdle();
}

// Between the rows of a repaint: one played block refilled, so that the
// transmission never starves. The end of a transmission (which closes and
// reopens devices and may tell the operator something) waits for the
// ordinary pump.
void TForm1::ServiceOnePlaybackBlock() {
    if (pumping_ || closing_ || !playback_ || !station_.Transmitting()) return;
    pumping_ = true;
    playback_->Pump(*playbackQueue_);
    auto& items = playbackQueue_->items;
    if (!items.empty()) {
        if (const auto* tag = std::get_if<uint32_t>(&items.front()); tag && *tag != SymEnd) {
            const uint32_t t = *tag;
            items.pop_front();
            station_.PlaybackBlockDone(t);
        }
    }
    pumping_ = false;
}

void TForm1::ArmRxIdle() {
    const Varicode& v = station_.varicode;
    if (started_ && !closing_ && v.RxCharHead != v.RxCharTail && !rxIdleTimer_->isActive())
        rxIdleTimer_->start();
}

// At most one character per idle turn.
void TForm1::RxIdle() {
    uint8_t c = 0;
    if (station_.varicode.RxCharPop(c)) rxText_->ShowRxChar(c);
    const Varicode& v = station_.varicode;
    if (v.RxCharHead == v.RxCharTail) rxIdleTimer_->stop();
}

// ---- layout ----

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_) {
        if (event->type() == QEvent::Resize) ApplyLayout();
        return false;
    }
    if (watched == menuBar() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QAction* a = menuBar()->actionAt(help->pos());
        if (a && a == modeMenu_->menuAction())
            QToolTip::showText(help->globalPos(), a->toolTip(), menuBar(),
                               menuBar()->actionGeometry(a));
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == txWindow_) {
        if (TxWindowKeyDown(key->key())) return true;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
        if (key->matches(QKeySequence::Paste)) {
            TxWindowType(QGuiApplication::clipboard()->text(), true);
            return true;
        }
        if (key->matches(QKeySequence::Copy)) return false; // leaves the box as it is
        // Ctrl and Alt combinations type nothing; no other key edits the box
        // by itself (Ctrl+Backspace, undo, cut): it shows what was queued.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return true;
        TxWindowType(key->text(), false);
        return true;
    }
    if (watched == rxFrEditBox_) return FrEditBoxKey(SideReceive, key->key());
    if (watched == txFrEditBox_) return FrEditBoxKey(SideTransmit, key->key());
    return false;
}

void TForm1::ApplyLayout() {
    const int w = client_->width();
    const int h = client_->height();
    panel1_->move(kPanelLeft, h - panel1_->height());
    // The panel and the transmit box end at the window's right edge.
    panel1_->resize(std::max(0, w - kPanelLeft), panel1_->height());
    ScopeCentreX = panel1_->x() / 2;
    ScopeCentreY = panel1_->height() / 2 + panel1_->y();
    waterfall_->move(ScopeCentreX - 48, ScopeCentreY + 33);
    scope_->Place(panel1_->x(), panel1_->y(), h, ScopeCentreX, ScopeCentreY);
    txWindow_->resize(std::max(0, panel1_->width() - 2 * kTxWindowLeft), txWindow_->height());
    rxText_->LayoutRxText(panel1_->y(), w);
    DrawScopeBackground();
}

void TForm1::DrawScopeBackground() { scope_->DrawScopeBackground(station_.OperatingMode); }

void TForm1::SelectMode(int mode) {
    if (!station_.txq.QueueEmpty()) return;
    const char* caption = nullptr;
    switch (mode) {
    case ModeBpsk:
        caption = "Vorka SB [BPSK]";
        break;
    case ModeQpsk:
        caption = "Vorka SB [QPSK]";
        break;
    case ModeCw:
        caption = "Vorka SB [Send CW]";
        break;
    default:
        break;
    }
    if (caption) {
        station_.OperatingMode = mode;
        ShowModeChecks();
        setWindowTitle(QString::fromLatin1(caption));
    }
    DrawScopeBackground();
}

void TForm1::ShowModeChecks() {
    const int mode = station_.OperatingMode;
    modeBpsk_->setChecked(mode == ModeBpsk);
    modeQpsk_->setChecked(mode == ModeQpsk);
    modeMorse_->setChecked(mode == ModeCw);
}

// ---- host ----

std::string TForm1::FrequencyText(FrequencyBox box) const {
    const QLineEdit* e = box == FrequencyBox::Receive ? rxFrEditBox_ : txFrEditBox_;
    return e->text().toStdString();
}

void TForm1::SetFrequencyText(FrequencyBox box, const std::string& text) {
    QLineEdit* e = box == FrequencyBox::Receive ? rxFrEditBox_ : txFrEditBox_;
    const QString t = QString::fromStdString(text);
    if (e->text() != t) e->setText(t);
}

void TForm1::DrawPhaseVector(uint8_t angle, uint16_t length, Colour colour) {
    const auto change = phaseScope_.DrawPhaseVector(station_.tables, angle,
                                                    static_cast<uint8_t>(std::min<uint16_t>(length, 255)));
    scope_->DrawPhaseVector(change, QColor(colour.red, colour.green, colour.blue));
}

void TForm1::DrawWaterfallRow(const WaterfallRow& row) { waterfall_->AddRow(row); }

// A box opened inside a station handler would run the device handlers in its
// own event loop, inside the one that raised it, and would stop the pump
// while it waits: the message is shown once the handler has returned.
void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
    pendingMessages_.emplace_back(kind, QString::fromLocal8Bit(text.c_str()));
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    QMetaObject::invokeMethod(this, &TForm1::DeliverMessages, Qt::QueuedConnection);
}

void TForm1::DeliverMessages() {
    deliveryPosted_ = false;
    if (delivering_) return; // the next one follows when the open box closes
    delivering_ = true;
    while (!pendingMessages_.empty() && !closing_) {
        auto [kind, text] = pendingMessages_.front();
        pendingMessages_.pop_front();
        if (station_.PttKeyed()) // keyed since: held again until un-keyed
            station_.Tell(kind, text.toLocal8Bit().toStdString());
        else
            Message(kind, text);
    }
    delivering_ = false;
}

void TForm1::ControlEnabledChanged(Control control, bool on) {
    switch (control) {
    case Control::SetupMenu:
        setupMenu_->setEnabled(on);
        break;
    case Control::TxWindow:
        if (!on) KeepFocusOff(txWindow_);
        txWindow_->setEnabled(on);
        break;
    case Control::CqBtn:
        if (!on) KeepFocusOff(cqBtn_);
        cqBtn_->setEnabled(on);
        break;
    case Control::CwIdBtn:
        if (!on) KeepFocusOff(cwIdBtn_);
        cwIdBtn_->setEnabled(on);
        break;
    case Control::TuneBtn:
        if (!on) KeepFocusOff(tuneBtn_);
        tuneBtn_->setEnabled(on);
        break;
    case Control::FileSendMenu:
        fileSendMenu_->setEnabled(on);
        break;
    case Control::FileSendGpBox:
        if (!on) KeepFocusOff(fileSendGpBox_);
        fileSendGpBox_->setVisible(on);
        break;
    }
}

// A control that is disabled or hidden with the focus would hand it to the
// next one in the tab order, whose enter actions (clearing the squelch,
// stopping AFC) the operator did not ask for. The focus goes to the window.
void TForm1::KeepFocusOff(QWidget* w) {
    if (Inside(focusWidget(), w)) client_->setFocus(Qt::OtherFocusReason);
}

void TForm1::FocusTxWindow() {
    if (txWindow_->isEnabled()) txWindow_->setFocus(Qt::OtherFocusReason);
}

void TForm1::ShowSendFileName(const std::string& name) {
    fileSendLabel_->setText(QString::fromLocal8Bit(name.c_str()));
}

void TForm1::Message(MessageKind kind, const QString& text) {
    if (closing_) return;
    ShowMessageBox(options_.hooks, this, kind, text);
}

void TForm1::Beep() {
    if (options_.hooks.beep)
        options_.hooks.beep();
    else
        QApplication::beep();
}

// The log is a file to write (appended to when it is there already), the
// file to send one to read.
QString TForm1::ChooseFile(FileChoice choice, const QString& preset) {
    if (options_.hooks.chooseFile) return options_.hooks.chooseFile(preset);
    const bool log = choice == FileChoice::Log;
    QFileDialog dialog(this, log ? QStringLiteral("Log to File") : QStringLiteral("Send File"),
                       settingsDirectory_, QStringLiteral("All files (*)"));
    dialog.setObjectName(QStringLiteral("FileOpenDlg"));
    dialog.setAcceptMode(log ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(log ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (log) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(preset);
    if (dialog.exec() != QDialog::Accepted || closing_) return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// ---- keyboard ----

bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key < Qt::Key_F1 || key > Qt::Key_F8) return false;
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
    Controls& c = station_.controls;
    switch (key - kFirstFunctionKey + 1) {
    case 1:
        SelectMode(station_.OperatingMode == ModeBpsk ? ModeQpsk : ModeBpsk);
        break;
    case 2:
        if (c.SqGpBoxIndex == 0 || c.SqGpBoxIndex == 1) SetSquelchIndex(1 - c.SqGpBoxIndex);
        break;
    case 3:
        afcCkBox_->setChecked(!afcCkBox_->isChecked());
        AfcCkBoxClick();
        break;
    case 4:
        netCkBox_->setChecked(!netCkBox_->isChecked());
        NetCkBoxClick();
        break;
    case 5:
        TxOffBtnClick();
        break;
    case 6:
        station_.CwIdBtnClick();
        break;
    case 7:
        station_.SendCq();
        break;
    case 8:
        if (station_.Enabled(Control::TuneBtn)) {
            station_.QueueTx(TxTune);
            station_.NextTxItem();
        }
        break;
    }
    return true;
}

// The caret keys (End, Home, the arrows, Select, Print, Execute, Print
// Screen, Insert, Delete) never reach the box; the arrows nudge the
// frequencies instead.
bool TForm1::TxWindowKeyDown(int key) {
    switch (key) {
    case Qt::Key_Left:
        RxFrSpinBtnDownClick();
        return true;
    case Qt::Key_Right:
        RxFrSpinBtnUpClick();
        return true;
    case Qt::Key_Up:
        if (txFrEditBox_->isEnabled()) TxFrSpinBtnUpClick();
        return true;
    case Qt::Key_Down:
        if (txFrEditBox_->isEnabled()) TxFrSpinBtnDownClick();
        return true;
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Select:
    case Qt::Key_Printer:
    case Qt::Key_Execute:
    case Qt::Key_Print:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

QString TForm1::LastTxLine() const {
    return txWindow_->document()->lastBlock().text();
}

// The finished line stays above, a fresh one-space line starts below it.
void TForm1::RollTxWindow() {
    QTextCursor c(txWindow_->document());
    c.beginEditBlock();
    if (txWindow_->document()->blockCount() > 1) {
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n "));
    c.endEditBlock();
    txWindow_->setTextCursor(c);
    txWindow_->ensureCursorVisible();
}

// Queues the typed key; returns the key the box then applies (0: none).
int TForm1::TxWindowKeyPress(int key) {
    if (key <= 4) return key;
    if (station_.TxQueueFree() < TxMinFree) return 0;
    // A character the alphabet has no code for is refused: nothing keys for it.
    if (station_.OperatingMode != ModeCw && !station_.varicode.Codable(static_cast<uint8_t>(key))) {
        Beep();
        return 0;
    }
    if (key == kKeyBackspace && LastTxLine().size() == 1) return 0;
    if (LastTxLine().size() == TxLineMax && key != kKeyReturn) {
        station_.QueueTx(kKeyReturn);
        RollTxWindow();
    }
    if (LastTxLine().size() > TxWrapColumn && key == ' ') key = kKeyReturn;
    station_.QueueTx(static_cast<uint8_t>(key));
    station_.NextTxItem();
    if (key == kKeyReturn) {
        RollTxWindow();
        return 0;
    }
    if (key == '0' && station_.settings.SlashedZero) key = kSlashedZeroGlyph;
    return key;
}

// Typed, pasted or committed text, a character at a time, by the rules of a
// typed key. A character without a Windows-1252 code is refused with a beep.
// Pasted line ends are Enter, a pasted tab a space, other pasted control codes
// are left out; a paste the queue cannot take whole is cut short with a beep.
void TForm1::TxWindowType(const QString& text, bool pasted) {
    bool refused = false;
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        char32_t u = chars[i];
        if (pasted) {
            if (u == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') continue;
            if (u == '\n') u = '\r';
            if (u == '\t') u = ' ';
            if ((u < 32 && u != '\r') || u == 127) continue;
            if (station_.TxQueueFree() < TxMinFree) {
                refused = true;
                break;
            }
        }
        const std::optional<uint8_t> code = AnsiCode(u);
        if (!code) {
            refused = true;
            continue;
        }
        if (*code <= 4) continue; // the queue's own codes, never typed
        TxWindowApply(TxWindowKeyPress(*code));
    }
    if (refused) Beep();
}

// What the box does with the key left over, at the end of its text: what is
// sent goes out in order, wherever a click has put the caret.
void TForm1::TxWindowApply(int key) {
    if (key == 0) return;
    QTextCursor c = txWindow_->textCursor();
    c.clearSelection();
    c.movePosition(QTextCursor::End);
    if (key == kKeyBackspace)
        c.deletePreviousChar();
    else if (key >= 32) // other control codes are sent but show nothing
        c.insertText(AnsiText(std::string(1, static_cast<char>(key))));
    txWindow_->setTextCursor(c);
    txWindow_->ensureCursorVisible();
}

bool TForm1::FrEditBoxKey(FrequencySide side, int key) {
    const double f = side == SideReceive ? station_.freq.RxFreq : station_.freq.TxFreq;
    switch (key) {
    case Qt::Key_Up:
        if (f < 3000.0) station_.SetFrequency(f + 1.0, side);
        return true;
    case Qt::Key_Down:
        if (f > 31.0) station_.SetFrequency(f - 1.0, side);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FocusTxWindow();
        return true;
    default:
        return false;
    }
}

// ---- frequency controls ----

void TForm1::RxFrSpinBtnUpClick() {
    if (station_.freq.RxFreq <= 3000.0)
        station_.SetFrequency(station_.freq.RxFreq + 1.0, SideReceive);
}

void TForm1::RxFrSpinBtnDownClick() {
    if (station_.freq.RxFreq >= 31.0)
        station_.SetFrequency(station_.freq.RxFreq - 1.0, SideReceive);
}

void TForm1::TxFrSpinBtnUpClick() {
    if (station_.freq.TxFreq <= 3000.0)
        station_.SetFrequency(station_.freq.TxFreq + 1.0, SideTransmit);
}

void TForm1::TxFrSpinBtnDownClick() {
    if (station_.freq.TxFreq >= 31.0)
        station_.SetFrequency(station_.freq.TxFreq - 1.0, SideTransmit);
}

void TForm1::FrEditBoxExit(FrequencySide side) {
    QLineEdit* box = side == SideReceive ? rxFrEditBox_ : txFrEditBox_;
    const std::optional<long> v = ParseBoxNumber(box->text().toStdString());
    if (v && *v >= kBoxMinHz && *v <= kBoxMaxHz) {
        station_.SetFrequency(static_cast<double>(*v), side);
    } else {
        box->setText(
            RoundedText(side == SideReceive ? station_.freq.RxFreq : station_.freq.TxFreq));
        Beep();
    }
    if (side == SideReceive) {
        station_.controls.AfcEnabled = true;
        afcCkBox_->setEnabled(true);
    }
}

// AFC keeps its hands off the receive frequency while the operator edits it.
void TForm1::RxFrEditBoxEnter() {
    station_.controls.AfcEnabled = false;
    afcCkBox_->setEnabled(false);
}

void TForm1::AfcCkBoxClick() {
    FocusTxWindow();
}

void TForm1::NetCkBoxClick() {
    if (netCkBox_->isChecked()) station_.SetFrequency(station_.freq.RxFreq, SideTransmit);
    FocusTxWindow();
}

void TForm1::SyncSquelchIndex() {
    station_.controls.SqGpBoxIndex = sqAuto_->isChecked() ? 0 : sqOff_->isChecked() ? 1 : -1;
}

// -1 selects nothing. Selecting an item raises the group's click event.
void TForm1::SetSquelchIndex(int index) {
    if (index < 0) {
        sqGroup_->setExclusive(false);
        sqAuto_->setChecked(false);
        sqOff_->setChecked(false);
        sqGroup_->setExclusive(true);
        SyncSquelchIndex();
        return;
    }
    (index == 0 ? sqAuto_ : sqOff_)->setChecked(true);
}

// With nothing selected, choosing either item, even the one selected before,
// is a change and raises the click event.
void TForm1::SqGpBoxEnter() {
    SetSquelchIndex(-1);
}

void TForm1::SqGpBoxClick() {
    if (station_.controls.SqGpBoxIndex == 0) {
        station_.sym.DcdOpen = false;
        station_.SetDcd(true);
    }
    FocusTxWindow();
}

void TForm1::WaterfallMouseDown(int x) {
    if (const auto f = WaterfallClickFrequency(station_.freq.RxFreq, x))
        station_.SetFrequency(*f, SideReceive);
}

// The enter and exit events of the controls follow the window's own focus:
// a message box or another application taking the keyboard for a while is
// neither.
void TForm1::FocusChanged(QWidget*, QWidget* now) {
    if (!now || now->window() != this || now == activeControl_) return;
    QWidget* old = activeControl_;
    activeControl_ = now;
    if (old == rxFrEditBox_) FrEditBoxExit(SideReceive);
    if (old == txFrEditBox_) FrEditBoxExit(SideTransmit);
    if (now == rxFrEditBox_) RxFrEditBoxEnter();
    if (Inside(now, sqGpBox_) && !Inside(old, sqGpBox_)) SqGpBoxEnter();
}

// ---- menus and buttons ----

void TForm1::TxOffBtnClick() {
    if (station_.Transmitting()) station_.TxOff();
}

void TForm1::LgFileMenuClick() {
    if (rxText_->Logging()) {
        rxText_->CloseLog();
        lgFileMenu_->setChecked(false);
        return;
    }
    lgFileMenu_->setChecked(false);
    const QString path = ChooseFile(FileChoice::Log, QStringLiteral("VORKA.LOG"));
    if (path.isEmpty()) return;
    if (!rxText_->LogToFile(path)) {
        Message(MessageKind::Error, QStringLiteral("Unable to open LOG file"));
        return;
    }
    lgFileMenu_->setChecked(true);
}

void TForm1::FileSendMenuClick() {
    const QString path = ChooseFile(FileChoice::Send, QStringLiteral("*.txt"));
    if (path.isEmpty()) return;
    station_.StartFileSend(QFile::encodeName(path).toStdString());
}

// The guide in a window of its own, beside the main one.
void TForm1::HelpMenuClick() {
    QString path = options_.helpFile;
    if (path.isEmpty())
        if (const auto help = FindDataFile("help/index.html"))
            path = QFile::decodeName(help->c_str());
    QFile guide(path);
    if (path.isEmpty() || !guide.open(QIODevice::ReadOnly)) {
        Message(MessageKind::Error, QStringLiteral("Unable to load HELP file"));
        return;
    }
    guide.close();
    if (!helpWindow_) {
        helpWindow_ = new QTextBrowser(this);
        helpWindow_->setObjectName(QStringLiteral("HelpWindow"));
        helpWindow_->setWindowFlag(Qt::Window);
        helpWindow_->setAttribute(Qt::WA_QuitOnClose, false); // ends with the main window
        helpWindow_->setOpenExternalLinks(true);
        helpWindow_->resize(640, 560);
        connect(helpWindow_, &QTextBrowser::sourceChanged, helpWindow_, [this] {
            helpWindow_->setWindowTitle(helpWindow_->documentTitle());
        });
    }
    helpWindow_->setSource(QUrl::fromLocalFile(path));
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void TForm1::About1Click() {
    Message(MessageKind::Information, QString::fromLatin1(kAboutText));
}

} // namespace vorka
