// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog and the Setup command: what the dialog shows, what OK and
// Cancel take, and the order in which the devices are closed and reopened.
// Every run goes through the real modal loop; the operator's actions are
// queued to run once the dialog is up.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files/settings.h"
#include "core/station/frequency.h"
#include "core/station/station.h"
#include "gui/setup_dlg.h"

namespace {

using Log = std::vector<std::string>;

class LoggedCapture : public vorka::CaptureDevice {
  public:
    explicit LoggedCapture(Log& log) : log_(log) {}
    bool Open(uint32_t, std::string&) override {
        log_.push_back("capture open");
        return true;
    }
    void Close() override { log_.push_back("capture close"); }

  private:
    // Held by reference and not owned: both fakes write into one log, so the order of calls across
    // the two devices can be compared as a single list.
    Log& log_;
};

// The PTT counterpart of LoggedCapture, writing to the same log.
class LoggedPtt : public vorka::PttLine {
  public:
    explicit LoggedPtt(Log& log) : log_(log) {}
    bool Open(int port, std::string&) override {
        // The port number goes into the entry, so a test can tell which COM port was reopened:
        // port 2 gives "ptt open 2".
        log_.push_back("ptt open " + std::to_string(port));
        return true;
    }
    // Keying succeeds but is not logged, so it cannot add entries to the sequences the tests
    // compare in full.
    bool SetKeyed(bool) override { return true; }
    void Close() override { log_.push_back("ptt close"); }

  private:
    Log& log_;
};

// A receiving station: PTT port open, capture running when the rate is set.
struct Rig {
    // Member order matters. The log comes first because both fakes bind to it, and the host comes
    // before the station that refers to it. Destruction runs in reverse, so the station goes while
    // the devices, host and log still exist.
    Log log;
    vorka::HeadlessHost host;
    LoggedCapture capture{log};
    LoggedPtt ptt{log};
    vorka::Station st{host};

    // Brings the station to the state it is in before the operator picks Setup. A rate of 0.0
    // stands for no sample rate set, which the tests use to see what OK does from there.
    explicit Rig(double rate = 11025.0, const std::string& port = "COM1") {
        // The devices are attached before any step that opens one. The null argument leaves the
        // station without the device between capture and PTT.
        st.AttachDevices(&capture, nullptr, &ptt);
        // The name has to be in the settings before OpenPttPort is called, as the call takes no
        // port of its own.
        st.settings.PttPortName = port;
        st.OpenPttPort();
        st.ComputeRatePlan(rate);
        st.SetFrequency(st.settings.CentreFrequency, vorka::SideBoth);
        st.OpenCapture();
        // Drops the entries made while setting up, so the log a test sees starts with the Setup
        // command itself.
        log.clear();
    }
};

// A QStringList gives the tests filter() for picking out entries, and lets QCOMPARE report the
// first entry that differs.
QStringList Lines(const Log& log) {
    QStringList out;
    for (const auto& line : log)
        out << QString::fromStdString(line);
    return out;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The ways out of the dialog. OkButton and EnterKey accept; the other three must all act as
// Cancel.
enum class Leave { OkButton, CancelButton, EnterKey, EscapeKey, CloseBox };

// Tests derive the expected result from this, so a new way to accept the dialog has to be added
// here as well as in Press.
bool IsOk(Leave leave) {
    return leave == Leave::OkButton || leave == Leave::EnterKey;
}

// Carries out one way of leaving. The clicks and key events are handled before the call returns,
// so RunSetup can check straight afterwards whether the dialog has closed.
void Press(TSetupDlg& dlg, Leave leave) {
    switch (leave) {
    case Leave::OkButton:
        dlg.OKBtn->click();
        break;
    case Leave::CancelButton:
        dlg.CancelBtn->click();
        break;
    case Leave::EnterKey:
        // From an edit box, so that it is the default button that answers.
        QTest::keyClick(dlg.CFreqEdit, Qt::Key_Return);
        break;
    case Leave::EscapeKey:
        QTest::keyClick(dlg.CFreqEdit, Qt::Key_Escape);
        break;
    case Leave::CloseBox:
        // Goes through the widget's close event, as the window's own close box does, rather than
        // through either button.
        dlg.close();
        break;
    }
}

// Runs the Setup command; `operate` acts for the operator while the dialog is
// open, then the dialog is left by `leave`. False when the dialog was not up
// or `leave` did not close it.
bool RunSetup(Rig& rig, TSetupDlg& dlg, Leave leave, const std::function<void()>& operate = {}) {
    // Set only from inside the timer callback, so it stays false unless the callback ran and found
    // the dialog on screen.
    bool shown = false;
    bool stuck = false;
    // Queued before SetupMenuClick, because that call blocks in the modal loop. A zero timeout
    // fires only once an event loop runs, which by then is the dialog's own, with the dialog
    // already showing.
    QTimer::singleShot(0, &dlg, [&] {
        shown = dlg.isVisible();
        // The operator's actions come before the leave step, in the same callback. Calling an
        // empty std::function would throw, so the default argument is skipped here.
        if (shown && operate) operate();
        Press(dlg, leave);
        // If the chosen way out did not work, the modal loop would go on for good and hang the
        // test run. Rejecting the dialog ends the loop, and the flag turns the run into a failure.
        if (dlg.isVisible()) {
            stuck = true;
            dlg.reject();
        }
    });
    // Returns only after the dialog is gone and the devices have been dealt with, so callers can
    // check the settings and the complete log right after RunSetup.
    SetupMenuClick(rig.st, dlg);
    return shown && !stuck;
}

// Finds the visible caption by widget type. Check boxes and push buttons are both QAbstractButton;
// a group box keeps its caption as a title. An edit box matches neither and gives a null string.
QString TextOf(const QWidget* w) {
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    return {};
}

} // namespace

// Lets QTest carry Leave values in its data tables through addColumn and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Leave)

class SetupDlgTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest pairs a slot with the one of the same name plus "_data" and runs the test once per
    // row, so the two names must change together. The tests build their own Rig and dialog, so
    // nothing carries over from one row to the next.
    void layout_data();
    void layout();
    void pttItemsAndButtons();
    void okWithoutChangesRereadsTheDisplay_data();
    void okWithoutChangesRereadsTheDisplay();
    void sampleRate_data();
    void sampleRate();
    void refusedRateIsReported_data();
    void refusedRateIsReported();
    void centreFrequency_data();
    void centreFrequency();
    void pttPort_data();
    void pttPort();
    void unmatchedPortNameKeepsTheLastSelection();
    void optionsTakenOnOkOnly_data();
    void optionsTakenOnOkOnly();
    void devicesCloseAndReopenInOrder_data();
    void devicesCloseAndReopenInOrder();
    void deviceChoicesAppliedOnOkOnly_data();
    void deviceChoicesAppliedOnOkOnly();
    void deviceNamesComeBackWhole_data();
    void deviceNamesComeBackWhole();
    void receiverChoiceTakenOnOkOnly_data();
    void receiverChoiceTakenOnOkOnly();
};

