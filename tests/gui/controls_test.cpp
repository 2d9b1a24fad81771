// The frequency boxes, spin buttons, AFC, NET, squelch and waterfall, and the
// layout as the window changes size.
#include <QCheckBox>
#include <QFrame>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>

#include "core/station/capture.h"
#include "form_fixture.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/widgets/spin_button.h"
#include "gui/widgets/waterfall_strip.h"
#include "psk_signal.h"

namespace vorka::testing {
namespace {

// Gives each test a freshly started window with the fixture's default settings, both sides at 1000
// Hz. A fatal failure inside Start, called from SetUp, keeps the test body from running, so the
// tests use the form without checking it.
class Controls : public FormTest {
  protected:
    void SetUp() override { Start(); }

    // Types into the box and leaves it for the transmit box.
    void Enter(QLineEdit* box, const QString& text) {
        // The box must hold the focus first, because its text is judged when the focus moves on;
        // setText alone commits nothing.
        FocusOn(box);
        box->setText(text);
        FocusOn(TxWindow());
    }
    void Spin(const char* name, bool up) {
        auto* spin = Find<SpinButton>(name);
        // A click at y 3 lands on the upper half and one at y 20 on the lower; the step comes with
        // the release.
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(8, up ? 3 : 20));
    }
};

// Typing has a narrower range than the arrows and spin buttons. A leading space or plus sign
// passes, a trailing space or a fraction does not, and a dollar sign makes the number hexadecimal:
// $5DC is 5 * 256 + 13 * 16 + 12 = 1500.
TEST_F(Controls, FrequencyBoxesTakeWholeNumbersFrom32To3000) {
    const struct {
        const char* text;
        bool accepted;
        double hz;
    } cases[] = {{"3000", true, 3000},  {"3001", false, 0},    {"32", true, 32},
                 {"31", false, 0},      {" 1500", true, 1500}, {"1500 ", false, 0},
                 {"1500.5", false, 0},  {"", false, 0},        {"$5DC", true, 1500},
                 {"+$bb8", true, 3000}, {"-100", false, 0},    {"12ab", false, 0}};
    for (QLineEdit* box : {RxBox(), TxBox()}) {
        const bool rx = box == RxBox();
        for (const auto& c : cases) {
            // The fraction tells a refusal from a commit of the rounded text: a refusal leaves
            // 1000.4, while taking the displayed 1000 would leave 1000.0.
            station().SetFrequency(1000.4, rx ? SideReceive : SideTransmit);
            // The count runs on through the whole test, so each case measures from its own start.
            const int beepsBefore = beeps;
            Enter(box, QString::fromLatin1(c.text));
            const double now = rx ? station().RxFreq() : station().freq.TxFreq;
            EXPECT_EQ(now, c.accepted ? c.hz : 1000.4) << c.text;
            EXPECT_EQ(beeps - beepsBefore, c.accepted ? 0 : 1) << c.text;
            // Refused text is put back to the rounded current frequency.
            EXPECT_EQ(box->text(), c.accepted ? RoundedHz(c.hz) : QStringLiteral("1000")) << c.text;
        }
    }
    // The other side is never touched.
    EXPECT_EQ(station().RxFreq(), 1000.4);
}

// Focus in the receive box suspends AFC without losing the operator's choice: AfcActive turns
// false while AfcChecked stays true, and leaving the box brings AFC back.
TEST_F(Controls, AfcRestsWhileTheReceiveBoxHasTheFocus) {
    auto* afc = Find<QCheckBox>("AfcCkBox");
    station().SetFrequency(1000.37, SideReceive);
    FocusOn(RxBox());
    EXPECT_FALSE(afc->isEnabled());
    EXPECT_FALSE(station().controls.AfcActive());
    EXPECT_TRUE(station().controls.AfcChecked);
    // Another window taking the keyboard is not leaving the box.
    form->setFocus(Qt::ActiveWindowFocusReason);
    // Puts the focus back in the box, so that the next move to the transmit window is a real
    // departure.
    FocusOn(RxBox());
    FocusOn(TxWindow()); // passing through sets the box's value exactly
    EXPECT_TRUE(afc->isEnabled());
    EXPECT_TRUE(station().controls.AfcActive());
    // The box shows 1000.37 as 1000 and leaving it commits that text, so the fraction is gone.
    EXPECT_EQ(station().RxFreq(), 1000.0);
}

// The spin buttons reach 30 and 3001, values that typing refuses. Each end is tried from the
// arrow's own limit: the key must do nothing there, the first spin click moves one step, and the
// second must do nothing again.
TEST_F(Controls, ArrowsStopAt3000And31WhileSpinsGoOneFurther) {
    const struct {
        const char* spin;
        QLineEdit* box;
        FrequencySide side;
    } sides[] = {{"RxFrSpinBtn", RxBox(), SideReceive}, {"TxFrSpinBtn", TxBox(), SideTransmit}};
    for (const auto& s : sides) {
        QLineEdit* box = s.box;
        // Reads the station anew at each call, so the same expectations serve both sides.
        auto freq = [&] {
            return s.side == SideReceive ? station().RxFreq() : station().freq.TxFreq;
        };
        station().SetFrequency(3000, s.side);
        FocusOn(box);
        QTest::keyClick(box, Qt::Key_Up);
        EXPECT_EQ(freq(), 3000) << s.spin;
        Spin(s.spin, true);
        EXPECT_EQ(freq(), 3001) << s.spin;
        Spin(s.spin, true);
        EXPECT_EQ(freq(), 3001) << s.spin;
        EXPECT_EQ(box->text(), QStringLiteral("3001"));

        station().SetFrequency(31, s.side);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(freq(), 31) << s.spin;
        Spin(s.spin, false);
        EXPECT_EQ(freq(), 30) << s.spin;
        Spin(s.spin, false);
        EXPECT_EQ(freq(), 30) << s.spin;

        // Steps keep the fraction; the arrow overwrites what was typed.
        station().SetFrequency(1000.37, s.side);
        box->setText(QStringLiteral("12"));
        QTest::keyClick(box, Qt::Key_Up);
        // Compared with a tolerance of a few units in the last place, since 1000.37 + 1 need not
        // match the literal 1001.37 bit for bit.
        EXPECT_DOUBLE_EQ(freq(), 1001.37) << s.spin;
        EXPECT_EQ(box->text(), QStringLiteral("1001"));
        FocusOn(TxWindow());
    }
}

// Follows one hold through: the press moves nothing, two timeouts give 1001 and 1002, and the
// release adds its own step to reach 1003.
TEST_F(Controls, SpinButtonsRepeatWhileHeld) {
    auto* spin = Find<SpinButton>("RxFrSpinBtn");
    QTimer& timer = spin->RepeatTimer();
    station().SetFrequency(1000, SideReceive);
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(8, 3));
    EXPECT_EQ(station().RxFreq(), 1000); // nothing on the press itself
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), SpinButton::kFirstRepeatMs);
    // Invokes the signal by name, which fires the repeat at once instead of waiting out the
    // interval.
    QMetaObject::invokeMethod(&timer, "timeout");
    EXPECT_EQ(station().RxFreq(), 1001);
    EXPECT_EQ(timer.interval(), SpinButton::kRepeatMs);
    QMetaObject::invokeMethod(&timer, "timeout");
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(8, 3));
    EXPECT_EQ(station().RxFreq(), 1003); // and one for the release
    EXPECT_FALSE(timer.isActive());

    // Released away from the half it was pressed on: no step.
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(8, 20));
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(8, 3));
    EXPECT_EQ(station().RxFreq(), 1003);
    // The new press does not inherit the kRepeatMs interval the last hold ended with.
    EXPECT_EQ(timer.interval(), SpinButton::kFirstRepeatMs);
}

