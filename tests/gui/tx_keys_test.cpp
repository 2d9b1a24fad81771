// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit box and the function keys: what typing queues and shows, the
// arrows' frequency nudges, and F1..F8.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

#include "form_fixture.h"

namespace vorka::testing {
namespace {

class TxKeys : public FormTest {
  protected:
    void SetUp() override { Start(); }

    void Type(const QString& text) { QTest::keyClicks(TxWindow(), text); }
    void TypeKey(Qt::Key key) { QTest::keyClick(TxWindow(), key); }
    // A key event with exactly this text, as a keyboard layout or an
    // on-screen keyboard may produce it.
    void SendKey(int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(TxWindow(), &press);
    }
    QStringList Lines() const { return TxWindow()->toPlainText().split(QLatin1Char('\n')); }
    static std::vector<int> Codes(const std::string& s) { return {s.begin(), s.end()}; }
    static QString Line(int length) {
        return QLatin1Char(' ') + QString(length - 1, QLatin1Char('x'));
    }
};

TEST_F(TxKeys, TypedTextIsQueuedBehindTheModeMarkerAndShown) {
    FocusOn(TxWindow());
    // The first key starts the transmission with the BPSK marker, whose
    // preamble the held playback never gets through; the text waits.
    Type(QStringLiteral("ab"));
    EXPECT_TRUE(station().Transmitting());
    EXPECT_EQ(station().txq.TxMode, ModeBpsk);
    EXPECT_EQ(Queued(), Codes("ab"));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral(" ab")});
}

TEST_F(TxKeys, BackspaceIsSentExceptAfterTheLeadingSpace) {
    FocusOn(TxWindow());
    TypeKey(Qt::Key_Backspace); // only the leading space: ignored, nothing starts
    EXPECT_FALSE(station().Transmitting());
    EXPECT_EQ(Lines(), QStringList{QStringLiteral(" ")});

    StartTransmitting(); // the box now shows " a"
    Type(QStringLiteral("b"));
    TypeKey(Qt::Key_Backspace);
    TypeKey(Qt::Key_Backspace);
    TypeKey(Qt::Key_Backspace); // back at the leading space
    EXPECT_EQ(Queued(), (std::vector<int>{'b', 8, 8}));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral(" ")});
}

TEST_F(TxKeys, LinesEndAtASpacePastColumn65AndAre78Long) {
    StartTransmitting();
    TxWindow()->setPlainText(Line(65));
    TxWindow()->moveCursor(QTextCursor::End);
    Type(QStringLiteral(" ")); // 65 characters: the space is a space
    EXPECT_EQ(Queued(), Codes(" "));
    EXPECT_EQ(Lines().size(), 1);

    station().txq.ClearQueue();
    TxWindow()->setPlainText(Line(66));
    TxWindow()->moveCursor(QTextCursor::End);
    Type(QStringLiteral(" ")); // past column 65: a line end instead
    EXPECT_EQ(Queued(), Codes("\r"));
    EXPECT_EQ(Lines(), (QStringList{Line(66), QStringLiteral(" ")}));

    // A full line of 78: the next key sends a line end first and starts the new line.
    station().txq.ClearQueue();
    TxWindow()->setPlainText(QStringLiteral(" old\n") + Line(78));
    TxWindow()->moveCursor(QTextCursor::End);
    Type(QStringLiteral("y"));
    EXPECT_EQ(Queued(), Codes("\ry"));
    EXPECT_EQ(Lines(), (QStringList{Line(78), QStringLiteral(" y")}));

    // Enter on a full line is the one line end.
    station().txq.ClearQueue();
    TxWindow()->setPlainText(Line(78));
    TxWindow()->moveCursor(QTextCursor::End);
    TypeKey(Qt::Key_Return);
    EXPECT_EQ(Queued(), Codes("\r"));
    EXPECT_EQ(Lines(), (QStringList{Line(78), QStringLiteral(" ")}));
}

TEST_F(TxKeys, ControlCodesOneToFourAreNeitherQueuedNorShown) {
    StartTransmitting();
    for (int code = 1; code <= 4; ++code) // as text without Ctrl (an on-screen keyboard)
        SendKey(Qt::Key_unknown, Qt::NoModifier, QString(QChar(code)));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a"));
}

TEST_F(TxKeys, NoCtrlLetterPutsAControlCodeOnTheAir) {
    StartTransmitting();
    QGuiApplication::clipboard()->clear();
    for (int code = 1; code <= 26; ++code)
        SendKey(Qt::Key_A + code - 1, Qt::ControlModifier, QString(QChar(code)));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a"));
}