// Positions are relative to the parent widget, which is why the three edit boxes share one
// rectangle: each sits at the same place inside its own group box.
void SetupDlgTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("where");
    QTest::addColumn<QString>("text");
    const QString dlg = "SetupDlg";
    QTest::newRow("GroupBox3") << "GroupBox3" << dlg << QRect(26, 4, 120, 50) << "Sample Rate Hz";
    QTest::newRow("SrateEdit") << "SrateEdit"
                               << "GroupBox3" << QRect(8, 21, 105, 20) << "";
    QTest::newRow("GroupBox1") << "GroupBox1" << dlg << QRect(26, 58, 120, 50)
                               << "Centre Frequency";
    QTest::newRow("CFreqEdit") << "CFreqEdit"
                               << "GroupBox1" << QRect(8, 21, 105, 20) << "";
    QTest::newRow("GroupBox2") << "GroupBox2" << dlg << QRect(26, 113, 120, 50) << "Callsign";
    QTest::newRow("CallsignEdit") << "CallsignEdit"
                                  << "GroupBox2" << QRect(8, 21, 105, 20) << "";
    QTest::newRow("InvertCkBox") << "InvertCkBox" << dlg << QRect(30, 173, 115, 17)
                                 << "Inverted QPSK";
    QTest::newRow("NarrowCkBox") << "NarrowCkBox" << dlg << QRect(160, 173, 105, 17)
                                 << "Narrow Filter";
    QTest::newRow("RadioGroup1") << "RadioGroup1" << dlg << QRect(162, 4, 103, 160)
                                 << "PTT control";
    QTest::newRow("OKBtn") << "OKBtn" << dlg << QRect(56, 204, 73, 27) << "OK";
    QTest::newRow("CancelBtn") << "CancelBtn" << dlg << QRect(164, 204, 69, 27) << "Cancel";
}

void SetupDlgTest::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, where);
    QFETCH(QString, text);
    TSetupDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Setup Options"));
    // Equal minimum and maximum sizes mean the operator cannot resize the dialog.
    QCOMPARE(dlg.minimumSize(), QSize(285, 243));
    QCOMPARE(dlg.maximumSize(), QSize(285, 243));
    QVERIFY(dlg.font().bold());

    // The search goes by object name and through all levels, so it also finds the edit boxes
    // nested in group boxes. Renaming an object in the dialog breaks this test.
    const auto* w = dlg.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), where);
    QCOMPARE(TextOf(w), text);
    // The device button sits in the free corner, clear of every original control.
    if (w->parentWidget() == &dlg) QVERIFY(!w->geometry().intersects(dlg.DevicesBtn->geometry()));
    QVERIFY(QRect(0, 0, 285, 243).contains(dlg.DevicesBtn->geometry()));
}