// Focus on the group unchecks the buttons and sets the index to -1. A click on Auto is then a
// fresh choice even if Auto was selected before, and it opens the squelch.
TEST_F(Controls, SquelchGroupFocusClearsTheSelectionSoAutoReopens) {
    auto* autoItem = Find<QRadioButton>("SqAuto");
    FocusOn(autoItem);
    EXPECT_FALSE(autoItem->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("SqOff")->isChecked());
    EXPECT_EQ(station().controls.SqGpBoxIndex, -1);
    Press(Qt::Key_F2); // nothing selected: nothing to toggle
    EXPECT_EQ(station().controls.SqGpBoxIndex, -1);

    // The squelch has to be closed at this point, or finding it open after the click would prove
    // nothing.
    ASSERT_FALSE(station().receiver.sym.DcdOpen);
    QTest::mouseClick(autoItem, Qt::LeftButton);
    EXPECT_EQ(station().controls.SqGpBoxIndex, 0);
    EXPECT_TRUE(station().receiver.sym.DcdOpen);
    EXPECT_TRUE(TxWindow()->hasFocus());

    // "Off" chosen changes nothing of the squelch state.
    QTest::mouseClick(Find<QRadioButton>("SqOff"), Qt::LeftButton);
    EXPECT_EQ(station().controls.SqGpBoxIndex, 1);
    EXPECT_TRUE(station().receiver.sym.DcdOpen);
}

