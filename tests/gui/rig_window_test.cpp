// SPDX-License-Identifier: GPL-3.0-or-later
// The window keyed through a rig: rigctld with hamlib's dummy rig on a free
// loopback port, chosen by [rig] in vorka.ini.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "form_fixture.h"
#include "gui/band/band_docks.h"
#include "gui/band/band_waterfall.h"
#include "gui/band/signal_browser.h"
#include "platform/rig_control.h"
#include "platform/rig_hamlib.h"
#include "platform/rig_make.h"
#include "platform/rig_rigctld.h"
#include "tests/gui/private_display.h"
#include "tests/platform/rig/rig_process.h"

namespace vorka::testing {
namespace {

using namespace std::chrono_literals;

// Short enough to keep the test quick, long enough for a loaded machine.
constexpr RigTiming kTiming{1500ms, 800ms, 250ms};

// Runs the window against a real rigctld process. SetUp starts the server, leaves its rig keyed
// and only then opens the window, so tests look at both ends: station() for what the window
// believes, and rigctld_ for what the rig was really told.
class RigWindow : public FormTest {
  protected:
    void SetUp() override {
        std::string why;
        // A server that cannot be started skips the test with the reason. The skip also returns
        // from SetUp, so no window is made without a rig behind it.
        if (!rigctld_.Start(true, why)) GTEST_SKIP() << why;
        // Left keyed by whatever had the rig before.
        ASSERT_EQ(rigctld_.Rigctl("T 1"), "");
        // Has to be set before Start, which reads the [rig] keys and makes the rig through this
        // function.
        options.devices.rig = [](const PttChoice& c) { return MakeRig(c, kTiming); };
        // A latch: once true it stays true, so one sighting of a keyed transmitter is enough,
        // however often this is called afterwards.
        whileShown = [this] { keyedAtBox = keyedAtBox || station().PttKeyed(); };
        // The [rig] section comes last, so whatever MoreRigKeys returns lands in that section. It
        // is called from SetUp and not from a constructor, so a derived fixture's override is the
        // one that runs.
        const std::string ini = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n"
                                "rigctldport=" +
                                std::to_string(rigctld_.port()) + "\r\n" + MoreRigKeys();
        Start(ini.c_str());
    }
    virtual std::string MoreRigKeys() const { return ""; }
    // The PTT state rigctld reports becomes want within the time-out.
    bool RigPtt(const char* want, int ms = 5000) {
        // Each check asks rigctld afresh, and qWaitFor handles the window's events between checks.
        // A query without an answer compares unequal to want, so it counts as not yet and is tried
        // again until the time-out.
        return QTest::qWaitFor([&] { return rigctld_.Rigctl("t") == want; }, ms);
    }

    test::Rigctld rigctld_;
    bool keyedAtBox = false;
};

TEST_F(RigWindow, KeysAndUnkeysThroughTheRigAndClosingUnkeys) {
    // Connected in the background, and un-keyed before anything else.
    ASSERT_TRUE(RigPtt("0")) << "not un-keyed at start-up";
    // rigctld can report 0 before its reply to the un-key has been taken in on the window's side.
    // The pause lets events run so that the link has settled before keying.
    QTest::qWait(100);
    StartTransmitting();
    EXPECT_TRUE(station().PttKeyed());
    EXPECT_TRUE(RigPtt("1")) << "never keyed";
    // Played out to its end.
    playback->returnBlocks = true;
    station().TxOff();
    // TxOff does not end the transmission on the spot, so its end is waited for. returnBlocks goes
    // back to false afterwards, before the second transmission, which has to be still running when
    // the window is closed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !station().Transmitting(); }, 5000));
    EXPECT_TRUE(RigPtt("0")) << "not un-keyed after the transmission";
    playback->returnBlocks = false;
    StartTransmitting();
    ASSERT_TRUE(RigPtt("1"));
    Close();
    // As the process does on its way out.
    EXPECT_TRUE(WaitForRigsToClose());
    // Asked once, without waiting: WaitForRigsToClose has returned, so the un-key must already
    // have reached the rig. Asking straight after Close could still find it keyed.
    EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "closing the window left the rig keyed";
    // The text after << is evaluated only when the check fails, that is when there is a message,
    // so front() is not called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(RigWindow, RigLostWhileTransmittingEndsItThenTells) {
    ASSERT_TRUE(RigPtt("0"));
    QTest::qWait(100);
    StartTransmitting();
    ASSERT_TRUE(RigPtt("1"));
    // From here no un-key can be confirmed, so the window has to notice the loss itself and end
    // the transmission.
    rigctld_.Kill();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }, 8000)) << "never told";
    // Set through whileShown if the station was still keyed at that moment. The order matters: the
    // transmission must end first, because a box waits for the operator for as long as it takes.
    EXPECT_FALSE(keyedAtBox) << "a box waited over a keyed transmitter";
    EXPECT_FALSE(station().Transmitting());
    EXPECT_FALSE(station().PttKeyed());
    EXPECT_TRUE(messages.front().text.startsWith("Rig fault, transmission ended: rigctld"))
        << messages.front().text.toStdString();
    EXPECT_EQ(messages.size(), 1u);
    // The window goes on: the operator can type and close it.
    Close();
}