void SetupDlgTest::pttItemsAndButtons() {
    TSetupDlg dlg;
    QStringList items;
    for (const auto* item : dlg.RadioItems) {
        QCOMPARE(item->parentWidget(), dlg.RadioGroup1);
        items << item->text();
    }
    // The order is part of the contract: the index of an item is its COM number, with 0 for None.
    // pttPort uses these indexes to click items and to check the selection.
    QCOMPARE(items, (QStringList{"None", "COM1", "COM2", "COM3", "COM4"}));
    QCOMPARE(dlg.ItemIndex(), 0);
    QVERIFY(dlg.OKBtn->isDefault());
    QVERIFY(!dlg.CancelBtn->isDefault());
    // The dialog is not on screen here, so isVisible would be false whatever the panel's state.
    // isVisibleTo tells whether the panel would appear if the dialog were shown.
    QVERIFY(!dlg.DevicesPanel->isVisibleTo(&dlg));
}

void SetupDlgTest::okWithoutChangesRereadsTheDisplay_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("shown");
    QTest::newRow("point") << '.' << "11024.9";
    QTest::newRow("comma") << ',' << "11024,9";
}

void SetupDlgTest::okWithoutChangesRereadsTheDisplay() {
    QFETCH(char, separator);
    QFETCH(QString, shown);
    // A rate with two decimals shows that OK reads the text back: 11024.87 is displayed as
    // 11024.9, and 11024.9 is what the plan holds afterwards although nothing was typed.
    Rig rig(11024.87);
    // Moves the receive side off the centre, so its return to 1000 after OK can be seen.
    rig.st.SetFrequency(1234.5, vorka::SideReceive);
    TSetupDlg dlg(nullptr, separator);
    QString rateText, freqText;
    QWidget* focused = nullptr;
    QSize size;
    QVERIFY(RunSetup(rig, dlg, Leave::OkButton, [&] {
        rateText = dlg.SrateEdit->text();
        freqText = dlg.CFreqEdit->text();
        // Taken while the dialog is up, since the focus and size the operator sees are what count,
        // not those left after it closes.
        focused = dlg.focusWidget();
        size = dlg.size();
    }));
    QCOMPARE(rateText, shown);
    QCOMPARE(freqText, QStringLiteral("1000"));
    QCOMPARE(focused, dlg.OKBtn);
    QCOMPARE(size, QSize(285, 243));

    QCOMPARE(rig.st.plan.SampleRate, 11024.9);
    QCOMPARE(rig.st.RxFreq(), 1000.0);
    QCOMPARE(rig.st.freq.TxFreq, 1000.0);
    // The host's texts are checked as well as the numbers, so the retuning must also have reached
    // the display.
    QCOMPARE(Q(rig.host.rxText), QStringLiteral("1000"));
    QCOMPARE(Q(rig.host.txText), QStringLiteral("1000"));
}

void SetupDlgTest::sampleRate_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<double>("rate");    // SampleRate afterwards
    // The dialog's working copy takes an accepted rate even when the dialog is then cancelled; the
    // station's own rate follows only on OK. The two Cancel rows below are where the columns
    // differ.
    QTest::addColumn<double>("working"); // SetupSampleRate afterwards
    const auto ok = Leave::OkButton;
    const auto cancel = Leave::CancelButton;
    // Both limits are exclusive: 12000 and 3999 are refused themselves, while 11999.9 is taken.
    QTest::newRow("12000 refused") << '.' << 11025.0 << "11025.0"
                                   << "12000" << ok << 11025.0 << 11025.0;
    QTest::newRow("3999 refused") << '.' << 11025.0 << "11025.0"
                                  << "3999" << ok << 11025.0 << 11025.0;
    QTest::newRow("11025.5 taken") << '.' << 11025.0 << "11025.0"
                                   << "11025.5" << ok << 11025.5 << 11025.5;
    // The blanks around the number also check that surrounding spaces do not make it unreadable.
    QTest::newRow("just below 12000") << '.' << 11025.0 << "11025.0"
                                      << " 11999.9 " << ok << 11999.9 << 11999.9;
    QTest::newRow("unparsable") << '.' << 11025.0 << "11025.0"
                                << "11025 Hz" << ok << 11025.0 << 11025.0;
    QTest::newRow("not set, OK starts capture") << '.' << 0.0 << "0.0"
                                                << "11025" << ok << 11025.0 << 11025.0;
    QTest::newRow("not set, Cancel") << '.' << 0.0 << "0.0"
                                     << "11025" << cancel << 0.0 << 11025.0;
    QTest::newRow("Cancel keeps it in the working copy") << '.' << 11025.0 << "11025.0"
                                                         << "8000" << cancel << 11025.0 << 8000.0;
    QTest::newRow("comma") << ',' << 8000.0 << "8000,0"
                           << "11025,5" << ok << 11025.5 << 11025.5;
    // The separator given to the dialog is the only one accepted: with a comma set, "11025.5" is
    // refused and the rate stays at 8000.
    QTest::newRow("comma refuses a point") << ',' << 8000.0 << "8000,0"
                                           << "11025.5" << ok << 8000.0 << 8000.0;
}

