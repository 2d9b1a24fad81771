// SPDX-License-Identifier: GPL-3.0-or-later
// What is built around the form: the QSO dock with the stored messages, the
// levels, the receive copy, the contact log, the status bar, the QSO menu,
// and the state kept for the next start. Each piece lives in gui/comforts/;
// this file wires them to the window and the station.
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

#include "core/files/settings_file.h"
#include "core/station/rig.h"
#include "core/tx/tx_level.h"
#include "gui/band/history_overlap.h"
#include "gui/comforts/contact_log.h"
#include "gui/comforts/level_meter.h"
#include "gui/comforts/qso_dock.h"
#include "gui/comforts/rx_copy_dock.h"
#include "gui/comforts/status_bar.h"
#include "gui/form1.h"
#include "gui/form1_internal.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/window_state.h"

namespace vorka {

namespace {

constexpr const char* kStationSection = "vorka.station";
constexpr const char* kLevelsSection = "vorka.levels";
constexpr const char* kLogSection = "vorka.log";
constexpr const char* kRxSection = "vorka.rx";
// How often the status bar and the level meter are brought up to date.
constexpr int kComfortTickMs = 200;
// How much of the main receiver's newest text is kept to compare a chosen
// signal's text so far with.
constexpr std::size_t kLiveTailKept = 4096;

// Adds the key only when it differs from the default; a key the file holds
// already is always brought up to date.
void SetUnlessDefault(IniFile& ini, const char* section, const char* key, const std::string& value,
                      const std::string& fallback) {
    // Without the second test a file holding afc FALSE would keep it after AFC went back to TRUE,
    // and the next start would turn AFC off again.
    if (value != fallback || ini.Get(section, key)) ini.Set(section, key, value);
}

std::string Bool(bool on) {
    return on ? "TRUE" : "FALSE";
}

// Case and surrounding spaces do not matter. Any other word counts as no value, so the callers
// leave the control as it is instead of taking a typing slip for off.
std::optional<bool> ReadBool(const IniFile& ini, const char* section, const char* key) {
    const auto v = ini.Get(section, key);
    if (!v) return std::nullopt;
    QString s = QString::fromStdString(*v).trimmed().toUpper();
    if (s == QStringLiteral("TRUE")) return true;
    if (s == QStringLiteral("FALSE")) return false;
    return std::nullopt;
}

} // namespace

// Counts and meters the block, then hands it unchanged to the station's own handler. PumpDevices
// makes a new object for each pump and reads the two counts afterwards, so they cover that one
// pump.
void TForm1::MeteredEvents::CaptureBlock(const uint8_t* data, uint32_t bytes) {
    ++blocksHanded;
    bytesHanded += bytes;
    meter_.AddBytes(data, bytes);
    StationEvents::CaptureBlock(data, bytes);
}

// Uses client_, rxText_ and viewMenu_ without a check, so they must exist by now. The docks are
// made before the QSO menu because its entries connect straight to them.
void TForm1::BuildComforts() {
    // Narrower, the panel's buttons would be cut off; lower, the receive
    // text would have no row left above the panel.
    client_->setMinimumSize(kClientWidth, kPanelHeight + 4 * rxText_->RowHeight());
    qsoDock_ = new QsoDock(this);
    levelsDock_ = new LevelsDock(this);
    rxCopyDock_ = new RxCopyDock(this);
    contactLogDock_ = new ContactLogDock(this);
    // Hidden until View shows them: the form keeps its own size and layout.
    for (QDockWidget* dock :
         {static_cast<QDockWidget*>(qsoDock_), static_cast<QDockWidget*>(levelsDock_),
          static_cast<QDockWidget*>(rxCopyDock_), static_cast<QDockWidget*>(contactLogDock_)}) {
        RegisterDock(*this, *viewMenu_, *dock);
        dock->hide();
    }
    addDockWidget(Qt::LeftDockWidgetArea, qsoDock_);
    addDockWidget(Qt::BottomDockWidgetArea, rxCopyDock_);
    // Puts the contact log on top of the levels dock, so that the two share one place as tabs.
    tabifyDockWidget(levelsDock_, contactLogDock_);

    statusBar_ = new VorkaStatusBar(this);
    setStatusBar(statusBar_);
    statusBar_->hide();
    QAction* showStatus = viewMenu_->addAction(QStringLiteral("&Status bar"));
    showStatus->setObjectName(QStringLiteral("StatusBarViewAction"));
    showStatus->setCheckable(true);
    // Visibility follows the check mark, so LoadComforts shows the bar just by checking the
    // action. The action starts unchecked, which matches the hidden bar.
    connect(showStatus, &QAction::toggled, statusBar_, &QStatusBar::setVisible);
    statusBarAction_ = showStatus;

    // insertMenu returns the new menu's action, and menu() on it gives back the same QMenu.
    // helpMenu_ is the action the new menu is placed in front of.
    qsoMenu_ = menuBar()->insertMenu(helpMenu_, new QMenu(QStringLiteral("&QSO"), this))->menu();
    qsoMenu_->menuAction()->setObjectName(QStringLiteral("QsoMenu"));
    QAction* logContact = qsoMenu_->addAction(QStringLiteral("&Log contact"));
    logContact->setObjectName(QStringLiteral("LogContactMenu"));
    logContact->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(logContact, &QAction::triggered, this, &TForm1::LogContact);
    QAction* chooseLog = qsoMenu_->addAction(QStringLiteral("Contact log &file..."));
    chooseLog->setObjectName(QStringLiteral("ContactLogFileMenu"));
    connect(chooseLog, &QAction::triggered, this, &TForm1::ChooseContactLog);
    QAction* clearRx = qsoMenu_->addAction(QStringLiteral("&Clear receive copy"));
    clearRx->setObjectName(QStringLiteral("ClearRxCopyMenu"));
    connect(clearRx, &QAction::triggered, rxCopyDock_, &RxCopyDock::Clear);
    QAction* edit = qsoMenu_->addAction(QStringLiteral("Stored &messages..."));
    edit->setObjectName(QStringLiteral("StoredMessagesMenu"));
    // Goes through the dock's own button, so the entry does what a click there does, and nothing
    // while the button is disabled.
    connect(edit, &QAction::triggered, qsoDock_->EditButton(), &QPushButton::click);
    QMenu* send = qsoMenu_->addMenu(QStringLiteral("&Send stored message"));
    for (int i = 0; i < static_cast<int>(kStoredMessageCount); ++i) {
        QAction* a = send->addAction(QStringLiteral("Message %1").arg(i + 1));
        a->setObjectName(QStringLiteral("StoredMessageAction%1").arg(i + 1));
        a->setShortcut(StoredMessageKey(i));
        // i is captured by value, since the loop variable is gone when the action fires.
        connect(a, &QAction::triggered, this, [this, i] { SendStoredMessage(i); });
        storedMessageActions_[static_cast<std::size_t>(i)] = a;
    }
    // The labels are read each time the menu opens, so edited messages show up without a signal
    // from the dock.
    connect(send, &QMenu::aboutToShow, this, [this] {
        for (int i = 0; i < static_cast<int>(kStoredMessageCount); ++i)
            storedMessageActions_[static_cast<std::size_t>(i)]->setText(
                QString::fromStdString(qsoDock_->Messages()[static_cast<std::size_t>(i)].label));
    });

    qsoDock_->sendMessage = [this](int i) { SendStoredMessage(i); };
    qsoDock_->logContact = [this] { LogContact(); };
    rxCopyDock_->callPicked = [this](const QString& call) { qsoDock_->SetCall(call); };
    // valueChanged also fires when code gives the box a new value, not just when the operator
    // turns it.
    connect(levelsDock_->TxLevelBox(), &QDoubleSpinBox::valueChanged, this,
            [this](double db) { station_.TxLevelDb = ClampTxLevel(db); });

    // 1000 / 200 makes five ticks a second. They arrive through the event loop, so a tick cannot
    // cut into a running handler unless that handler opens a loop of its own.
    comfortTimer_ = new QTimer(this);
    comfortTimer_->setInterval(kComfortTickMs);
    connect(comfortTimer_, &QTimer::timeout, this, &TForm1::ComfortTick);
    comfortTimer_->start();
}

// vorka.adi in the data directory; a log an older set-up kept beside the
// settings file goes on being used while the data directory has none.
QString TForm1::DefaultContactLogPath() const {
    const QString name = QStringLiteral("/vorka.adi");
    const QString place = dataDirectory_ + name;
    const QString older = settingsDirectory_ + name;
    if (!settingsDirectory_.isEmpty() && older != place && !QFileInfo::exists(place) &&
        QFileInfo::exists(older))
        return older;
    return place;
}

void TForm1::LoadComforts(const IniFile& ini) {
    qsoDock_->SetMyCall(QString::fromStdString(station_.settings.Callsign));
    qsoDock_->SetMessages(ReadStoredMessages(ini));
    double db = 0.0;
    if (const auto v = ini.Get(kLevelsSection, "txlevel"); v && ParseReal(*v, '.', db))
        levelsDock_->SetTxLevelDb(db);
    if (const auto v = ini.Get(kRxSection, "lines"))
        rxCopyDock_->SetLinesKept(std::atoi(v->c_str()));
    if (const auto on = ReadBool(ini, kRxSection, "timestamps")) rxCopyDock_->SetTimeStamps(*on);
    contactLogSubmode_ = QString::fromStdString(ini.Get(kLogSection, "submode").value_or(""));
    const auto file = ini.Get(kLogSection, "file");
    contactLogDock_->SetPath(file && !file->empty() ? QFile::decodeName(file->c_str())
                                                    : DefaultContactLogPath());
    if (const auto on = ReadBool(ini, kWindowSection, "statusbar"))
        statusBarAction_->setChecked(*on);
}

// After the start-up: the mode, squelch, AFC and NET as they were left.
void TForm1::RestoreStationState() {
    const IniFile& ini = ini_;
    // BPSK or an unknown word selects nothing and leaves the current mode. SelectMode is used
    // instead of a plain assignment so that the menu checks and the title follow.
    if (const auto mode = ini.Get(kStationSection, "mode")) {
        const QString m = QString::fromStdString(*mode).trimmed().toUpper();
        if (m == QStringLiteral("QPSK")) SelectMode(ModeQpsk);
        if (m == QStringLiteral("CW")) SelectMode(ModeCw);
    }
    // Index 1 is the squelch's off button. AUTO and other words leave the squelch alone.
    if (const auto sq = ini.Get(kStationSection, "squelch");
        sq && QString::fromStdString(*sq).trimmed().toUpper() == QStringLiteral("OFF"))
        SetSquelchIndex(1);
    // setChecked does not raise a click, so the handler is called by hand, as for the F3 key. When
    // nothing changes it is skipped, and the focus stays where it is.
    if (const auto afc = ReadBool(ini, kStationSection, "afc");
        afc && *afc != afcCkBox_->isChecked()) {
        afcCkBox_->setChecked(*afc);
        AfcCkBoxClick();
    }
    if (const auto net = ReadBool(ini, kStationSection, "net");
        net && *net != netCkBox_->isChecked()) {
        // Must precede NetCkBoxClick, which reads the box: with NET on it copies the receive
        // frequency to the transmit side.
        netCkBox_->setChecked(*net);
        NetCkBoxClick();
    }
}

void TForm1::SaveComforts(IniFile& ini) const {
    const Controls& c = station_.controls;
    const int mode = station_.OperatingMode;
    SetUnlessDefault(ini, kStationSection, "mode",
                     mode == ModeQpsk ? "QPSK"
                     : mode == ModeCw ? "CW"
                                      : "BPSK",
                     "BPSK");
    SetUnlessDefault(ini, kStationSection, "squelch", c.SquelchOff() ? "OFF" : "AUTO", "AUTO");
    SetUnlessDefault(ini, kStationSection, "afc", Bool(c.AfcChecked), "TRUE");
    SetUnlessDefault(ini, kStationSection, "net", Bool(c.NetChecked), "TRUE");
    SetUnlessDefault(ini, kLevelsSection, "txlevel", FormatReal(levelsDock_->TxLevelDb(), '.'),
                     "0");
    SetUnlessDefault(ini, kRxSection, "lines", std::to_string(rxCopyDock_->LinesKept()),
                     std::to_string(RxCopyDock::kDefaultLines));
    SetUnlessDefault(ini, kRxSection, "timestamps", Bool(rxCopyDock_->TimeStamps()), "FALSE");
    SetUnlessDefault(ini, kLogSection, "file",
                     QFile::encodeName(contactLogDock_->Path()).toStdString(),
                     QFile::encodeName(DefaultContactLogPath()).toStdString());
    SetUnlessDefault(ini, kLogSection, "submode", contactLogSubmode_.toStdString(), "");
    SetUnlessDefault(ini, kWindowSection, "statusbar", Bool(statusBarAction_->isChecked()),
                     "FALSE");
    WriteStoredMessages(ini, qsoDock_->Messages());
}

// A stored message goes the way typed text goes: into the transmit box and
// the transmit queue, by the rules of a paste.
void TForm1::SendStoredMessage(int index) {
    // The menu's Message 1 arrives here as index 0.
    if (index < 0 || index >= static_cast<int>(kStoredMessageCount) || !started_) return;
    const StoredMessage& m = qsoDock_->Messages()[static_cast<std::size_t>(index)];
    if (m.text.empty()) return;
    // While Tx Off or a CW identification is pending the box takes nothing.
    if (!station_.Enabled(Control::TxWindow)) {
        Beep();
        return;
    }
    // The Setup dialog may have changed the call since the last look.
    qsoDock_->SetMyCall(QString::fromStdString(station_.settings.Callsign));
    // Expanded at the moment of sending, so the fields and the time are the current ones.
    const std::string text = ExpandStoredMessage(m.text, qsoDock_->Fields(), std::time(nullptr));
    TxWindowType(QString::fromStdString(text), true);
    // Must follow the text: before it the station might not be transmitting yet, and TxOffBtnClick
    // would then do nothing.
    if (m.txOff) TxOffBtnClick();
}

void TForm1::LogContact() {
    qsoDock_->SetMyCall(QString::fromStdString(station_.settings.Callsign));
    const QsoFields f = qsoDock_->Fields();
    if (f.call.empty()) {
        Message(MessageKind::Warning,
                QStringLiteral("Enter the other station's call to log the contact"));
        return;
    }
    Contact c;
    c.call = f.call;
    c.name = f.name;
    c.rstSent = f.rst;
    c.rstReceived = qsoDock_->RstReceived().toStdString();
    c.myCall = f.myCall;
    // A Send CW contact is logged as CW; the submode setting names the PSK kind.
    if (station_.OperatingMode == ModeCw)
        c.mode = "CW";
    else
        c.submode = contactLogSubmode_.toStdString();
    c.end = qsoDock_->clock();
    c.start = qsoDock_->Started() != 0 ? qsoDock_->Started() : c.end;
    c.audioHz = station_.RxFreq();
    // With rig control the contact's frequency on the air is known too.
    if (rig_)
        if (const std::optional<RigDial> dial = rig_->Status().dial)
            c.frequencyHz = RfFrequency(*dial, c.audioHz);
    QString error;
    if (!contactLogDock_->Append(c, error)) {
        Message(MessageKind::Error, QStringLiteral("Contact not logged: ") + error);
        return;
    }
    statusBar_->showMessage(QStringLiteral("Logged ") + QString::fromStdString(f.call), 5000);
    qsoDock_->Clear();
}

void TForm1::ChooseContactLog() {
    QString path;
    if (options_.hooks.chooseFile) {
        path = options_.hooks.chooseFile(contactLogDock_->Path());
    } else {
        // Appended to, never replaced: no question about overwriting.
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Contact log"),
                                            contactLogDock_->Path(),
                                            QStringLiteral("ADIF files (*.adi);;All files (*)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    }
    // An empty path means the choice was cancelled. closing_ is tested after the dialog because
    // the window may begin to close while the dialog runs its own loop.
    if (path.isEmpty() || closing_) return;
    contactLogDock_->SetPath(path);
}

void TForm1::ComfortTick() {
    qsoDock_->SetMyCall(QString::fromStdString(station_.settings.Callsign));
    levelsDock_->ShowInput(inputMeter_.Take());
    StatusFacts facts = ReadStatus(station_, afcFollower_);
    // A rig that did not un-key may still be on the air.
    if (rig_ && !rig_->Status().unkeyError.empty()) facts.keyed = true;
    statusBar_->Show(facts);
}

// RxIdle calls this for each character it pops, just after the receive text has shown it, so both
// keep the same order.
void TForm1::ShowRxCopyChar(uint8_t c) {
    // Receive and transmit never run together: what comes while transmitting
    // is the operator's own text.
    rxCopyDock_->AddChar(c, station_.Transmitting());
}

void TForm1::ShowLiveChar(uint8_t c) {
    rxText_->ShowRxChar(c);
    ShowRxCopyChar(c);
    liveTail_.push_back(static_cast<char>(c));
    if (liveTail_.size() > kLiveTailKept + kLiveTailKept / 4)
        liveTail_.erase(0, liveTail_.size() - kLiveTailKept);
}

void TForm1::ShowHistory(double hz, const QByteArray& text, bool wasTuned) {
    // What the main receiver decoded before the choice goes first: none of
    // it may follow the history.
    uint8_t c = 0;
    while (station_.varicode.RxCharPop(c))
        ShowLiveChar(c);
    std::string_view history(text.constData(), static_cast<std::size_t>(text.size()));
    if (wasTuned) history = history.substr(0, bandview::UnshownHistoryLength(history, liveTail_));
    if (std::none_of(history.begin(), history.end(),
                     [](char ch) { return static_cast<uint8_t>(ch) > ' '; }))
        return;
    const std::string mark =
        "[text so far on " + QString::number(hz, 'f', 1).toStdString() + " Hz]";
    // The receive text: the mark and the history each start a line, and
    // the live text goes on below them.
    const std::vector<std::string>& lines = rxText_->Lines();
    if (!lines.empty() && !lines.back().empty()) rxText_->ShowRxChar(kKeyReturn);
    for (const char ch : mark)
        rxText_->ShowRxChar(static_cast<uint8_t>(ch));
    rxText_->ShowRxChar(kKeyReturn);
    for (const char ch : history)
        rxText_->ShowRxChar(static_cast<uint8_t>(ch));
    if (!lines.empty() && !lines.back().empty()) rxText_->ShowRxChar(kKeyReturn);
    rxCopyDock_->AddHistory(QString::fromStdString(mark), history);
}

} // namespace vorka
