// SPDX-License-Identifier: GPL-3.0-or-later
// What is built around the window, on the real window: stored messages, the
// QSO fields, levels, the status bar, the contact log, the receive copy and
// the state kept for the next start.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/files/adif.h"
#include "core/station/rig.h"
#include "form_fixture.h"
#include "gui/comforts/contact_log.h"
#include "gui/comforts/level_meter.h"
#include "gui/comforts/qso_dock.h"
#include "gui/comforts/rx_copy_dock.h"
#include "gui/comforts/status_bar.h"
#include "gui/widgets/rx_text_view.h"

namespace vorka::testing {
namespace {

// The result is compared with Queued(), which holds ints because control codes such as TxEnd sit
// in the queue beside characters. Keep the strings plain ASCII: where char is signed, a byte above
// 127 would become a negative number here.
std::vector<int> Codes(const std::string& s) {
    return {s.begin(), s.end()};
}

class Comforts : public FormTest {
  protected:
    // Goes through the line edits of the dock, found by object name, so the form sees the same
    // text changes as when an operator fills in the fields.
    void SetQso(const char* call, const char* name) {
        Find<QLineEdit>("QsoCall")->setText(QString::fromLatin1(call));
        Find<QLineEdit>("QsoName")->setText(QString::fromLatin1(name));
    }
    // Binary mode keeps every CR and LF as it was written. A file that does not exist gives an
    // empty string and not a failure, which the check for "nothing logged yet" depends on.
    std::string ReadFile(const QString& path) const {
        std::ifstream in(path.toStdString(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// ---- stored messages ----

TEST_F(Comforts, StoredMessageGoesThroughTheTransmitQueueWithItsFields) {
    Start("[vorka]\r\nsamplerate=11025\r\ncallsign=N0SET\r\n");
    SetQso("DL1ABC", "Jo");
    StoredMessages m = DefaultStoredMessages();
    // The fields are label, text and the Tx Off flag. Index 6 answers to Ctrl+7 and index 1 to
    // Ctrl+2, as the keys count from one.
    m[6] = {"Hi", "{CALL} de {MYCALL}\n{NAME} {RST}", false};
    m[1] = {"Bye", "73 {CALL}", true};
    form->Qso().SetMessages(m);
    StartTransmitting();

    // A button: text queued as typed, Enter for the line end, shown in the box.
    form->Qso().MessageButton(6)->click();
    // The newline in the stored text is queued as a carriage return, while the box shows it as a
    // line break. {RST} becomes 599 although the test never sets a report.
    EXPECT_EQ(Queued(), Codes("DL1ABC de N0SET\rJo 599"));
    EXPECT_EQ(Find<QLabel>("QsoMyCall")->text(), QStringLiteral("N0SET"));
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" aDL1ABC de N0SET\n Jo 599"));
    EXPECT_FALSE(station().txq.TxOffPending);
    // Queued() is compared as a whole further down, so the first message has to be gone before the
    // second is sent.
    station().txq.ClearQueue();

    // Its key, with the ending that does Tx Off; the call as Setup left it.
    station().settings.Callsign = "N1NEW";
    // m is the test's own copy, so the edit reaches the dock only through another SetMessages.
    m[1].text = "73 {CALL} de {MYCALL}";
    form->Qso().SetMessages(m);
    Press(Qt::Key_2, Qt::ControlModifier);
    std::vector<int> want = Codes("73 DL1ABC de N1NEW");
    // A message with the Tx Off flag puts TxEnd behind its last character and leaves TxOffPending
    // set, which the next step needs.
    want.push_back(TxEnd);
    EXPECT_EQ(Queued(), want);
    EXPECT_TRUE(station().txq.TxOffPending);

    // With Tx Off pending nothing more goes in.
    const int beepsBefore = beeps;
    // Refusing the message shows in two ways: the queue is still exactly what it was, and there is
    // one more beep.
    Press(Qt::Key_7, Qt::ControlModifier);
    EXPECT_EQ(Queued(), want);
    EXPECT_EQ(beeps, beepsBefore + 1);
}

TEST_F(Comforts, StoredMessagesAreEditedAndKept) {
    Start();
    // The click on the edit button does not return until the dialog closes, so the work inside the
    // dialog has to be scheduled before the click. The zero timer then fires in the event loop of
    // the open dialog. A failed ASSERT leaves only this lambda, not the test.
    QTimer::singleShot(0, [this] {
        auto* dlg = dynamic_cast<StoredMessagesDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->Choice()->setCurrentIndex(4);
        dlg->Label()->setText(QStringLiteral("Rig"));
        dlg->Text()->setPlainText(QStringLiteral("Rig here: {NAME}\n"));
        dlg->TxOff()->setChecked(true);
        dlg->Choice()->setCurrentIndex(0); // the edit is kept while another is shown
        dlg->accept();
    });
    // Acts only if a stored messages dialog is still up when it fires. After accept() there
    // normally is none, and the cast then gives null and nothing happens.
    QTimer::singleShot(0, [] {
        if (auto* dlg = dynamic_cast<StoredMessagesDialog*>(QApplication::activeModalWidget()))
            dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    form->Qso().EditButton()->click();
    EXPECT_EQ(form->Qso().MessageButton(4)->text(), QStringLiteral("Rig"));
    EXPECT_EQ(form->Qso().Messages()[4].text, "Rig here: {NAME}\n");
    EXPECT_TRUE(form->Qso().Messages()[4].txOff);
    Close();
    const std::string ini = ReadIni();
    // The file numbers messages from one, so index 4 is stored as label5, text5 and txoff5. The
    // line end inside the text is written as a backslash and an n, which keeps the value on a
    // single line of the file.
    EXPECT_NE(
        ini.find("[vorka.messages]\r\nlabel5=Rig\r\ntext5=Rig here: {NAME}\\n\r\ntxoff5=TRUE\r\n"),
        std::string::npos)
        << ini;
    // The old form is destroyed before the next one starts. The second start must find the
    // settings just saved, so it gets no ini text of its own. Message 0, which was not edited,
    // still has to read "CQ".
    form.reset();
    Start(nullptr);
    EXPECT_EQ(form->Qso().Messages()[4].label, "Rig");
    EXPECT_EQ(form->Qso().Messages()[0].label, "CQ");
}

// ---- levels and status ----

// Delivers the blocks put in it, one per pump.
class FeedingCapture : public LiveCapture {
  public:
    // The single = is an assignment: it marks the device open and returns true, so opening
    // succeeds whatever rate is asked for.
    bool Open(uint32_t, std::string&) override { return open = true; }
    void Close() override { open = false; }
    // Delivers nothing while closed or when no block is left. The event gets a pointer into the
    // front block, so that block may be erased only after the call has returned.
    void Pump(DeviceEvents& events) override {
        if (!open || blocks.empty()) return;
        events.CaptureBlock(blocks.front().data(), static_cast<uint32_t>(blocks.front().size()));
        blocks.erase(blocks.begin());
    }
    bool open = false;
    // Raw bytes of 16-bit samples, low byte first. The test refills this while the form is
    // running, and each block is used once.
    std::vector<std::vector<uint8_t>> blocks;
};

TEST_F(Comforts, InputLevelIsMeasuredOnTheCapturePath) {
    // Both this flag and the factory must be set before Start(), since the capture device is
    // created in there; feed is checked right after it.
    realCapture = true;
    // A plain pointer to an object that the form's side owns through the returned unique_ptr, so
    // it must not be used after the form is gone. The factory holds this variable by reference.
    FeedingCapture* feed = nullptr;
    options.devices.capture = [&feed](const std::string&, const Waker&) {
        auto c = std::make_unique<FeedingCapture>();
        feed = c.get();
        return c;
    };
    Start();
    ASSERT_NE(feed, nullptr);
    // A quarter-scale block, then one that reaches full scale.
    std::vector<uint8_t> quarter, full;
    for (int i = 0; i < 512; ++i) {
        // 8192 / 32768 is 0.25, and 20 * log10(0.25) is -12.04, shown as -12.0. Only the sign
        // alternates, so every sample has the same magnitude and the RMS equals the peak.
        const int16_t q = i % 2 ? 8192 : -8192;
        // One sample out of 512 at the negative limit, the rest silent: a single full-scale sample
        // must be enough to raise the clip warning.
        const int16_t f = i == 100 ? -32768 : 0;
        quarter.push_back(static_cast<uint8_t>(q & 0xFF));
        quarter.push_back(static_cast<uint8_t>((q >> 8) & 0xFF));
        full.push_back(static_cast<uint8_t>(f & 0xFF));
        full.push_back(static_cast<uint8_t>((f >> 8) & 0xFF));
    }
    feed->blocks = {quarter};
    // qWaitFor keeps the event loop running, so the block can be pumped and the meter text updated
    // while the test waits, for three seconds at most.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Levels().InputText().contains(QStringLiteral("-12.0")); }, 3000))
        << form->Levels().InputText().toStdString();
    EXPECT_EQ(form->Levels().InputText(), QStringLiteral("Peak -12.0 dBFS  RMS -12.0 dBFS"));
    EXPECT_FALSE(form->Levels().ClipShown());
    feed->blocks = {full};
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Levels().ClipShown(); }, 3000));
    EXPECT_TRUE(Find<QWidget>("ClipWarning")->isVisibleTo(&form->Levels()));
}

TEST_F(Comforts, TransmitLevelIsAppliedAndKept) {
    Start();
    EXPECT_EQ(station().TxLevelDb, 0.0);
    // Setting the spin box is enough to change the station's level at once. The value -6.5 is
    // exact in binary, so it can be compared with EXPECT_EQ even after the trip through the ini
    // file.
    Find<QDoubleSpinBox>("TxLevelBox")->setValue(-6.5);
    EXPECT_EQ(station().TxLevelDb, -6.5);
    Close();
    EXPECT_NE(ReadIni().find("[vorka.levels]\r\ntxlevel=-6.5\r\n"), std::string::npos) << ReadIni();
    form.reset();
    Start(nullptr);
    EXPECT_EQ(station().TxLevelDb, -6.5);
    EXPECT_EQ(form->Levels().TxLevelDb(), -6.5);
}

TEST_F(Comforts, StatusBarShowsModeSquelchAndAClearTx) {
    Start();
    EXPECT_FALSE(form->StatusBar().isVisible()); // the form keeps its size until asked
    Action("StatusBarViewAction")->trigger();
    EXPECT_TRUE(form->StatusBar().isVisible());
    // The text is polled until it fits rather than read once. Only its beginning is compared, so
    // whatever follows the AFC part may vary.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->StatusBar().Text().startsWith(
                QStringLiteral("RX | BPSK | Squelch shut | AFC +0.0 Hz"));
        },
        2000))
        << form->StatusBar().Text().toStdString();
    // F2 switches the squelch off, which is why the transmit text below says "Squelch off" where
    // the receive text said "Squelch shut".
    Press(Qt::Key_F2);
    StartTransmitting();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->StatusBar().Text().startsWith(QStringLiteral("TX | BPSK | Squelch off"));
        },
        2000))
        << form->StatusBar().Text().toStdString();
    // A passing message ("Logged ...") leaves the TX indicator in sight.
    form->StatusBar().showMessage(QStringLiteral("Logged K1AB"), 5000);
    // QStatusBar hides its ordinary widgets while a temporary message is shown and leaves the
    // permanent ones. Pending events are run first so that the label is checked in its settled
    // state.
    QApplication::processEvents();
    EXPECT_TRUE(Find<QLabel>("StatusTx")->isVisible());
    Close();
    EXPECT_NE(ReadIni().find("statusbar=TRUE"), std::string::npos) << ReadIni();
}