void SetupDlgTest::sampleRate() {
    QFETCH(char, separator);
    QFETCH(double, start);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(Leave, leave);
    QFETCH(double, rate);
    QFETCH(double, working);
    Rig rig(start);
    TSetupDlg dlg(nullptr, separator);
    QString rateText;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        rateText = dlg.SrateEdit->text();
        dlg.SrateEdit->setText(typed);
    }));
    QCOMPARE(rateText, shown);
    QCOMPARE(rig.st.plan.SampleRate, rate);
    // Read from the dialog object, which outlives its showing; this is how the value kept after
    // Cancel can be seen.
    QCOMPARE(dlg.SetupSampleRate, working);
    // Capture comes back last whenever there is a rate to open it at.
    QCOMPARE(!rig.log.empty() && rig.log.back() == "capture open", rate != 0.0);
}

void SetupDlgTest::refusedRateIsReported_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("typed"); // empty: left as shown
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<QString>("message"); // empty: none
    const auto ok = Leave::OkButton;
    // Shared by the expected messages. Before it comes the text just as typed, such as "8 kHz",
    // and after it a sentence that depends on whether a rate was set before.
    const QString range = "it must be more than 3999 and less than 12000 Hz.";
    QTest::newRow("48000") << 11025.0 << "48000" << ok
                           << "Sample rate 48000 not accepted: " + range + " It stays 11025.0 Hz.";
    QTest::newRow("unparsable, none set")
        << 0.0 << "8 kHz" << ok
        << "Sample rate 8 kHz not accepted: " + range + " No sample rate is set.";
    QTest::newRow("taken") << 11025.0 << "11024.5" << ok << "";
    // The box shows 0.0, which is out of range, yet OK must not complain about a value the
    // operator never touched.
    QTest::newRow("unchanged, none set") << 0.0 << "" << ok << "";
    QTest::newRow("Cancel") << 11025.0 << "48000" << Leave::CancelButton << "";
}

void SetupDlgTest::refusedRateIsReported() {
    QFETCH(double, start);
    QFETCH(QString, typed);
    QFETCH(Leave, leave);
    QFETCH(QString, message);
    Rig rig(start);
    TSetupDlg dlg;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        if (!typed.isEmpty()) dlg.SrateEdit->setText(typed);
    }));
    // The exact count matters: one refusal gives one message, and neither Cancel nor an accepted
    // rate gives any.
    QCOMPARE(rig.host.messages, message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(rig.host.lastMessageKind, vorka::MessageKind::Warning);
        QCOMPARE(Q(rig.host.lastMessage), message);
    }
    // "11024.5" is the only entry in the table that is accepted on OK, so every other row must end
    // at the rate it started with.
    QCOMPARE(rig.st.plan.SampleRate, typed == "11024.5" ? 11024.5 : start);
}

void SetupDlgTest::centreFrequency_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<double>("centre");
    QTest::addColumn<bool>("told"); // refused with a message
    const auto ok = Leave::OkButton;
    // Only what the frequency boxes accept, 32 to 3000 Hz.
    QTest::newRow("5000 refused") << 1000.0 << "1000"
                                  << "5000" << ok << 1000.0 << true;
    QTest::newRow("20000 refused") << 1000.0 << "1000"
                                   << "20000" << ok << 1000.0 << true;
    // Unlike the sample rate limits, these are inclusive: 3000 is taken and 3000.5 refused.
    QTest::newRow("3000 taken") << 1000.0 << "1000"
                                << "3000" << ok << 3000.0 << false;
    QTest::newRow("3000.5 refused") << 1000.0 << "1000"
                                    << "3000.5" << ok << 1000.0 << true;
    QTest::newRow("31 refused") << 1000.0 << "1000"
                                << "31" << ok << 1000.0 << true;
    // The limit applies to the value before any rounding. 31.5 would round to 32 and pass, but is
    // refused, and 32.5 in the next row is stored with its fraction.
    QTest::newRow("31.5 refused") << 1000.0 << "1000"
                                  << "31.5" << ok << 1000.0 << true;
    QTest::newRow("32.5 taken") << 1000.0 << "1000"
                                << "32.5" << ok << 32.5 << false;
    QTest::newRow("unparsable") << 1000.0 << "1000"
                                << "1k" << ok << 1000.0 << true;
    QTest::newRow("empty") << 1000.0 << "1000"
                           << "" << ok << 1000.0 << true;
    // The same entry that OK refuses with a message draws none on Cancel, as the field is not
    // judged then.
    QTest::newRow("on OK only") << 1000.0 << "1000"
                                << "5000" << Leave::CancelButton << 1000.0 << false;
    // Shown rounded, halves to even, and read back as shown.
    QTest::newRow("2500.5 shown 2500") << 2500.5 << "2500"
                                       << "2500" << ok << 2500.0 << false;
    QTest::newRow("1501.5 shown 1502") << 1501.5 << "1502"
                                       << "1502" << ok << 1502.0 << false;
}