TEST_F(TxKeys, CtrlVPastesTheClipboardAsIfTyped) {
    FocusOn(TxWindow());
    Type(QStringLiteral("ab"));
    QGuiApplication::clipboard()->setText(QStringLiteral("cd\r\nef\tg\x01h\n"));
    Press(Qt::Key_V, Qt::ControlModifier);
    // Line ends are Enter, the tab a space, the queue's own codes left out.
    EXPECT_EQ(Queued(), Codes("abcd\ref gh\r"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral(" ef gh"), QStringLiteral(" ")}));
    EXPECT_EQ(beeps, 0);

    // The widget's own paste (the mouse's route) goes through the queue too,
    // and a character outside Windows-1252 is left out with a beep.
    station().txq.ClearQueue();
    QGuiApplication::clipboard()->setText(QStringLiteral("x\u0416\u20ACy"));
    TxWindow()->paste();
    EXPECT_EQ(Queued(), (std::vector<int>{'x', 0x80, 'y'}));
    EXPECT_EQ(Lines().back(), QStringLiteral(" x\u20ACy"));
    EXPECT_EQ(beeps, 1);
}

TEST_F(TxKeys, APasteStopsWhereTheQueueIsFull) {
    StartTransmitting();
    while (station().TxQueueFree() > TxMinFree + 2)
        station().QueueTx('q');
    QGuiApplication::clipboard()->setText(QStringLiteral("12345"));
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(station().TxQueueFree(), TxMinFree - 1); // "1", "2" and "3" taken
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a123"));
    EXPECT_EQ(beeps, 1);
}

TEST_F(TxKeys, InputMethodTextIsQueuedInWindows1252) {
    StartTransmitting();
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QApplication::sendEvent(TxWindow(), &composing);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9\u00DF\u20AC"));
    QApplication::sendEvent(TxWindow(), &commit);
    EXPECT_EQ(Queued(), (std::vector<int>{0xE9, 0xDF, 0x80}));
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a\u00E9\u00DF\u20AC"));
    EXPECT_EQ(beeps, 0);

    // Outside Windows-1252, by input method or key: a beep, nothing shown or sent.
    station().txq.ClearQueue();
    QInputMethodEvent cyrillic;
    cyrillic.setCommitString(QStringLiteral("\u0416"));
    QApplication::sendEvent(TxWindow(), &cyrillic);
    SendKey(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0436"));
    SendKey(Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(U"\U0001F600", 1));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a\u00E9\u00DF\u20AC"));
    EXPECT_EQ(beeps, 3);
    SendKey(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u20AC")); // a key with it works
    EXPECT_EQ(Queued(), std::vector<int>{0x80});
}

TEST_F(TxKeys, NoOtherEditChangesTheBoxBehindTheQueue) {
    StartTransmitting();
    Type(QStringLiteral("bc d"));
    const QString shown = TxWindow()->toPlainText();
    ASSERT_EQ(shown, QStringLiteral(" abc d"));
    const std::vector<int> queued = Queued();
    // Keys without text and the editing shortcuts.
    SendKey(Qt::Key_Backspace, Qt::ControlModifier, QString());
    SendKey(Qt::Key_Delete, Qt::ControlModifier, QString());
    TxWindow()->selectAll();
    for (Qt::Key k : {Qt::Key_Z, Qt::Key_Y, Qt::Key_X, Qt::Key_K, Qt::Key_U})
        SendKey(k, Qt::ControlModifier, QString());
    SendKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString());
    SendKey(Qt::Key_PageUp, Qt::NoModifier, QString());
    TxWindow()->undo();
    // A drop of text.
    QMimeData dropped;
    dropped.setText(QStringLiteral("zz"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(TxWindow()->viewport(), &drop);
    EXPECT_EQ(TxWindow()->toPlainText(), shown);
    EXPECT_EQ(Queued(), queued);

    // A press inside the selection clears it (no drag that could cut it), and
    // typing after a click goes at the end, where it is sent.
    TxWindow()->selectAll();
    QTest::mouseClick(TxWindow()->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(TxWindow()->textCursor().hasSelection());
    EXPECT_LT(TxWindow()->textCursor().position(), shown.size());
    Type(QStringLiteral("x"));
    TypeKey(Qt::Key_Backspace);
    Type(QStringLiteral("y"));
    EXPECT_EQ(TxWindow()->toPlainText(), shown + QStringLiteral("y"));
    std::vector<int> want = queued;
    for (int c : {int('x'), 8, int('y')})
        want.push_back(c);
    EXPECT_EQ(Queued(), want);
}

TEST_F(TxKeys, ANearlyFullQueueDropsEveryKey) {
    StartTransmitting();
    while (station().TxQueueFree() > TxMinFree)
        station().QueueTx('q');
    const std::size_t before = Queued().size();
    Type(QStringLiteral("z")); // exactly 20 free: still taken
    EXPECT_EQ(Queued().size(), before + 1);
    ASSERT_EQ(station().TxQueueFree(), TxMinFree - 1);
    Type(QStringLiteral("y"));
    TypeKey(Qt::Key_Backspace);
    TypeKey(Qt::Key_Return);
    EXPECT_EQ(Queued().size(), before + 1);
    EXPECT_EQ(Lines(), QStringList{QStringLiteral(" az")});
}

TEST_F(TxKeys, SlashedZeroIsShownButSentAsZero) {
    Close();
    Start("[vorka]\r\nsamplerate=11025\r\nslasho=TRUE\r\n");
    StartTransmitting();
    Type(QStringLiteral("0"));
    EXPECT_EQ(Queued(), Codes("0"));
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" a") + QChar(0xD8));
}

TEST_F(TxKeys, ArrowsNudgeTheFrequenciesAndCaretKeysDoNothing) {
    FocusOn(TxWindow());
    Type(QStringLiteral("x")); // starts sending; the caret stands after " x"
    const struct {
        Qt::Key key;
        double rx, tx;
    } cases[] = {{Qt::Key_Left, 999, 1000},    {Qt::Key_Right, 1000, 1000},
                 {Qt::Key_Up, 1000, 1001},     {Qt::Key_Down, 1000, 1000},
                 {Qt::Key_Home, 1000, 1000},   {Qt::Key_End, 1000, 1000},
                 {Qt::Key_Delete, 1000, 1000}, {Qt::Key_Insert, 1000, 1000}};
    const std::vector<int> queued = Queued();
    for (const auto& c : cases) {
        TypeKey(c.key);
        EXPECT_EQ(station().RxFreq(), c.rx) << c.key;
        EXPECT_EQ(station().freq.TxFreq, c.tx) << c.key;
        EXPECT_EQ(TxWindow()->textCursor().position(), 2) << c.key;
    }
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" x"));
    EXPECT_EQ(Queued(), queued);
    EXPECT_EQ(RxBox()->text(), QStringLiteral("1000"));

    // Up and Down act only while the transmit frequency box is enabled.
    TxBox()->setEnabled(false);
    TypeKey(Qt::Key_Up);
    EXPECT_EQ(station().freq.TxFreq, 1000);
    TxBox()->setEnabled(true);
    TypeKey(Qt::Key_Up);
    EXPECT_EQ(station().freq.TxFreq, 1001);
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1001"));
}