// The offset is counted from a reference frequency, not from the previous call: 1000.0, 1000.2 and
// 1000.4 give 0, 0.2 and 0.4. The jump to 1500.0 makes that the new reference, so 1499.9 then
// gives -0.1. With false as second argument the result is 0 even though the frequency moved again.
TEST(AfcFollower, StepsAreTuningDriftIsTheAfc) {
    AfcFollower f;
    EXPECT_EQ(f.Offset(1000.0, true), 0.0);
    EXPECT_NEAR(f.Offset(1000.2, true), 0.2, 1e-9);
    EXPECT_NEAR(f.Offset(1000.4, true), 0.4, 1e-9);
    EXPECT_EQ(f.Offset(1500.0, true), 0.0); // the operator tuned
    EXPECT_NEAR(f.Offset(1499.9, true), -0.1, 1e-9);
    EXPECT_EQ(f.Offset(1499.8, false), 0.0);
}

// ---- contact log ----

TEST_F(Comforts, LogContactAppendsAdifRecords) {
    Start("[vorka]\r\nsamplerate=11025\r\ncallsign=N0SET\r\n");
    const QString path = dir.filePath(QStringLiteral("my.adi"));
    chosenFile = path;
    Action("ContactLogFileMenu")->trigger();
    EXPECT_EQ(form->ContactLog().Path(), path);

    // Without a call the log is refused with a warning, and the file must hold nothing, not even a
    // header.
    Action("LogContactMenu")->trigger(); // no call yet
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(ReadFile(path), "");

    form->Qso().clock = [] { return std::time_t{1797984000}; }; // 2026-12-23 00:00:00 UTC
    SetQso("dl1abc", "Jo");
    form->Qso().SetCall(QStringLiteral("dl1abc"));
    // The call was entered while the clock stood at midnight, which gives TIME_ON 000000. Moving
    // the clock on by 300 seconds before the log button is pressed gives TIME_OFF 000500, so the
    // order of these steps matters.
    form->Qso().clock = [] { return std::time_t{1797984000 + 300}; };
    Find<QLineEdit>("QsoRstReceived")->setText(QStringLiteral("579"));
    form->Qso().LogButton()->click();
    const std::string first = ReadFile(path);
    auto records = ParseAdif(first);
    ASSERT_EQ(records.size(), 1u) << first;
    // The call was typed in lower case and is logged in capitals.
    EXPECT_EQ(records[0].at("CALL"), "DL1ABC");
    EXPECT_EQ(records[0].at("NAME"), "Jo");
    EXPECT_EQ(records[0].at("MODE"), "PSK");
    // Tested with count() because the field must be absent, not empty: no submode is set in this
    // ini text.
    EXPECT_EQ(records[0].count("SUBMODE"), 0u);
    EXPECT_EQ(records[0].at("TIME_ON"), "000000");
    EXPECT_EQ(records[0].at("TIME_OFF"), "000500");
    EXPECT_EQ(records[0].at("RST_SENT"), "599");
    EXPECT_EQ(records[0].at("RST_RCVD"), "579");
    EXPECT_EQ(records[0].at("APP_VORKA_AUDIO_HZ"), "1000");
    EXPECT_EQ(records[0].at("STATION_CALLSIGN"), "N0SET");
    EXPECT_NE(first.find("<ADIF_VER:5>3.1.4"), std::string::npos);
    // An ADIF field carries the length of its value in the tag. It is computed from kVersion here,
    // so the test still holds when the version changes.
    EXPECT_NE(
        first.find("<PROGRAMVERSION:" + std::to_string(std::strlen(kVersion)) + ">" + kVersion),
        std::string::npos)
        << first;
    EXPECT_TRUE(Find<QLineEdit>("QsoCall")->text().isEmpty()); // ready for the next one

    SetQso("K1AB", "");
    Press(Qt::Key_L, Qt::ControlModifier);
    const std::string both = ReadFile(path);
    // rfind with position 0 can match only at the very start, so this says that the old contents
    // are an unchanged prefix of the new ones.
    EXPECT_EQ(both.rfind(first, 0), 0u); // appended, the first left as it was
    records = ParseAdif(both);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].at("CALL"), "K1AB");
    EXPECT_EQ(form->ContactLog().Table()->rowCount(), 2);
    EXPECT_EQ(form->ContactLog().Table()->item(1, 3)->text(), QStringLiteral("K1AB"));

    // A log that cannot be written is said, and the fields stay for another try.
    chosenFile = dir.filePath(QStringLiteral("no/such/dir/x.adi"));
    Action("ContactLogFileMenu")->trigger();
    SetQso("W1AW", "");
    // Dropping the earlier warning lets the size check below count only what this attempt reports.
    messages.clear();
    Action("LogContactMenu")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Contact not logged: ")));
    EXPECT_EQ(Find<QLineEdit>("QsoCall")->text(), QStringLiteral("W1AW"));
}