void SetupDlgTest::centreFrequency() {
    QFETCH(double, start);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(Leave, leave);
    QFETCH(double, centre);
    QFETCH(bool, told);
    Rig rig;
    rig.st.settings.CentreFrequency = start;
    // The two sides are tuned apart, transmit to the start value and receive to 1234.5, so the
    // checks at the end can tell a retuned station from one left alone.
    rig.st.SetFrequency(start, vorka::SideTransmit);
    rig.st.SetFrequency(1234.5, vorka::SideReceive);
    TSetupDlg dlg;
    QString freqText;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        freqText = dlg.CFreqEdit->text();
        dlg.CFreqEdit->setText(typed);
    }));
    QCOMPARE(freqText, shown);
    QCOMPARE(rig.st.settings.CentreFrequency, centre);
    QCOMPARE(rig.host.messages, told ? 1 : 0);
    if (told)
        QCOMPARE(Q(rig.host.lastMessage),
                 "Centre frequency " + typed + " not accepted: it must be 32 to 3000 Hz");
    // OK tunes both sides to the centre, refused or not; Cancel leaves the tuning.
    QCOMPARE(rig.st.RxFreq(), IsOk(leave) ? centre : 1234.5);
    // After Cancel the transmit side must still be at the start value it was given above.
    QCOMPARE(rig.st.freq.TxFreq, IsOk(leave) ? centre : start);
}

void SetupDlgTest::pttPort_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("shownItem");
    QTest::addColumn<int>("clicked"); // -1: none
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<QString>("port");
    // What the log must show opened after the dialog closes. Cancelling reopens the port that was
    // in use before; choosing None opens nothing.
    QTest::addColumn<QStringList>("reopened");
    const QStringList com1{"ptt open 1"};
    QTest::newRow("COM2, Cancel") << "COM1" << 1 << 2 << Leave::CancelButton << "COM1" << com1;
    QTest::newRow("COM2, Escape") << "COM1" << 1 << 2 << Leave::EscapeKey << "COM1" << com1;
    QTest::newRow("COM2, close box") << "COM1" << 1 << 2 << Leave::CloseBox << "COM1" << com1;
    QTest::newRow("COM2, OK") << "COM1" << 1 << 2 << Leave::OkButton << "COM2"
                              << QStringList{"ptt open 2"};
    QTest::newRow("COM4, Enter") << "COM1" << 1 << 4 << Leave::EnterKey << "COM4"
                                 << QStringList{"ptt open 4"};
    // A new dialog starts on item 0, and OK stores the selected item's own text, so "NONE" in the
    // settings comes back as "None".
    QTest::newRow("NONE shows None")
        << "NONE" << 0 << -1 << Leave::OkButton << "None" << QStringList{};
    QTest::newRow("None, OK") << "COM3" << 3 << 0 << Leave::OkButton << "None" << QStringList{};
}

void SetupDlgTest::pttPort() {
    QFETCH(QString, start);
    QFETCH(int, shownItem);
    QFETCH(int, clicked);
    QFETCH(Leave, leave);
    QFETCH(QString, port);
    QFETCH(QStringList, reopened);
    Rig rig(11025.0, start.toStdString());
    TSetupDlg dlg;
    // No row expects -2, so the comparison fails if the value was never read from the dialog.
    int selected = -2;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        selected = dlg.ItemIndex();
        // Clicked like an operator would, so the previous item is released by the radio buttons
        // themselves. The test for -1 must come first, as the cast would turn it into a huge
        // index.
        if (clicked >= 0) dlg.RadioItems[static_cast<std::size_t>(clicked)]->click();
    }));
    QCOMPARE(selected, shownItem);
    QCOMPARE(Q(rig.st.settings.PttPortName), port);
    // Keeps only the PTT openings. The full order of closing and reopening is checked in
    // devicesCloseAndReopenInOrder.
    QStringList opens = Lines(rig.log).filter("ptt open");
    QCOMPARE(opens, reopened);
}