TEST_F(RigWindow, DialAndTheToneOnTheAirShownBelowTheForm) {
    ASSERT_EQ(rigctld_.Rigctl("F 14070000"), "");
    ASSERT_EQ(rigctld_.Rigctl("M USB 2400"), "");
    auto* label = Find<QLabel>("RigDialLabel");
    ASSERT_NE(label, nullptr);
    // On USB the tone lies above the dial: with a tone of 1000 Hz, 14070000 + 1000 gives "RF
    // 14.071000". Six decimals of a megahertz show single hertz.
    const QString rf = "RF " + QString::number((14070000.0 + station().RxFreq()) / 1e6, 'f', 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().contains(rf); }, 5000))
        << label->text().toStdString() << " lacks " << rf.toStdString();
    EXPECT_TRUE(label->text().startsWith("Dial 14.070000 MHz USB")) << label->text().toStdString();
    // The receive tone moves: the RF follows.
    ASSERT_EQ(rigctld_.Rigctl("M LSB 2400"), "");
    // Only the mode has changed; dial and tone are the same. On LSB the tone lies below the dial,
    // so a tone of 1000 Hz now gives "RF 14.069000".
    const QString lsb = "RF " + QString::number((14070000.0 - station().RxFreq()) / 1e6, 'f', 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().contains(lsb); }, 5000))
        << label->text().toStdString();
    EXPECT_TRUE(messages.empty());
}