// ---- function keys ----

class FunctionKeys : public TxKeys {
  protected:
    int Mode() const { return station().OperatingMode; }
    QString Caption() const { return form->windowTitle(); }
    QStringList Checked() const {
        QStringList out;
        for (const char* name : {"ModeBPSK", "ModeQPSK", "ModeMorse"})
            if (Action(name)->isChecked()) out << QString::fromLatin1(name);
        return out;
    }
};

TEST_F(FunctionKeys, F1CyclesTheModesUnlessTextIsQueued) {
    FocusOn(TxWindow());
    EXPECT_EQ(Caption(), QStringLiteral("Vorka SB [BPSK]"));
    Press(Qt::Key_F1);
    EXPECT_EQ(Mode(), ModeQpsk);
    EXPECT_EQ(Caption(), QStringLiteral("Vorka SB [QPSK]"));
    EXPECT_EQ(Checked(), QStringList{QStringLiteral("ModeQPSK")});
    Press(Qt::Key_F1);
    EXPECT_EQ(Mode(), ModeBpsk);
    Action("ModeMorse")->trigger();
    EXPECT_EQ(Caption(), QStringLiteral("Vorka SB [Send CW]"));
    Press(Qt::Key_F1); // Send CW goes to BPSK
    EXPECT_EQ(Mode(), ModeBpsk);
    EXPECT_EQ(Checked(), QStringList{QStringLiteral("ModeBPSK")});

    // With text queued neither F1 nor the menu changes anything.
    StartTransmitting();
    Type(QStringLiteral("hi"));
    Press(Qt::Key_F1);
    Action("ModeMorse")->trigger();
    EXPECT_EQ(Mode(), ModeBpsk);
    EXPECT_EQ(Caption(), QStringLiteral("Vorka SB [BPSK]"));
    EXPECT_EQ(Checked(), QStringList{QStringLiteral("ModeBPSK")});
}

TEST_F(FunctionKeys, WithShiftCtrlOrAltTheyAreIgnored) {
    StartTransmitting();
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        for (int key = Qt::Key_F1; key <= Qt::Key_F8; ++key)
            Press(key, m);
        EXPECT_EQ(Mode(), ModeBpsk) << m;
        EXPECT_EQ(station().controls.SqGpBoxIndex, 0) << m;
        EXPECT_TRUE(station().controls.AfcChecked) << m;
        EXPECT_TRUE(station().controls.NetChecked) << m;
        EXPECT_FALSE(station().txq.TxOffPending) << m;
        EXPECT_TRUE(Queued().empty()) << m;
    }
}