// Shows one dialog object twice, because the selection left by the first showing is what the
// second one must keep.
void SetupDlgTest::unmatchedPortNameKeepsTheLastSelection() {
    Rig rig(11025.0, "COM3");
    TSetupDlg dlg;
    QVERIFY(RunSetup(rig, dlg, Leave::CancelButton));
    QCOMPARE(dlg.ItemIndex(), 3);

    // Matching is case-sensitive: "com2" selects nothing, COM3 stays selected.
    rig.st.settings.PttPortName = "com2";
    // Without this the openings from the first showing would still be in the log and spoil the
    // check of the second.
    rig.log.clear();
    int selected = -2;
    std::string saved;
    QVERIFY(RunSetup(rig, dlg, Leave::OkButton, [&] {
        selected = dlg.ItemIndex();
        // The dialog keeps the name as it stood in the settings, "com2", even though no item
        // matches it.
        saved = dlg.SavedPttPortName;
    }));
    QCOMPARE(selected, 3);
    QCOMPARE(Q(saved), QStringLiteral("com2"));
    // OK writes the text of the selected item, so the unmatched name is replaced by COM3, and that
    // is the port then opened.
    QCOMPARE(Q(rig.st.settings.PttPortName), QStringLiteral("COM3"));
    QCOMPARE(rig.log.back(), std::string("capture open"));
    QCOMPARE(Lines(rig.log).filter("ptt open"), QStringList{"ptt open 3"});
}

void SetupDlgTest::optionsTakenOnOkOnly_data() {
    QTest::addColumn<Leave>("leave");
    QTest::newRow("OK") << Leave::OkButton;
    QTest::newRow("Cancel") << Leave::CancelButton;
}

void SetupDlgTest::optionsTakenOnOkOnly() {
    QFETCH(Leave, leave);
    Rig rig;
    rig.st.settings.Callsign = "NoCall";
    TSetupDlg dlg;
    QString shownCall;
    // Starting from true makes the checks below fail unless the boxes were really read as
    // unticked.
    bool shownInvert = true, shownNarrow = true;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        shownCall = dlg.CallsignEdit->text();
        shownInvert = dlg.InvertCkBox->isChecked();
        shownNarrow = dlg.NarrowCkBox->isChecked();
        // Selecting the old callsign first makes the typing replace it; otherwise the new
        // characters would be added to "NoCall".
        dlg.CallsignEdit->selectAll();
        // Twelve characters are typed and ten are kept: "AB1CDEFGHIJK" ends up as "AB1CDEFGHI".
        QTest::keyClicks(dlg.CallsignEdit, "AB1CDEFGHIJK");
        dlg.InvertCkBox->click();
        dlg.NarrowCkBox->click();
    }));
    QCOMPARE(shownCall, QStringLiteral("NoCall"));
    QVERIFY(!shownInvert);
    QVERIFY(!shownNarrow);
    const bool ok = IsOk(leave);
    QCOMPARE(Q(rig.st.settings.Callsign), ok ? "AB1CDEFGHI" : "NoCall");
    QCOMPARE(rig.st.settings.InvertQpsk, ok);
    QCOMPARE(rig.st.settings.NarrowFilter, ok);
}

void SetupDlgTest::receiverChoiceTakenOnOkOnly_data() {
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("startEnhanced");
    QTest::newRow("to enhanced, OK") << Leave::OkButton << false;
    QTest::newRow("to enhanced, Escape") << Leave::EscapeKey << false;
    QTest::newRow("to standard, Enter") << Leave::EnterKey << true;
    QTest::newRow("to standard, Cancel") << Leave::CancelButton << true;
}

void SetupDlgTest::receiverChoiceTakenOnOkOnly() {
    QFETCH(Leave, leave);
    QFETCH(bool, startEnhanced);
    using vorka::ReceiverKind;
    const ReceiverKind start = startEnhanced ? ReceiverKind::Enhanced : ReceiverKind::Standard;
    const ReceiverKind other = startEnhanced ? ReceiverKind::Standard : ReceiverKind::Enhanced;
    Rig rig;
    rig.st.settings.Receiver = start;
    TSetupDlg dlg;
    int shown = -1;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        // The receiver list is in the panel that this button opens, so it has to be pressed before
        // the list can take the focus and keys.
        dlg.DevicesBtn->click();
        shown = dlg.ReceiverBox->currentData().toInt();
        // Chosen from the list with the keyboard, as an operator would.
        dlg.ReceiverBox->setFocus();
        // Standard stands above Enhanced in the list, so Down goes from Standard to Enhanced and
        // Up goes back. Changing the order of the items breaks this.
        QTest::keyClick(dlg.ReceiverBox, startEnhanced ? Qt::Key_Up : Qt::Key_Down);
    }));
    QCOMPARE(shown, static_cast<int>(start));
    QCOMPARE(rig.st.settings.Receiver, IsOk(leave) ? other : start);
}

void SetupDlgTest::devicesCloseAndReopenInOrder_data() {
    QTest::addColumn<Leave>("leave");
    QTest::newRow("OK") << Leave::OkButton;
    QTest::newRow("Cancel") << Leave::CancelButton;
}