// The PTT method in Setup, behind the Devices button: what vorka.ini gave is
// shown, the CAT model list is searched, and a method chosen keys from then on.
TEST_F(RigWindow, SetupShowsAndChangesThePttMethod) {
    ASSERT_TRUE(RigPtt("0"));
    // The menu action does not return while the modal dialog is open, so the test cannot work the
    // dialog in line. This timer fires inside the dialog's own event loop and plays the operator
    // there.
    QTimer operatorAtDialog;
    operatorAtDialog.setInterval(10);
    bool answered = false;
    QObject::connect(&operatorAtDialog, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<TSetupDlg*>(QApplication::activeModalWidget());
        // The timer may fire before the dialog is up, when the cast gives null, and again while it
        // is being worked. Setting answered before the first click keeps the clicks from being
        // done twice.
        if (!dlg || answered) return;
        answered = true;
        dlg->DevicesBtn->click();
        EXPECT_EQ(dlg->PttMethodBox->currentText(), QStringLiteral("rigctld"));
        EXPECT_EQ(dlg->RigctldPortBox->value(), rigctld_.port());
        EXPECT_EQ(dlg->RigctldHostEdit->text(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(dlg->RigModelBox->isEnabled());
        EXPECT_TRUE(dlg->ClickRetunesCkBox->isEnabled());
        EXPECT_FALSE(dlg->ClickRetunesCkBox->isChecked());
        // Ticked while a method that can retune is still chosen, since the box is disabled once
        // VOX is picked. The tick has to survive that: the file is checked for clickretunes=1 at
        // the end.
        dlg->ClickRetunesCkBox->setChecked(true);
        dlg->PttMethodBox->setCurrentIndex(dlg->PttMethodBox->findText("CAT through hamlib"));
        EXPECT_TRUE(dlg->RigModelBox->isEnabled());
        EXPECT_GT(dlg->RigModelBox->count(), 100); // hamlib's whole list
        // Typing narrows the model list, and the current entry then has to be one that matches.
        // Its data is the hamlib model number, 1 for the dummy rig, the same number that model=1
        // gives in the CAT test.
        QTest::keyClicks(dlg->RigModelFind, "hamlib dummy");
        ASSERT_GE(dlg->RigModelBox->count(), 1);
        EXPECT_TRUE(dlg->RigModelBox->currentText().contains("Dummy"))
            << dlg->RigModelBox->currentText().toStdString();
        EXPECT_EQ(dlg->RigModelBox->currentData().toInt(), 1);
        // VOX: nothing keys the rig from now on.
        dlg->PttMethodBox->setCurrentIndex(dlg->PttMethodBox->findText("None (VOX)"));
        EXPECT_FALSE(dlg->ClickRetunesCkBox->isEnabled()); // nothing to retune
        // Closing the dialog is what lets trigger() return, so this comes last.
        dlg->OKBtn->click();
    });
    operatorAtDialog.start();
    Action("SetupMenu")->trigger();
    operatorAtDialog.stop();
    ASSERT_TRUE(answered);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    StartTransmitting();
    // That nothing happens cannot be waited for, so a fixed time is given: two of the 250 ms polls
    // in kTiming, in which a PTT command would have shown up at rigctld.
    QTest::qWait(500);
    EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "keyed with VOX chosen";
    Close();
    EXPECT_NE(ReadIni().find("[rig]\r\npttmethod=none\r\n"), std::string::npos) << ReadIni();
    EXPECT_NE(ReadIni().find("clickretunes=1\r\n"), std::string::npos) << ReadIni();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// Adds clickretunes=1 to the same set-up, with helpers that compare the dial the window shows with
// the one rigctld holds.
class RigWindowRetunes : public RigWindow {
  protected:
    // Read while SetUp builds the settings, so a derived fixture has to choose its value in its
    // constructor; changing it in a test body would come too late.
    std::string MoreRigKeys() const override { return clickRetunes ? "clickretunes=1\r\n" : ""; }
    void ShowBandDocks() {
        // Size and layout come before any click: XOf turns a frequency into a pixel of the
        // waterfall as it is laid out now, so the events are processed before a position is worked
        // out.
        form->resize(1200, 800);
        form->BandDocks().WaterfallDock()->show();
        form->BandDocks().BrowserDock()->show();
        QApplication::processEvents();
    }
    // The window has the dial the dummy rig was set to.
    bool DialShown(double hz, Sideband sideband) {
        return QTest::qWaitFor(
            [&] {
                // The dial is empty until one has been read, which counts as not yet. Comparing
                // doubles with == is good enough here because the dials used are whole hertz.
                const auto& d = form->BandDocks().Waterfall().Dial();
                return d && d->frequencyHz == hz && d->sideband == sideband;
            },
            5000);
    }
    void ClickWaterfallAt(double hz) {
        bandview::BandWaterfall& w = form->BandDocks().Waterfall();
        QTest::mouseClick(&w, Qt::LeftButton, {},
                          QPoint(w.XOf(hz), bandview::BandWaterfall::kScaleHeight + 20));
    }
    // A click lands on a whole pixel, so the frequency it stands for can differ from the one asked
    // for. Going through the same pixel as ClickWaterfallAt gives the value the window will really
    // use.
    double ClickedHz(double hz) const {
        const bandview::BandWaterfall& w = form->BandDocks().Waterfall();
        return w.ClickFrequency(w.XOf(hz));
    }
    // An unanswered query gives "?", which equals no frequency, so a waiting caller simply asks
    // again.
    std::string DialRead() const { return rigctld_.Rigctl("f").value_or("?"); }
    static std::string Hz(double hz) { return std::to_string(std::llround(hz)); }

    bool clickRetunes = true;
};

// With clickretunes=1 a click keeps the receive tone and moves the rig's
// dial so the clicked signal is heard there: dial + (click - tone) on USB,
// dial - (click - tone) on LSB; a double-clicked browser row does the same.
TEST_F(RigWindowRetunes, AClickRetunesTheRigAndKeepsTheAudioFrequency) {
    ASSERT_TRUE(RigPtt("0"));
    ASSERT_EQ(rigctld_.Rigctl("F 14070000"), "");
    ASSERT_EQ(rigctld_.Rigctl("M USB 2400"), "");
    ShowBandDocks();
    ASSERT_TRUE(DialShown(14070000.0, Sideband::Usb));
    const double rx = station().RxFreq();
    const QString rxText = RxBox()->text();

    const double usbClick = ClickedHz(1650.0);
    ClickWaterfallAt(1650.0);
    // With a tone of 1000 Hz and a click at 1650 Hz, the dial goes to 14070000 + 1650 - 1000 =
    // 14070650. The signal at 14071650 on the air is then heard at 1000 Hz.
    const double usbDial = std::round(14070000.0 + usbClick - rx);
    EXPECT_TRUE(QTest::qWaitFor([&] { return DialRead() == Hz(usbDial); }, 5000))
        << DialRead() << " for " << Hz(usbDial);
    EXPECT_EQ(station().RxFreq(), rx);
    EXPECT_EQ(RxBox()->text(), rxText);
    ASSERT_TRUE(DialShown(usbDial, Sideband::Usb)); // read back at once

    // Changed at the rig and not in the window, so the next line waits until polling has brought
    // the new sideband in. A click before that would be worked out for USB.
    ASSERT_EQ(rigctld_.Rigctl("M LSB 2400"), "");
    ASSERT_TRUE(DialShown(usbDial, Sideband::Lsb));
    // A row chosen in the browser: the same, at the row's frequency.
    bandview::SignalBrowser& browser = form->BandDocks().Browser();
    // The row is put in by hand, so its frequency is known exactly and no pixel rounding enters
    // the sum below.
    browser.Show({{1234.5, 9.0, "W1AW", "cq de W1AW", 1.0, false}});
    QTableWidget* table = browser.Table();
    const QRect cell =
        table->visualRect(table->model()->index(0, bandview::SignalBrowser::ColText));
    // visualRect gives the cell in the viewport's coordinates, so the click has to be sent to the
    // viewport and not to the table around it.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // The sign turns round on LSB. From 14070650 with a tone of 1000 Hz: 14070650 - 1234.5 + 1000
    // = 14070415.5, which std::round takes up to 14070416.
    const double lsbDial = std::round(usbDial - 1234.5 + rx);
    EXPECT_TRUE(QTest::qWaitFor([&] { return DialRead() == Hz(lsbDial); }, 5000))
        << DialRead() << " for " << Hz(lsbDial);
    EXPECT_EQ(station().RxFreq(), rx);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    // On the air: the rig is not retuned, the tone stays, a beep says no.
    ASSERT_TRUE(DialShown(lsbDial, Sideband::Lsb));
    StartTransmitting();
    ASSERT_TRUE(RigPtt("1"));
    const int beepsBefore = beeps;
    ClickWaterfallAt(2000.0);
    // Checked at once, without waiting: the refusal has to come from the window itself during the
    // click and not from an answer of the rig.
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_EQ(station().RxFreq(), rx);
    // Long enough for a retune sent by mistake to reach rigctld, being more than two polls. Only
    // then does an unchanged dial prove anything.
    QTest::qWait(600);
    EXPECT_EQ(DialRead(), Hz(lsbDial));
    Close();
}

class RigWindowAudioClicks : public RigWindowRetunes {
  protected:
    // The constructor runs before SetUp, so MoreRigKeys already sees false and the clickretunes
    // key is left out of the settings.
    RigWindowAudioClicks() { clickRetunes = false; }
};

TEST_F(RigWindowAudioClicks, WithoutTheSettingAClickMovesTheAudioFrequency) {
    ASSERT_TRUE(RigPtt("0"));
    ASSERT_EQ(rigctld_.Rigctl("F 14070000"), "");
    ASSERT_EQ(rigctld_.Rigctl("M USB 2400"), "");
    ShowBandDocks();
    ASSERT_TRUE(DialShown(14070000.0, Sideband::Usb));
    const double clicked = ClickedHz(1650.0);
    ClickWaterfallAt(1650.0);
    // The tone moves within the click, as no rig is involved; the wait after it is there to show
    // that the dial did not move too.
    EXPECT_DOUBLE_EQ(station().RxFreq(), clicked);
    QTest::qWait(600);
    EXPECT_EQ(DialRead(), "14070000");
    Close();
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// A rigctld slow to confirm PTT off: the window closes at once all the same,
// and the rig is un-keyed before the process ends.
TEST_F(FormTest, ClosingTheWindowNeverWaitsOnTheRig) {
    // Atomic because the server's reply function sets it while the test's thread reads it.
    std::atomic<bool> keyedOnce{false};
    test::ScriptedServer server(
        [&keyedOnce](const std::string& line) -> std::optional<std::string> {
            if (line == "T 1") keyedOnce = true;
            // The un-key at start-up comes before any "T 1" and is answered at once. Later ones
            // take 600 ms: inside the 800 ms allowed for a command, so they still succeed, but
            // twice the 300 ms that closing may take below.
            if (line == "T 0" && keyedOnce)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            if (line == "f") return "14070000\n";
            if (line == "m") return "USB\n2400\n";
            return "RPRT 0\n";
        });
    options.devices.rig = [](const PttChoice& c) { return MakeRig(c, kTiming); };
    const std::string ini = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n"
                            "rigctldport=" +
                            std::to_string(server.port()) + "\r\n";
    Start(ini.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Lines().empty(); }, 5000));
    QTest::qWait(100);
    StartTransmitting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyedOnce.load(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station().PttKeyed(); }, 5000));
    const auto t0 = std::chrono::steady_clock::now();
    Close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300))
        << "the window waited for the rig";
    EXPECT_FALSE(station().PttKeyed());
    // The un-key goes on after the window has closed, and this is where it is waited for. Without
    // it, the last line the server received might not be the "T 0" yet.
    EXPECT_TRUE(WaitForRigsToClose());
    const auto lines = server.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("T 0"), std::string::npos) << lines.back();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// hamlib's own link to its dummy rig, with the PTT state hamlib reports