TEST_F(FunctionKeys, F2ToF4ToggleSquelchAfcAndNet) {
    FocusOn(RxBox()); // they work wherever the focus is
    station().SetFrequency(1500, SideReceive);
    auto* net = Find<QCheckBox>("NetCkBox");
    net->setChecked(false);

    Press(Qt::Key_F2);
    EXPECT_EQ(station().controls.SqGpBoxIndex, 1);
    EXPECT_TRUE(Find<QRadioButton>("SqOff")->isChecked());
    station().receiver.sym.DcdOpen = false;
    Press(Qt::Key_F2); // back to Auto: the squelch opens at once
    EXPECT_EQ(station().controls.SqGpBoxIndex, 0);
    EXPECT_TRUE(station().receiver.sym.DcdOpen);
    EXPECT_TRUE(TxWindow()->hasFocus());

    Press(Qt::Key_F3);
    EXPECT_FALSE(station().controls.AfcChecked);
    Press(Qt::Key_F3);
    EXPECT_TRUE(station().controls.AfcChecked);

    Press(Qt::Key_F4); // checking NET copies the receive frequency
    EXPECT_TRUE(station().controls.NetChecked);
    EXPECT_EQ(station().freq.TxFreq, 1500);
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1500"));
    station().SetFrequency(1200, SideReceive);
    Press(Qt::Key_F4);
    EXPECT_FALSE(station().controls.NetChecked);
    EXPECT_EQ(station().freq.TxFreq, 1500);
}

TEST_F(FunctionKeys, F5EndsOnlyATransmission) {
    FocusOn(TxWindow());
    Press(Qt::Key_F5);
    EXPECT_FALSE(station().txq.TxOffPending);
    EXPECT_TRUE(TxWindow()->isEnabled());

    StartTransmitting();
    Press(Qt::Key_F5);
    EXPECT_TRUE(station().txq.TxOffPending);
    EXPECT_EQ(Queued(), std::vector<int>{TxEnd});
    EXPECT_FALSE(TxWindow()->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("TuneBtn")->isEnabled());
    // The focus left the disabled box without entering the squelch group.
    EXPECT_EQ(station().controls.SqGpBoxIndex, 0);
    Press(Qt::Key_F8); // Tune is disabled: nothing
    EXPECT_EQ(Queued(), std::vector<int>{TxEnd});
}

TEST_F(FunctionKeys, F6F7AndF8QueueTheCannedTransmissions) {
    Close();
    Start("[vorka]\r\nsamplerate=11025\r\ncallsign=K1ABC\r\n");
    FocusOn(TxWindow());
    Press(Qt::Key_F8); // Tune from receive: the carrier starts
    EXPECT_TRUE(station().Transmitting());
    EXPECT_EQ(station().txq.TxMode, TxTune);

    // CW ID: the Send CW marker (taken at once: Tune has nothing left to
    // send), then " DE K1ABC" and the end.
    Press(Qt::Key_F6);
    EXPECT_EQ(station().txq.TxMode, ModeCw);
    std::vector<int> id = Codes(" DE K1ABC");
    id.push_back(TxEnd);
    EXPECT_EQ(Queued(), id);
    EXPECT_EQ(Mode(), ModeBpsk); // Send CW only for the queueing
    EXPECT_FALSE(Find<QPushButton>("CwIdBtn")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("CqBtn")->isEnabled());
    EXPECT_FALSE(TxWindow()->isEnabled());
    Press(Qt::Key_F7); // the CQ button is disabled: nothing more
    EXPECT_EQ(Queued(), id);
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// Without an alphabet nothing typed can be coded: each key is refused with a
// beep and nothing keys. Tune and Send CW need no alphabet and still work.
TEST_F(FormTest, TextWithoutACodeIsRefusedTuneAndSendCwStillWork) {
    Start("[vorka]\r\nsamplerate=11025\r\nPTTport=COM1\r\n");
    station().varicode = Varicode{}; // as after a missing alphabet.txt
    FocusOn(TxWindow());
    QTest::keyClicks(TxWindow(), QStringLiteral("ab"));
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(station().Transmitting());
    EXPECT_EQ(std::count(pttLog.begin(), pttLog.end(), "key"), 0);
    EXPECT_EQ(TxWindow()->toPlainText(), QStringLiteral(" "));

    form->SelectMode(ModeCw);
    QTest::keyClick(TxWindow(), Qt::Key_E);
    EXPECT_TRUE(station().Transmitting());
    EXPECT_EQ(beeps, 2);
    station().StopDevices();
    form->SelectMode(ModeBpsk);
    Press(Qt::Key_F8);
    EXPECT_TRUE(station().Transmitting());
}

} // namespace
} // namespace vorka::testing