TEST_F(Comforts, SubmodeAndLogFileComeFromTheSettings) {
    const QString path = dir.filePath(QStringLiteral("set.adi"));
    // The string is a temporary that lives until the end of the full statement, so the pointer
    // from c_str() stays valid for the whole Start() call.
    Start(("[vorka]\r\nsamplerate=11025\r\n[vorka.log]\r\nfile=" + path.toStdString() +
           "\r\nsubmode=QPSK\r\n")
              .c_str());
    EXPECT_EQ(form->ContactLog().Path(), path);
    SetQso("K1AB", "");
    Action("LogContactMenu")->trigger();
    const auto records = ParseAdif(ReadFile(path));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("SUBMODE"), "QPSK");

    // A Send CW contact is CW, whatever the PSK submode setting says.
    form->SelectMode(ModeCw);
    SetQso("W1AW", "");
    Action("LogContactMenu")->trigger();
    const auto both = ParseAdif(ReadFile(path));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].at("MODE"), "CW");
    EXPECT_EQ(both[1].count("SUBMODE"), 0u);
    form->SelectMode(ModeQpsk);
    SetQso("W1AX", "");
    Action("LogContactMenu")->trigger();
    const auto three = ParseAdif(ReadFile(path));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].at("MODE"), "PSK");
    EXPECT_EQ(three[2].at("SUBMODE"), "QPSK");
}