void SetupDlgTest::devicesCloseAndReopenInOrder() {
    QFETCH(Leave, leave);
    Rig rig;
    TSetupDlg dlg;
    Log whileOpen;
    // A copy of the log is taken while the dialog is up. It separates what was closed before the
    // operator could act from what was reopened afterwards.
    QVERIFY(RunSetup(rig, dlg, leave, [&] { whileOpen = rig.log; }));
    QCOMPARE(Lines(whileOpen), (QStringList{"capture close", "ptt close"}));
    QCOMPARE(Lines(rig.log),
             (QStringList{"capture close", "ptt close", "ptt open 1", "capture open"}));
}

void SetupDlgTest::deviceChoicesAppliedOnOkOnly_data() {
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("edit");
    QTest::newRow("edited, OK") << Leave::OkButton << true;
    QTest::newRow("edited, Cancel") << Leave::CancelButton << true;
    // Opens the device panel and presses OK without a change. The applier must not run then, so
    // that merely looking does not rebuild the devices.
    QTest::newRow("looked at, OK") << Leave::OkButton << false;
}

void SetupDlgTest::deviceChoicesAppliedOnOkOnly() {
    QFETCH(Leave, leave);
    QFETCH(bool, edit);
    Rig rig;
    // Not a name from the list below, so the box must show it as free text instead of falling back
    // to a listed device.
    rig.st.settings.CaptureDevice = "file:/old.wav";
    TSetupDlg dlg;
    // Replaces the real sound hardware with three fixed cards. The two numbers after the host name
    // are input and output channels: A and B have no outputs and C no inputs, so the capture list
    // gets A and B and the playback list only C.
    dlg.SetDeviceLister([] {
        return std::vector<vorka::SoundDeviceInfo>{{"Card A", "ALSA", 2, 0, 44100.0, 0},
                                                   {"Card B", "ALSA", 1, 0, 48000.0, 1},
                                                   {"Card C", "JACK", 0, 2, 48000.0, 2}};
    });
    // An empty optional means the applier was never called, which settings with default values
    // could not tell apart.
    std::optional<vorka::Settings> applied;
    dlg.SetDeviceApplier([&](const vorka::Settings& s) {
        // Logged among the device calls so that the place of the rebuild in the sequence can be
        // checked.
        rig.log.push_back("apply devices");
        applied = s;
    });

    bool compact = false;
    int grownHeight = 0;
    QRect okWhere;
    QStringList captureItems, playbackItems;
    QString captureText;
    QVERIFY(RunSetup(rig, dlg, leave, [&] {
        compact = dlg.size() == QSize(285, 243) && !dlg.DevicesPanel->isVisible();
        dlg.DevicesBtn->click();
        grownHeight = dlg.height();
        // The dialog grows to make room for the panel; the OK button must stay where it was.
        okWhere = dlg.OKBtn->geometry();
        for (int i = 0; i < dlg.CaptureDeviceBox->count(); ++i)
            captureItems << dlg.CaptureDeviceBox->itemText(i);
        for (int i = 0; i < dlg.PlaybackDeviceBox->count(); ++i)
            playbackItems << dlg.PlaybackDeviceBox->itemText(i);
        captureText = dlg.CaptureDeviceBox->currentText();
        // The lists have already been read by now, so a row without edits still checks their
        // contents.
        if (!edit) return;
        dlg.CaptureDeviceBox->setCurrentIndex(1);
        // The playback box takes typed text as well as listed cards, here a file to write to.
        dlg.PlaybackDeviceBox->setEditText("file:/tmp/out.wav");
        dlg.ComPathEdits[1]->setText("/dev/ttyUSB0");
        // Leaves the focus inside the panel, so the second showing has to bring it back to OK by
        // itself.
        dlg.ComPathEdits[1]->setFocus();
    }));
    QVERIFY(compact);
    QVERIFY(grownHeight > 243);
    QCOMPARE(okWhere, QRect(56, 204, 73, 27));
    QCOMPARE(captureItems, (QStringList{"Card A", "Card B"}));
    QCOMPARE(playbackItems, QStringList{"Card C"});
    QCOMPARE(captureText, QStringLiteral("file:/old.wav"));

    // A reference to the live settings, so the comparisons after the second showing use their
    // values at that time.
    const vorka::Settings& s = rig.st.settings;
    if (edit && IsOk(leave)) {
        QVERIFY(applied);
        QCOMPARE(Q(applied->CaptureDevice), QStringLiteral("Card B"));
        QCOMPARE(Q(applied->PlaybackDevice), QStringLiteral("file:/tmp/out.wav"));
        QCOMPARE(Q(applied->ComPaths[1]), QStringLiteral("/dev/ttyUSB0"));
        // Rebuilt while everything is closed, before the port and capture reopen.
        QCOMPARE(Lines(rig.log), (QStringList{"capture close", "ptt close", "apply devices",
                                              "ptt open 1", "capture open"}));
    } else {
        QVERIFY(!applied);
        QCOMPARE(Q(s.CaptureDevice), QStringLiteral("file:/old.wav"));
        QCOMPARE(Q(s.PlaybackDevice), QString());
        QCOMPARE(Q(s.ComPaths[1]), QString());
    }

    // The next showing opens at the original size, filled from the settings,
    // with the focus back on OK.
    QString captureAgain, comAgain;
    QWidget* focused = nullptr;
    QVERIFY(RunSetup(rig, dlg, Leave::CancelButton, [&] {
        compact = dlg.size() == QSize(285, 243) && !dlg.DevicesPanel->isVisible();
        captureAgain = dlg.CaptureDeviceBox->currentText();
        comAgain = dlg.ComPathEdits[1]->text();
        focused = dlg.focusWidget();
    }));
    QVERIFY(compact);
    QCOMPARE(captureAgain, Q(s.CaptureDevice));
    QCOMPARE(comAgain, Q(s.ComPaths[1]));
    QCOMPARE(focused, dlg.OKBtn);
}

