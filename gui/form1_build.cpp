// SPDX-License-Identifier: GPL-3.0-or-later
// Building the window: the controls with their positions and captions, the
// menus, and the layout that follows the window's size.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/widgets/scope_view.h"
#include "gui/widgets/spin_button.h"
#include "gui/widgets/tx_text_box.h"
#include "gui/widgets/waterfall_strip.h"

namespace vorka {

// Builds the main window's widgets and menus once, wires them to the form and the station, and
// places them again whenever the layout is applied. The constructor runs BuildControls, BuildMenus
// and FormCreate in that order, because FormCreate uses the widgets made first. The fixed
// coordinates are the opening layout; ApplyLayout then derives the panel, scope, waterfall and
// text positions from the client area's size. User actions go out through signals, either to the
// form's own handlers or straight to station_, whose controls mirror the check boxes.
void TForm1::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client_);
    // The destructor takes this filter off again, as it does for the transmit box and the two
    // frequency boxes, so that no event reaches the form while its widgets are torn down.
    client_->installEventFilter(this);
    QPalette pal = client_->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    client_->setPalette(pal);

    // Made before the receive view, which is given the pointer in its constructor.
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

    // Kept under its own type as well, because txWindow_ is a plain QPlainTextEdit pointer and
    // insertText belongs to TxTextBox.
    auto* tx = new TxTextBox(panel1_);
    txWindow_ = tx;
    txWindow_->setObjectName(QStringLiteral("TxWindow"));
    txWindow_->setGeometry(kTxWindowLeft, 5, 537, 41);
    txWindow_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txWindow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txWindow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab; the order set at the end of this
    // method depends on it.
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
    // The ids are the squelch index: ReadStatus takes index 1 as squelch off, so swapping them
    // would turn the meaning round.
    sqGroup_->addButton(sqAuto_, 0);
    sqGroup_->addButton(sqOff_, 1);
    // Checked before the signal is connected, so building the window does not run the squelch
    // handlers.
    sqAuto_->setChecked(true);
    // Changing the choice raises this twice, once for the button that goes off and once for the
    // one that comes on. The index is synchronised both times, but SqGpBoxClick runs only for the
    // newly checked button.
    connect(sqGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        SyncSquelchIndex();
        // A new item selected, by a click or by F2.
        if (checked) SqGpBoxClick();
    });

    // The receive and the transmit frequency groups: an edit box, its spin
    // button and a check box each, alike but for names and places.
    auto frequencyGroup = [this](const char* caption, const char* name, int left,
                                 const QString& prefix, QLineEdit*& edit, SpinButton*& spin) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), panel1_);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(left, 47, 113, 47);
        // edit and spin are references to the caller's member pointers, so these assignments fill
        // rxFrEditBox_ or txFrEditBox_ and the matching spin button directly.
        edit = new QLineEdit(QStringLiteral("1000"), box);
        edit->setObjectName(prefix + QStringLiteral("EditBox"));
        edit->setGeometry(4, 19, 42, 24);
        edit->setTextMargins(0, 0, 0, 0);
        edit->installEventFilter(this);
        spin = new SpinButton(box);
        spin->setObjectName(prefix + QStringLiteral("SpinBtn"));
        spin->setGeometry(46, 19, 16, 24);
        return box;
    };
    auto checkBox = [](QGroupBox* box, const char* text, const char* name, int height,
                       const char* hint) {
        auto* check = new QCheckBox(QString::fromLatin1(text), box);
        check->setObjectName(QString::fromLatin1(name));
        check->setGeometry(65, 23, 45, height);
        // The tick is set before the caller connects toggled, so this first change is not passed
        // on to station_.controls.
        check->setChecked(true);
        check->setToolTip(QString::fromLatin1(hint));
        check->setFocusPolicy(Qt::ClickFocus);
        return check;
    };
    rxFrGrpBox_ =
        frequencyGroup("Rx Freq Hz", "RxFrGrpBox", 74, "RxFr", rxFrEditBox_, rxFrSpinBtn_);
    afcCkBox_ = checkBox(rxFrGrpBox_, "AFC", "AfcCkBox", 17, "Shortcut F3");
    txFrqGpBox_ =
        frequencyGroup("Tx Freq Hz", "TxFrqGpBox", 189, "TxFr", txFrEditBox_, txFrSpinBtn_);
    netCkBox_ = checkBox(txFrqGpBox_, "NET", "NetCkBox", 16, "Shortcut F4");
    connect(rxFrSpinBtn_, &SpinButton::UpClick, this, &TForm1::RxFrSpinBtnUpClick);
    connect(rxFrSpinBtn_, &SpinButton::DownClick, this, &TForm1::RxFrSpinBtnDownClick);
    connect(txFrSpinBtn_, &SpinButton::UpClick, this, &TForm1::TxFrSpinBtnUpClick);
    connect(txFrSpinBtn_, &SpinButton::DownClick, this, &TForm1::TxFrSpinBtnDownClick);
    // toggled follows every change of the tick, from code too, while clicked comes only from a
    // click. Qt raises toggled first, so AfcCkBoxClick already finds the new value in
    // station_.controls. The NET box works the same way.
    connect(afcCkBox_, &QCheckBox::toggled, this,
            [this](bool on) { station_.controls.AfcChecked = on; });
    connect(afcCkBox_, &QCheckBox::clicked, this, &TForm1::AfcCkBoxClick);
    connect(netCkBox_, &QCheckBox::toggled, this,
            [this](bool on) { station_.controls.NetChecked = on; });
    connect(netCkBox_, &QCheckBox::clicked, this, &TForm1::NetCkBoxClick);

    auto button = [this](const char* name, const char* text, int left, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(text), panel1_);
        b->setObjectName(QString::fromLatin1(name));
        // The buttons are 57 wide and the callers place them 58 apart (304, 362, 420, 478), which
        // leaves one pixel between neighbours. A wider button needs new left edges for the ones
        // after it.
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
    // Eight pixels are left free on each side of the 353 wide box, so the label is 337 wide.
    fileSendLabel_->setGeometry(8, 16, 353 - 16, 40);
    fileSendLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fileSendLabel_->setWordWrap(true);
    fileAbortBtn_ = new QPushButton(QStringLiteral("Abort"), fileSendGpBox_);
    fileAbortBtn_->setObjectName(QStringLiteral("FileAbortBtn"));
    fileAbortBtn_->setGeometry(136, 72, 65, 33);
    fileAbortBtn_->setAutoDefault(false);
    connect(fileAbortBtn_, &QPushButton::clicked, this, [this] { station_.FileAbortBtnClick(); });
    // Hidden explicitly, since a child widget would otherwise appear together with the window.
    fileSendGpBox_->hide();

    // Tab: the transmit box, the squelch, the two frequency boxes.
    setTabOrder(txWindow_, sqAuto_);
    // Each call puts its second widget right after its first, so the calls form a chain and must
    // stay in this order.
    setTabOrder(sqAuto_, rxFrEditBox_);
    setTabOrder(rxFrEditBox_, txFrEditBox_);
    // The Abort button ends the chain; Tab passes over it while its box is hidden.
    setTabOrder(txFrEditBox_, fileAbortBtn_);
}