// (rig_get_ptt) read back after each PTT command the window's rig sends.
class ReadBackLink final : public RigLink {
  public:
    // Takes over the inner link but shares ptt with the test, so the last state read can still be
    // looked at after the link is gone.
    ReadBackLink(std::unique_ptr<RigLink> inner, std::shared_ptr<std::atomic<int>> ptt)
        : inner_(std::move(inner)), ptt_(std::move(ptt)) {}
    LinkResult Connect(RigClock::time_point d, std::string& e) override {
        return inner_->Connect(d, e);
    }
    LinkResult SetPtt(bool keyed, RigClock::time_point d, std::string& e) override {
        // The caller gets the result of the PTT command alone. The read-back uses its own error
        // text, so it cannot overwrite e, and if it fails the last known state stays. Both calls
        // share the one deadline d.
        const LinkResult r = inner_->SetPtt(keyed, d, e);
        bool now = false;
        std::string why;
        if (inner_->ReadPtt(now, d, why) == LinkResult::Ok) *ptt_ = now ? 1 : 0;
        return r;
    }
    LinkResult ReadPtt(bool& keyed, RigClock::time_point d, std::string& e) override {
        return inner_->ReadPtt(keyed, d, e);
    }
    LinkResult ReadFrequency(double& hz, RigClock::time_point d, std::string& e) override {
        return inner_->ReadFrequency(hz, d, e);
    }
    LinkResult ReadMode(std::string& mode, RigClock::time_point d, std::string& e) override {
        return inner_->ReadMode(mode, d, e);
    }
    LinkResult SetFrequency(double hz, RigClock::time_point d, std::string& e) override {
        return inner_->SetFrequency(hz, d, e);
    }
    void Disconnect() override { inner_->Disconnect(); }

