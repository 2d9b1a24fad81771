// The window keyed through a rig: rigctld with hamlib's dummy rig on a free
// loopback port, chosen by [rig] in vorka.ini.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <string>

#include "form_fixture.h"
#include "platform/rig_make.h"
#include "tests/platform/rig/rig_process.h"

namespace vorka::testing {
namespace {

using namespace std::chrono_literals;

// Short enough to keep the test quick, long enough for a loaded machine.
constexpr RigTiming kTiming{1500ms, 800ms, 250ms};

class RigWindow : public FormTest {
  protected:
    void SetUp() override {
        std::string why;
        if (!rigctld_.Start(true, why)) GTEST_SKIP() << why;
        // Left keyed by whatever had the rig before.
        ASSERT_EQ(rigctld_.Rigctl("T 1"), "");
        options.devices.rig = [](const PttChoice& c) { return MakeRig(c, kTiming); };
        whileShown = [this] { keyedAtBox = keyedAtBox || station().PttKeyed(); };
        const std::string ini = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n"
                                "rigctldport=" +
                                std::to_string(rigctld_.port()) + "\r\n";
        Start(ini.c_str());
    }
    // The PTT state rigctld reports becomes want within the time-out.
    bool RigPtt(const char* want, int ms = 5000) {
        return QTest::qWaitFor([&] { return rigctld_.Rigctl("t") == want; }, ms);
    }

    test::Rigctld rigctld_;
    bool keyedAtBox = false;
};

TEST_F(RigWindow, KeysAndUnkeysThroughTheRigAndClosingUnkeys) {
    // Connected in the background, and un-keyed before anything else.
    ASSERT_TRUE(RigPtt("0")) << "not un-keyed at start-up";
    QTest::qWait(100);
    StartTransmitting();
    EXPECT_TRUE(station().PttKeyed());
    EXPECT_TRUE(RigPtt("1")) << "never keyed";
    // Played out to its end.
    playback->returnBlocks = true;
    station().TxOff();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !station().Transmitting(); }, 5000));
    EXPECT_TRUE(RigPtt("0")) << "not un-keyed after the transmission";
    playback->returnBlocks = false;
    StartTransmitting();
    ASSERT_TRUE(RigPtt("1"));
    Close();
    EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "closing the window left the rig keyed";
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(RigWindow, RigLostWhileTransmittingEndsItThenTells) {
    ASSERT_TRUE(RigPtt("0"));
    QTest::qWait(100);
    StartTransmitting();
    ASSERT_TRUE(RigPtt("1"));
    rigctld_.Kill();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.empty(); }, 8000)) << "never told";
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
    const QString rf = "RF " + QString::number((14070000.0 + station().RxFreq()) / 1e6, 'f', 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().contains(rf); }, 5000))
        << label->text().toStdString() << " lacks " << rf.toStdString();
    EXPECT_TRUE(label->text().startsWith("Dial 14.070000 MHz USB")) << label->text().toStdString();
    // The receive tone moves: the RF follows.
    ASSERT_EQ(rigctld_.Rigctl("M LSB 2400"), "");
    const QString lsb = "RF " + QString::number((14070000.0 - station().RxFreq()) / 1e6, 'f', 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text().contains(lsb); }, 5000))
        << label->text().toStdString();
    EXPECT_TRUE(messages.empty());
}

// The PTT method in Setup, behind the Devices button: what vorka.ini gave is
// shown, the CAT model list is searched, and a method chosen keys from then on.
TEST_F(RigWindow, SetupShowsAndChangesThePttMethod) {
    ASSERT_TRUE(RigPtt("0"));
    QTimer operatorAtDialog;
    operatorAtDialog.setInterval(10);
    bool answered = false;
    QObject::connect(&operatorAtDialog, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<TSetupDlg*>(QApplication::activeModalWidget());
        if (!dlg || answered) return;
        answered = true;
        dlg->DevicesBtn->click();
        EXPECT_EQ(dlg->PttMethodBox->currentText(), QStringLiteral("rigctld"));
        EXPECT_EQ(dlg->RigctldPortBox->value(), rigctld_.port());
        EXPECT_EQ(dlg->RigctldHostEdit->text(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(dlg->RigModelBox->isEnabled());
        dlg->PttMethodBox->setCurrentIndex(dlg->PttMethodBox->findText("CAT through hamlib"));
        EXPECT_TRUE(dlg->RigModelBox->isEnabled());
        EXPECT_GT(dlg->RigModelBox->count(), 100); // hamlib's whole list
        QTest::keyClicks(dlg->RigModelFind, "hamlib dummy");
        ASSERT_GE(dlg->RigModelBox->count(), 1);
        EXPECT_TRUE(dlg->RigModelBox->currentText().contains("Dummy"))
            << dlg->RigModelBox->currentText().toStdString();
        EXPECT_EQ(dlg->RigModelBox->currentData().toInt(), 1);
        // VOX: nothing keys the rig from now on.
        dlg->PttMethodBox->setCurrentIndex(dlg->PttMethodBox->findText("None (VOX)"));
        dlg->OKBtn->click();
    });
    operatorAtDialog.start();
    Action("SetupMenu")->trigger();
    operatorAtDialog.stop();
    ASSERT_TRUE(answered);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    StartTransmitting();
    QTest::qWait(500);
    EXPECT_EQ(rigctld_.Rigctl("t"), "0") << "keyed with VOX chosen";
    Close();
    EXPECT_NE(ReadIni().find("[rig]\r\npttmethod=none\r\n"), std::string::npos) << ReadIni();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

} // namespace
} // namespace vorka::testing