// The box starts checked, so the first click unchecks it. The second click checks it again and
// copies 1000 Hz from receive to transmit.
TEST_F(Controls, NetCopiesTheReceiveFrequencyWhenChecked) {
    auto* net = Find<QCheckBox>("NetCkBox");
    QTest::mouseClick(net, Qt::LeftButton);
    EXPECT_FALSE(station().controls.NetChecked);
    station().SetFrequency(1500, SideTransmit);
    QTest::mouseClick(net, Qt::LeftButton);
    EXPECT_TRUE(station().controls.NetChecked);
    EXPECT_EQ(station().freq.TxFreq, 1000);
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1000"));
    EXPECT_TRUE(TxWindow()->hasFocus());
    // Sets the two sides apart again; with both at 1000, a copy made on unchecking would not show.
    station().SetFrequency(1500, SideTransmit);
    QTest::mouseClick(net, Qt::LeftButton); // unchecking moves nothing
    EXPECT_EQ(station().freq.TxFreq, 1500);
    EXPECT_EQ(station().RxFreq(), 1000);
}

// The 96 pixels span 500 Hz around the receive frequency, and a click tunes to the middle of its
// pixel: old + (x + 0.5) * 500 / 96 - 250. At x = 0 that is 1000 + 2.604 - 250 = 752.604. A result
// outside the limits is dropped, not clipped: 100 - 247.4 leaves 100, and 2900 + 247.4 leaves
// 2900.
TEST_F(Controls, WaterfallClickTunesTheReceiverWithinLimits) {
    auto* strip = Find<WaterfallStrip>("Waterfall");
    const struct {
        double from;
        int x;
        double to;
        const char* box;
    } cases[] = {{1000, 0, 752.60416, "753"},
                 {1000, 95, 1247.39582, "1247"},
                 {1000, 48, 1002.60417, "1003"},
                 {100, 0, 100, "100"},
                 {2900, 95, 2900, "2900"}};
    for (const auto& c : cases) {
        station().SetFrequency(c.from, SideReceive);
        QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(c.x, 5));
        // The table's frequencies are rounded to five decimals, hence the tolerance.
        EXPECT_NEAR(station().RxFreq(), c.to, 1e-4) << c.x;
        EXPECT_EQ(RxBox()->text(), QString::fromLatin1(c.box)) << c.x;
    }
    EXPECT_EQ(station().freq.TxFreq, 1000);
}

// With the enhanced receiver chosen, started 8 Hz above a 1200 Hz signal: it
// pulls in, the receive box and the station's receive frequency (the tuned
// marker, the chain behind scope and waterfall) follow it onto the signal,
// and its text waits for the window.
class EnhancedControls : public FormTest {
  protected:
    void SetUp() override {
        Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1208\r\nreceiver=enhanced\r\n");
    }
};

TEST_F(EnhancedControls, TheReceiveBoxFollowsTheEnhancedReceiver) {
    ASSERT_EQ(RxBox()->text(), QString("1208"));
    const std::string text = "cq cq de test test the quick brown fox 0123456789 pse k";
    testsignal::SignalOptions o;
    o.frequencyHz = 1200.0;
    o.snrDb = 10.0;
    o.seed = 16;
    const std::vector<int16_t> pcm = testsignal::ToPcm16(
        testsignal::Generate(testsignal::LoadAlphabet(VORKA_ALPHABET_TXT), text, o).samples);
    std::vector<uint8_t> bytes;
    // Splits each sample into its low byte, then its high byte. The cast to unsigned comes first
    // so that a negative sample shifts without its sign: -2 is 0xFFFE and gives FE, FF.
    for (const int16_t s : pcm) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    // RecordingCapture delivers no audio, so the test hands the blocks to the station itself; the
    // last one may be shorter than kCaptureBlockBytes.
    for (std::size_t p = 0; p < bytes.size(); p += kCaptureBlockBytes)
        CaptureBlockDone(station(), bytes.data() + p,
                         static_cast<uint32_t>(std::min(kCaptureBlockBytes, bytes.size() - p)));
    ASSERT_NE(station().Enhanced(), nullptr);
    EXPECT_NEAR(station().Enhanced()->Frequency(), 1200.0, 0.5);
    EXPECT_NEAR(station().RxFreq(), 1200.0, 0.5);
    EXPECT_EQ(RxBox()->text(), QString("1200"));
    // The text waiting for the window is the enhanced receiver's, whole.
    std::string shown;
    uint8_t c = 0;
    // Pops until nothing is left. The text is then searched for rather than compared, so
    // characters decoded before or after it do not matter.
    while (station().varicode.RxCharPop(c))
        shown += static_cast<char>(c);
    EXPECT_NE(shown.find(text), std::string::npos) << shown;
}