// The order of the calls on the bar is the order shown: File, Setup, Mode, View, Help, About. This
// must run before the constructor registers the docks, because RegisterDock is handed viewMenu_.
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
    // Goes through close() so that quitting from the menu takes the same path through closeEvent
    // as closing the window.
    connect(quitMenu_, &QAction::triggered, this, [this] { close(); });

    setupMenu_ = bar->addAction(QStringLiteral("&Setup"));
    setupMenu_->setObjectName(QStringLiteral("SetupMenu"));
    // The dialog is created after the menus; that works because setupDlg_ is read only when the
    // item is chosen.
    connect(setupMenu_, &QAction::triggered, this, [this] {
        // The dialog gets the rig settings now in force each time, including those applied earlier
        // in this run, before it is opened.
        setupDlg_->Rig = rigSettings_;
        SetupMenuClick(station_, *setupDlg_);
    });

    modeMenu_ = bar->addMenu(QStringLiteral("&Mode"));
    modeMenu_->menuAction()->setToolTip(QStringLiteral("Shortcut F1"));
    bar->installEventFilter(this); // shows that hint: a menu bar shows none by itself
    modeBpsk_ = modeMenu_->addAction(QStringLiteral("&BPSK"));
    modeQpsk_ = modeMenu_->addAction(QStringLiteral("&QPSK"));
    modeMorse_ = modeMenu_->addAction(QStringLiteral("Send &CW"));
    modeBpsk_->setObjectName(QStringLiteral("ModeBPSK"));
    modeQpsk_->setObjectName(QStringLiteral("ModeQPSK"));
    modeMorse_->setObjectName(QStringLiteral("ModeMorse"));
    // The three items are in no exclusive action group, so Qt does not clear the other ticks when
    // one is chosen; ShowModeChecks has to do it.
    for (QAction* a : {modeBpsk_, modeQpsk_, modeMorse_})
        a->setCheckable(true);
    modeBpsk_->setChecked(true);
    // The checks change only through SelectMode, which may refuse.
    auto mode = [this](QAction* a, int m) {
        // The mode number is captured by value, because the connection outlives this helper's
        // parameters.
        connect(a, &QAction::triggered, this, [this, m] {
            SelectMode(m);
            ShowModeChecks(); // a refused change has still toggled the item
        });
    };
    mode(modeBpsk_, ModeBpsk);
    mode(modeQpsk_, ModeQpsk);
    mode(modeMorse_, ModeCw);

    // Left empty here: the constructor adds the dock entries once the docks exist.
    viewMenu_ = bar->addMenu(QStringLiteral("&View"));
    viewMenu_->menuAction()->setObjectName(QStringLiteral("ViewMenu"));

    helpMenu_ = bar->addAction(QStringLiteral("&Help"));
    helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
    connect(helpMenu_, &QAction::triggered, this, &TForm1::HelpMenuClick);
    about1_ = bar->addAction(QStringLiteral("&About"));
    about1_->setObjectName(QStringLiteral("About1"));
    connect(about1_, &QAction::triggered, this, &TForm1::About1Click);
}