// A rig that tells its dial and keys nothing.
class DialRig : public Rig {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool) override { return true; }
    void Close() override {}
    void Start() override {}
    RigStatus Status() const override { return status; }
    // The listener is dropped, so a later change of status would not be announced. The test
    // therefore fills in status before it hands the rig over.
    void SetListener(std::function<void()>) override {}
    bool SetDialFrequency(double) override { return false; }
    std::string Name() const override { return "test rig"; }
    RigStatus status;
};

TEST_F(Comforts, WithRigControlTheFrequencyOnTheAirIsLogged) {
    RigDial dial{14070000.0, "USB", Sideband::Usb};
    // The rig choice is ignored: whatever the settings ask for, the form gets this connected rig
    // with the dial above. The ini text still names a rig method.
    options.devices.rig = [&dial](const PttChoice&) -> std::unique_ptr<Rig> {
        auto rig = std::make_unique<DialRig>();
        rig->status.connected = true;
        rig->status.dial = dial;
        return rig;
    };
    Start("[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n");
    const QString path = dir.filePath(QStringLiteral("rig.adi"));
    chosenFile = path;
    Action("ContactLogFileMenu")->trigger();
    station().SetFrequency(1500, SideBoth);
    SetQso("K1AB", "");
    Action("LogContactMenu")->trigger();
    const auto records = ParseAdif(ReadFile(path));
    ASSERT_EQ(records.size(), 1u);
    // On upper sideband the audio tone adds to the dial: 14070000 Hz + 1500 Hz = 14071500 Hz,
    // written in MHz with six decimals. The band follows from that frequency, and the audio tone
    // is still logged in a field of its own.
    EXPECT_EQ(records[0].at("FREQ"), "14.071500");
    EXPECT_EQ(records[0].at("BAND"), "20m");
    EXPECT_EQ(records[0].at("APP_VORKA_AUDIO_HZ"), "1500");
    EXPECT_EQ(form->ContactLog().Table()->item(0, 8)->text(), QStringLiteral("20m"));
}