  private:
    std::unique_ptr<RigLink> inner_;
    std::shared_ptr<std::atomic<int>> ptt_;
};

// The window keyed over CAT through hamlib, in the process, with hamlib's
// dummy rig (model 1) chosen by [rig] in vorka.ini.
TEST_F(FormTest, KeysAndUnkeysHamlibsDummyRigOverCat) {
    auto catPtt = std::make_shared<std::atomic<int>>(-1); // -1: never read
    PttChoice chosen;
    // The inner function copies c and catPtt because RigControl keeps it beyond this call, when
    // the reference c may no longer be valid. chosen can be taken by reference, as it is only
    // written during the call itself.
    options.devices.rig = [&chosen, catPtt](const PttChoice& c) -> std::unique_ptr<Rig> {
        chosen = c;
        return std::make_unique<RigControl>(
            "Hamlib Dummy",
            [c, catPtt] {
                return std::make_unique<ReadBackLink>(
                    MakeHamlibLink(c.rigModel, c.rigDevice, c.rigSpeed, kTiming.command), catPtt);
            },
            kTiming);
    };
    Start("[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=cat\r\nmodel=1\r\n");
    // Checked straight after Start, so the rig has to be made during start-up and not at the first
    // transmission.
    EXPECT_EQ(chosen.method, PttMethod::Cat);
    EXPECT_EQ(chosen.rigModel, 1);
    auto pttIs = [&](int want) {
        return QTest::qWaitFor([&] { return catPtt->load() == want; }, 5000);
    };
    // The value starts at -1, so 0 can only come from a PTT command that was sent and then read
    // back. A rig that was merely idle from the beginning would not pass.
    ASSERT_TRUE(pttIs(0)) << "not un-keyed at start-up";
    auto* label = Find<QLabel>("RigDialLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith("Dial "); }, 5000))
        << label->text().toStdString();

    StartTransmitting();
    EXPECT_TRUE(station().PttKeyed());
    EXPECT_TRUE(pttIs(1)) << "never keyed";
    playback->returnBlocks = true;
    station().TxOff();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !station().Transmitting(); }, 5000));
    EXPECT_TRUE(pttIs(0)) << "not un-keyed after the transmission";
    playback->returnBlocks = false;
    StartTransmitting();
    ASSERT_TRUE(pttIs(1));
    Close();
    EXPECT_TRUE(WaitForRigsToClose());
    EXPECT_EQ(catPtt->load(), 0) << "closing the window left the rig keyed";
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// A rig that will not go where a click asks: the operator is told once, and
// the receive frequency stays.
TEST_F(FormTest, ARetuneTheRigRefusesIsTold) {
    test::ScriptedServer server([](const std::string& line) -> std::optional<std::string> {
        // Capital F with a space sets the frequency and is refused; the small "f" asks for it and
        // gets the same answer each time. The dial stays known and fixed while each retune fails.
        if (line.rfind("F ", 0) == 0) return "RPRT -1\n";
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    options.devices.rig = [](const PttChoice& c) { return MakeRig(c, kTiming); };
    const std::string ini = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n"
                            "rigctldport=" +
                            std::to_string(server.port()) + "\r\nclickretunes=1\r\n";
    Start(ini.c_str());
    form->resize(1200, 800);
    form->BandDocks().WaterfallDock()->show();
    QApplication::processEvents();
    bandview::BandWaterfall& w = form->BandDocks().Waterfall();
    // The new dial is worked out from the present one, so a click before the first reading would
    // have nothing to start from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dial().has_value(); }, 5000));
    const double rx = station().RxFreq();
    const double clicked = w.ClickFrequency(w.XOf(1500.0));
    QTest::mouseClick(&w, Qt::LeftButton, {},
                      QPoint(w.XOf(1500.0), bandview::BandWaterfall::kScaleHeight + 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 5000));
    char mhz[32];
    // Rounded to whole hertz before dividing: with a click at 1500 Hz and a tone of 1000 Hz,
    // 14070500 becomes "14.070500". The server sends only "RPRT -1"; the words after it in the
    // message are added on this side.
    std::snprintf(mhz, sizeof mhz, "%.6f", std::round(14070000.0 + clicked - rx) / 1e6);
    EXPECT_EQ(messages.front().text.toStdString(),
              std::string("Rig not retuned to ") + mhz + " MHz: RPRT -1: invalid parameter");
    EXPECT_EQ(messages.front().kind, MessageKind::Warning);
    EXPECT_EQ(station().RxFreq(), rx);
    // Longer than one 250 ms poll, so a warning repeated with each poll would be counted here.
    QTest::qWait(300);
    EXPECT_EQ(messages.size(), 1u);
    Close();
}

} // namespace
} // namespace vorka::testing