// Started 10 Hz above a 1200 Hz BPSK signal with the standard chain, where
// its AFC alone comes to rest half the symbol rate beside the signal: the
// lock guard retunes it, so the receive box, the station's frequency and
// what NET copies for the reply are the signal's own; with lockguard=0 the
// chain stays beside it.
class GuardControls : public FormTest {
  protected:
    void Feed(double hz) {
        testsignal::SignalOptions o;
        o.frequencyHz = hz;
        o.snrDb = 10.0;
        o.seed = 16;
        const std::vector<int16_t> pcm = testsignal::ToPcm16(
            testsignal::Generate(testsignal::LoadAlphabet(VORKA_ALPHABET_TXT), text, o).samples);
        std::vector<uint8_t> bytes;
        for (const int16_t s : pcm) {
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
        for (std::size_t p = 0; p < bytes.size(); p += kCaptureBlockBytes)
            CaptureBlockDone(station(), bytes.data() + p,
                             static_cast<uint32_t>(std::min(kCaptureBlockBytes, bytes.size() - p)));
    }
    std::string Shown() {
        std::string shown;
        uint8_t c = 0;
        while (station().varicode.RxCharPop(c))
            shown += static_cast<char>(c);
        return shown;
    }
    const std::string text = "cq cq de test test the quick brown fox 0123456789 pse k";
};

TEST_F(GuardControls, TheReceiveBoxAndNetEndOnTheCarrier) {
    Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1210\r\n");
    ASSERT_EQ(RxBox()->text(), QString("1210"));
    Feed(1200.0);
    EXPECT_NEAR(station().RxFreq(), 1200.0, 0.5);
    EXPECT_EQ(RxBox()->text(), QString("1200"));
    EXPECT_NE(Shown().find(text), std::string::npos);
    auto* net = Find<QCheckBox>("NetCkBox");
    QTest::mouseClick(net, Qt::LeftButton);
    QTest::mouseClick(net, Qt::LeftButton);
    EXPECT_TRUE(station().controls.NetChecked);
    EXPECT_EQ(TxBox()->text(), QStringLiteral("1200"));
    EXPECT_NEAR(station().freq.TxFreq, 1200.0, 0.5);
}

TEST_F(GuardControls, OffTheChainRestsBesideTheCarrier) {
    Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1210\r\nlockguard=0\r\n");
    Feed(1200.0);
    EXPECT_GT(std::abs(station().RxFreq() - 1200.0), 5.0);
    EXPECT_EQ(Shown().find(text), std::string::npos);
}

// ---- layout ----

TEST_F(Controls, TheLayoutFollowsTheWindowSize) {
    // The positions derive from the client size. At 633 by 435, top is 435 - 98 = 337: the panel
    // starts at (96, 337) and is 537 wide, the receive text is 617 by 337 beside its scroll bar,
    // and the waterfall lies at y 49 + 337 + 33 = 419.
    QWidget* client = Find<QWidget>("Client");
    EXPECT_EQ(client->size(), QSize(TForm1::kClientWidth, TForm1::kClientHeight));
    auto* panel = Find<QFrame>("Panel1");
    auto* scroll = Find<QScrollBar>("Rxscroll");
    auto* strip = Find<WaterfallStrip>("Waterfall");
    RxTextView& text = form->RxText();
    for (int i = 0; i < 30; ++i)
        text.ShowRxChar('\r'); // more lines than fit

    for (const QSize size : {QSize(633, 435), QSize(900, 700), QSize(700, 250)}) {
        // The listed sizes are for the client area, so the menu bar's height is added to the
        // window's.
        form->resize(size.width(), size.height() + form->menuBar()->height());
        QApplication::processEvents();
        // With any other client size the figures below would all be off, so the test stops here.
        ASSERT_EQ(client->size(), size);
        const int top = size.height() - 98;
        EXPECT_EQ(panel->geometry(), QRect(96, top, size.width() - 96, 98)) << size.height();
        EXPECT_EQ(scroll->geometry(), QRect(size.width() - 16, 0, 16, top));
        EXPECT_EQ(text.geometry(), QRect(0, 0, size.width() - 16, top));
        EXPECT_EQ(form->ScopeCentreX, 48);
        EXPECT_EQ(form->ScopeCentreY, 49 + top);
        EXPECT_EQ(strip->geometry(), QRect(0, 49 + top + 33, 96, 12));
        EXPECT_EQ(TxWindow()->geometry(), QRect(2, 5, size.width() - 96 - 4, 41));
        // The integer division counts whole rows and drops a partly visible one.
        EXPECT_EQ(text.RxVisibleRows(), top / text.RowHeight());
        // With more lines than rows the newest line stays on the bottom row.
        const int lines = static_cast<int>(text.Lines().size());
        // In a tall window all the lines may fit, and then there is no scrolled position to check.
        if (lines > text.RxVisibleRows()) {
            EXPECT_EQ(text.Position() + text.RxVisibleRows(), lines) << size.height();
        }
    }
}

} // namespace
} // namespace vorka::testing