// ---- receive copy ----

TEST_F(Comforts, ReceiveCopySelectsCopiesStampsAndTakesACall) {
    Start();
    RxCopyDock& copy = form->RxCopy();
    copy.show();
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds past midnight.
    copy.clock = [] { return std::time_t{1797984000 + 3723}; }; // 01:02:03 UTC
    for (char c : std::string("cq de DL1ABC\r\n"))
        station().varicode.RxCharPush(static_cast<uint8_t>(c));
    // The characters were pushed into the receive queue and reach the dock only when the form
    // takes them out, hence the wait. CR and LF together must make one new line, so the count is
    // two blocks and not three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy.Text()->document()->blockCount() == 2; }, 2000));
    // Turned on after the first line is complete, so only the second line gets a stamp.
    copy.SetTimeStamps(true);
    copy.AddChar('h', true);
    copy.AddChar('x', true);
    // Code 8 is a backspace and removes the 'x', so h, x, backspace, i leaves "hi". The true
    // argument marks the characters as the operator's own.
    copy.AddChar(8, true);
    copy.AddChar('i', true);
    EXPECT_EQ(copy.Text()->toPlainText(), QStringLiteral("cq de DL1ABC\n01:02:03 hi"));
    // The operator's own text in red, what was received in black.
    QTextCursor own(copy.Text()->document()->lastBlock());
    // charFormat() of a cursor describes the character before it. That is why this cursor goes to
    // the end of the last line, and the one for received text steps one character in from the
    // start.
    own.movePosition(QTextCursor::EndOfBlock);
    EXPECT_EQ(own.charFormat().foreground().color(), QColor(200, 0, 0));
    QTextCursor rx(copy.Text()->document()->firstBlock());
    rx.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(rx.charFormat().foreground().color(), QColor(Qt::black));

    copy.Text()->setFocus();
    copy.Text()->selectAll();
    QTest::keyClick(copy.Text(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("cq de DL1ABC\n01:02:03 hi"));

    // A double-click on the call, not on a plain word.
    QTextCursor at(copy.Text()->document()->firstBlock());
    // In "cq de DL1ABC" position 1 lies inside "cq" and position 9 inside the call, which starts
    // at 6. The clicks go to the viewport because that is the widget taking mouse events, and
    // cursorRect() is in its coordinates.
    at.setPosition(1);
    QTest::mouseDClick(copy.Text()->viewport(), Qt::LeftButton, {},
                       copy.Text()->cursorRect(at).center());
    EXPECT_TRUE(Find<QLineEdit>("QsoCall")->text().isEmpty());
    at.setPosition(9);
    QTest::mouseDClick(copy.Text()->viewport(), Qt::LeftButton, {},
                       copy.Text()->cursorRect(at).center());
    EXPECT_EQ(Find<QLineEdit>("QsoCall")->text(), QStringLiteral("DL1ABC"));

    Action("ClearRxCopyMenu")->trigger();
    EXPECT_EQ(copy.Text()->toPlainText(), QString());
}

TEST_F(Comforts, ReceiveCopyKeepsTheLinesItIsSetTo) {
    Start("[vorka]\r\nsamplerate=11025\r\n[vorka.rx]\r\nlines=3\r\n");
    RxCopyDock& copy = form->RxCopy();
    EXPECT_EQ(copy.LinesKept(), 3);
    // A bare CR starts a new line, so this makes five lines. With three kept, the oldest two are
    // dropped from the top.
    for (char c : std::string("1\r2\r3\r4\r5"))
        copy.AddChar(static_cast<uint8_t>(c), false);
    EXPECT_EQ(copy.Text()->toPlainText(), QStringLiteral("3\n4\n5"));
    // A number above the maximum is cut down to kMaxLines, not refused.
    copy.SetLinesKept(1000000);
    EXPECT_EQ(copy.LinesKept(), RxCopyDock::kMaxLines);
    form.reset();
    Start("[vorka]\r\nsamplerate=11025\r\n");
    // Without a lines setting the dock starts with 119, so the 3 from the earlier start does not
    // carry over.
    EXPECT_EQ(form->RxCopy().LinesKept(), 119);
}

TEST(LooksLikeCall, Shapes) {
    // Accepted are calls in either case, with parts before and after a slash, and with the digit
    // first.
    for (const char* yes : {"DL1ABC", "k1ab", "9A/K1AB/P", "4X4XX", "N0SET"})
        EXPECT_TRUE(LooksLikeCall(QString::fromLatin1(yes))) << yes;
    // These have no digit, no letter, an empty part beside a slash, a hyphen, or are very short or
    // very long. Each string is added to the failure text, as the loop would otherwise not tell
    // which one failed.
    for (const char* no :
         {"the", "599", "ABCDEFGH", "/K1AB", "K1AB/", "a1", "DL1ABC-", "K1ABCDEFGHIJK"})
        EXPECT_FALSE(LooksLikeCall(QString::fromLatin1(no))) << no;
}

// ---- state kept for the next start ----

TEST_F(Comforts, ModeSquelchAfcAndNetComeBack) {
    Start();
    Close();
    // A run in which nothing was changed must not write this section at all.
    EXPECT_EQ(ReadIni().find("[vorka.station]"), std::string::npos) << ReadIni();
    form.reset();
    Start(nullptr);
    // The keys are pressed with the transmit box focused, so they have to work as function keys
    // there too.
    FocusOn(TxWindow());
    for (int key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4})
        Press(key);
    Close();
    EXPECT_NE(
        ReadIni().find("[vorka.station]\r\nmode=QPSK\r\nsquelch=OFF\r\nafc=FALSE\r\nnet=FALSE\r\n"),
        std::string::npos)
        << ReadIni();
    form.reset();
    Start(nullptr);
    EXPECT_EQ(station().OperatingMode, ModeQpsk);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vorka SB [QPSK]"));
    // Each restored state is checked twice, in the station and in the widget, because the two
    // could disagree after loading. Index 1 goes with the "SqOff" button.
    EXPECT_EQ(station().controls.SqGpBoxIndex, 1);
    EXPECT_TRUE(Find<QRadioButton>("SqOff")->isChecked());
    EXPECT_FALSE(station().controls.AfcChecked);
    EXPECT_FALSE(Find<QCheckBox>("AfcCkBox")->isChecked());
    EXPECT_FALSE(station().controls.NetChecked);
    EXPECT_FALSE(Find<QCheckBox>("NetCkBox")->isChecked());
}