namespace vorka::testing {
namespace {

// A rigctld that refuses PTT off once the rig is keyed, until the test lets
// it: the window says so in a box and keeps it in the status bar until an
// un-key is confirmed.
TEST_F(FormTest, AnUnkeyTheRigRefusesIsToldAndKeptInView) {
    std::atomic<bool> keyed{false};
    std::atomic<bool> refuse{true};
    test::ScriptedServer server([&](const std::string& line) -> std::optional<std::string> {
        if (line == "T 1") keyed = true;
        // The un-key at start-up passes, since keyed is still false then. Refusal begins with the
        // first "T 1" and lasts until the test clears refuse.
        if (line == "T 0" && keyed && refuse) return "RPRT -1\n";
        if (line == "f") return "14070000\n";
        if (line == "m") return "USB\n2400\n";
        return "RPRT 0\n";
    });
    options.devices.rig = [](const PttChoice& c) { return MakeRig(c, kTiming); };
    const std::string ini = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n"
                            "rigctldport=" +
                            std::to_string(server.port()) + "\r\n";
    Start(ini.c_str());
    auto* label = Find<QLabel>("RigDialLabel");
    ASSERT_NE(label, nullptr);
    // A dial in the label shows that the link is up and has been read, and gives the text that the
    // error must replace and that must return at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith("Dial "); }, 5000));
    StartTransmitting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyed.load(); }, 5000));
    playback->returnBlocks = true;
    station().TxOff();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !station().Transmitting(); }, 5000));
    const std::string says =
        "Rig did not un-key: rigctld 127.0.0.1:" + std::to_string(server.port()) +
        ": PTT off refused after 3 tries (RPRT -1: invalid parameter)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 5000)) << "never told";
    EXPECT_EQ(messages.front().text.toStdString(), says);
    EXPECT_EQ(messages.front().kind, MessageKind::Error);
    EXPECT_EQ(label->text().toStdString(), says);
    // Still there after the dial has been read a few times, and the rig may
    // be on the air.
    QTest::qWait(4 * static_cast<int>(kTiming.poll.count()));
    // Four polls have gone by. The dial was answered all that time, and still it must not replace
    // the error.
    EXPECT_EQ(label->text().toStdString(), says);
    // The lines the server received are gathered only if the check fails, to show which commands
    // led to a second message.
    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString() << [&] {
        std::string all;
        for (const auto& l : server.Lines())
            all += l + ",";
        return all;
    }();
    // The station has stopped transmitting, yet the status bar has to show TX, because the rig was
    // never confirmed off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusBar().Text().startsWith("TX"); }, 2000))
        << form->StatusBar().Text().toStdString();
    // The rig un-keys at last: the dial comes back.
    refuse = false;
    // The test sends nothing itself: the window has to keep trying the un-key on its own, and the
    // first one accepted brings the dial back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().startsWith("Dial "); }, 5000))
        << label->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusBar().Text().startsWith("RX"); }, 2000))
        << form->StatusBar().Text().toStdString();
    Close();
    std::vector<std::string> notUnkeyed;
    // Collects the rigs still not un-keyed at the end; it must stay empty, as the late un-key was
    // accepted.
    EXPECT_TRUE(WaitForRigsToClose(&notUnkeyed));
    EXPECT_TRUE(notUnkeyed.empty());
}