// Needs the widgets from BuildControls and gives the scope and waterfall their first places,
// before any resize has called for a layout.
void TForm1::FormCreate() {
    rxText_->InitRxText();
    rxText_->SetPlaybackService([this] { ServiceOnePlaybackBlock(); });
    // The scope's centre lies halfway across the gap to the left of the panel and level with the
    // panel's middle. The halves are whole numbers: a panel 99 high at y 336 gives 49 + 336 = 385.
    ScopeCentreX = panel1_->x() / 2;
    ScopeCentreY = panel1_->height() / 2 + panel1_->y();
    // ApplyLayout uses the same offsets, 48 to the left of the centre and 33 below it; change both
    // together, or the strip jumps at the next layout.
    waterfall_->setGeometry(ScopeCentreX - 48, ScopeCentreY + 33, WaterfallStrip::kWidth,
                            WaterfallStrip::kHeight);
    scope_->Place(panel1_->x(), panel1_->y(), client_->height(), ScopeCentreX, ScopeCentreY);
}

// Places everything from the client area's present size. The panel goes first, because the scope
// centre, the waterfall, the transmit box and the receive text are all worked out from its new
// position or width.
void TForm1::ApplyLayout() {
    const int w = client_->width();
    const int h = client_->height();
    // Keeps the panel on the bottom edge at its own height: with a client area 600 high and a
    // panel 99 high, its top is at 501.
    panel1_->move(kPanelLeft, h - panel1_->height());
    // The panel and the transmit box end at the window's right edge.
    panel1_->resize(std::max(0, w - kPanelLeft), panel1_->height());
    ScopeCentreX = panel1_->x() / 2;
    ScopeCentreY = panel1_->height() / 2 + panel1_->y();
    waterfall_->move(ScopeCentreX - 48, ScopeCentreY + 33);
    scope_->Place(panel1_->x(), panel1_->y(), h, ScopeCentreX, ScopeCentreY);
    // Takes the left margin off twice, so the box has the same margin on the right. In a very
    // narrow window the width stops at 0 instead of going negative.
    txWindow_->resize(std::max(0, panel1_->width() - 2 * kTxWindowLeft), txWindow_->height());
    // The receive text is given the panel's top as its lower limit, so this must follow the
    // panel's move.
    rxText_->LayoutRxText(panel1_->y(), w);
    // Comes after Place, so that the background is drawn for the scope's new position.
    DrawScopeBackground();
}

void TForm1::DrawScopeBackground() {
    // The mode is read at the time of the call, so a background drawn earlier does not follow a
    // later mode change until this runs again.
    scope_->DrawScopeBackground(station_.OperatingMode);
}

} // namespace vorka