// ---- the window ----

TEST_F(Comforts, MinimumSizeKeepsTheFormVisibleAndAboutSaysNoWindows) {
    Start();
    // Far below the allowed size, so the window has to stop at its minimum.
    form->resize(100, 100);
    QApplication::processEvents();
    QWidget* client = Find<QWidget>("Client");
    EXPECT_GE(client->width(), TForm1::kClientWidth);
    for (const char* name : {"TuneBtn", "TxOffBtn", "SqGpBox", "TxFrqGpBox", "TxWindow"}) {
        QWidget* w = Find<QWidget>(name);
        // The widgets may sit inside other containers, so their corner is mapped into the client
        // area before the rectangles are compared. The whole widget must fit, not just its corner.
        const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
        EXPECT_TRUE(client->rect().contains(r)) << name;
    }
    EXPECT_GE(form->RxText().RxVisibleRows(), 1);
    Action("About1")->trigger();
    // An ASSERT and not an EXPECT, since back() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_FALSE(messages.back().text.contains(QStringLiteral("Windows")));
    EXPECT_TRUE(
        messages.back().text.endsWith(QStringLiteral("Version ") + QString::fromLatin1(kVersion)));
    EXPECT_FALSE(QString::fromLatin1(kApplicationTitle).contains(QStringLiteral("Windows")));
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("Windows")));
}

} // namespace
} // namespace vorka::testing