void SetupDlgTest::deviceNamesComeBackWhole_data() {
    QTest::addColumn<QByteArray>("name");
    // The separators of a --list-devices line, and bytes that are not UTF-8.
    QTest::newRow("list-line separators")
        << QByteArray("7: USB Mic: front (in 2, out 0, default rate 48000) (in 1");
    // 0xFF cannot occur in UTF-8, and 0xE9 must not be followed by a space. A round trip through
    // QString would replace both bytes and lose the name, so the column and the comparisons use
    // QByteArray.
    QTest::newRow("not UTF-8") << QByteArray("Karte \xE9 \xFF");
}

// A listed device chosen in the dialog is stored under its name exactly,
// and once stored it stays as it is through a showing that changes nothing.
void SetupDlgTest::deviceNamesComeBackWhole() {
    QFETCH(QByteArray, name);
    const std::string device = name.toStdString();
    Rig rig;
    int applied = 0;
    // Gives a dialog its device list and a counting applier. It is shared so that the dialogs made
    // later in the test see the same devices and add to the same count.
    auto prepare = [&](TSetupDlg& d) {
        d.SetDeviceLister([&] {
            // Both devices have inputs and outputs, so both appear in each list and index 1 is the
            // tested name in either box.
            return std::vector<vorka::SoundDeviceInfo>{{"Other", "ALSA", 1, 1, 44100.0, 0},
                                                       {device, "JACK", 2, 2, 48000.0, 1}};
        });
        d.SetDeviceApplier([&](const vorka::Settings&) { ++applied; });
    };
    TSetupDlg dlg;
    prepare(dlg);

    QString tip;
    QVERIFY(RunSetup(rig, dlg, Leave::OkButton, [&] {
        dlg.DevicesBtn->click();
        dlg.CaptureDeviceBox->setCurrentIndex(1);
        dlg.PlaybackDeviceBox->setCurrentIndex(1);
        // The host, channels and default rate go into the tooltip, so the item text does not have
        // to carry them next to the name.
        tip = dlg.CaptureDeviceBox->itemData(1, Qt::ToolTipRole).toString();
    }));
    // Two devices were changed, but one OK calls the applier once.
    QCOMPARE(applied, 1);
    QCOMPARE(QByteArray::fromStdString(rig.st.settings.CaptureDevice), name);
    QCOMPARE(QByteArray::fromStdString(rig.st.settings.PlaybackDevice), name);
    QCOMPARE(tip, QStringLiteral("JACK, in 2, out 2, default rate 48000 Hz"));

    // Looked at in a dialog just made, with the lists shown and without: no
    // change either way, to the devices nor to a COM port's path.
    rig.st.settings.ComPaths[2] = device;
    // A new dialog for each pass, so no choice is remembered from an earlier showing. In the
    // second pass the device panel is never opened, and OK must still leave the stored names as
    // they are.
    for (const bool lists : {true, false}) {
        TSetupDlg again;
        prepare(again);
        QVERIFY(RunSetup(rig, again, Leave::OkButton, [&] {
            if (lists) again.DevicesBtn->click();
        }));
        // Still the one call from the first showing: neither pass may count as a change.
        QCOMPARE(applied, 1);
        QCOMPARE(QByteArray::fromStdString(rig.st.settings.CaptureDevice), name);
        QCOMPARE(QByteArray::fromStdString(rig.st.settings.PlaybackDevice), name);
        QCOMPARE(QByteArray::fromStdString(rig.st.settings.ComPaths[2]), name);
    }
}

int main(int argc, char** argv) {
    // Lets the tests run without a display, unless the caller has named a platform. It has to come
    // before QApplication, which picks the platform plugin when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetupDlgTest test;
    // The result is 0 when every test passes and otherwise reflects the failures, so the exit code
    // tells the test runner how it went.
    return QTest::qExec(&test, argc, argv);
}

#include "setup_dlg_test.moc"