// The program itself, keyed by Tune on a display of its own, then stopped
// while its rig refuses every PTT off: one line on standard error, status 1.
// Every catchable signal that would end it goes the same orderly way.
TEST(RigProgram, StoppedWhileTheRigWillNotUnkeySaysSo) {
    if (!HaveXvfbAndXdotool()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // Each signal gets a server, settings directory, display and program of its own, so nothing
    // carries over from one round to the next.
    for (int sig : {SIGTERM, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        std::atomic<bool> keyed{false};
        test::ScriptedServer server([&](const std::string& line) -> std::optional<std::string> {
            if (line == "T 1") keyed = true;
            if (line == "T 0" && keyed) return "RPRT -1\n";
            if (line == "f") return "14070000\n";
            if (line == "m") return "USB\n2400\n";
            return "RPRT 0\n";
        });
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string d = dir.path().toStdString();
        // The stream is a temporary, closed and written out at the end of this statement, well
        // before the program is started and reads the file. Sound goes to a file, so no card is
        // needed.
        std::ofstream(d + "/vorka.ini", std::ios::binary)
            << "[vorka]\r\nsamplerate=11025\r\nplaybackdevice=file:" << d
            << "/tx.wav\r\n[rig]\r\npttmethod=rigctld\r\nrigctldport=" << server.port() << "\r\n";
        const PrivateDisplay privateDisplay = StartPrivateDisplay();
        ASSERT_FALSE(privateDisplay.name.empty()) << "Xvfb gave no display number";
        const pid_t xvfb = privateDisplay.server;
        const std::string& display = privateDisplay.name;

        int err[2];
        // Made before the fork so that both sides have it. The child puts the write end on its
        // standard error; the parent closes its own copy, or the reads below would never come to
        // an end.
        ASSERT_EQ(::pipe(err), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("VORKA_SETTINGS_DIR", d.c_str(), 1);
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::close(err[1]);
            ::execl(VORKA_PROGRAM, VORKA_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(err[1]);
        const std::string x = "DISPLAY=" + display + " xdotool ";
        const std::string window = FindProgramWindow(display, 60);
        // Killing the program closes its end of the pipe, so the read loop finishes with all it
        // had said. Program and X server are both reaped here, because continue skips the clean-up
        // further down.
        if (window.empty()) {
            // Nothing to key: say what the program said, and end this case.
            ::kill(pid, SIGKILL);
            std::string said;
            char buf[4096];
            for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
                said.append(buf, static_cast<std::size_t>(n));
            ::close(err[0]);
            ::waitpid(pid, nullptr, 0);
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
            ADD_FAILURE() << "no window on " << display << "; the program said:\n" << said;
            continue;
        }
        for (int i = 0; i < 1000 && !keyed; ++i) {
            // F8 is sent at once and then about every second, for ten seconds at most, in case an
            // early key press is lost. The loop ends as soon as the rig is keyed, so no further
            // press follows.
            if (i % 100 == 0) ShellOutput(x + "key --window " + window + " F8"); // Tune
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(keyed.load()) << "Tune never keyed the rig";
        ::kill(pid, sig);
        // Read to the end before waitpid: the program cannot then block on a full pipe, and the
        // end of the data comes when it has gone. The X server is stopped only after that, so
        // losing the display cannot be what ended the program.
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
        // Tells an orderly exit from death by the signal itself, which would leave no exit status
        // to check.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(said.find("vorka: Rig did not un-key: rigctld 127.0.0.1:" +
                            std::to_string(server.port()) +
                            ": PTT off refused after 3 tries (RPRT -1: invalid parameter)\n"),
                  std::string::npos)
            << said;
        const auto lines = server.Lines();
        // One accepted un-key at start-up and three refused tries make four. More are allowed, as
        // the program may go through its tries again while it is stopping.
        EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find(":T 0") != l.npos; }),
                  1 + 3)
            << "the un-key was not tried again";
    }
}

} // namespace
} // namespace vorka::testing
