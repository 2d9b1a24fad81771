// SPDX-License-Identifier: GPL-3.0-or-later
// The window's size, place and dock layout against the screen it is on. The
// ctest runs these on a 1024 x 768 and on a 1600 x 1200 screen
// (VORKA_TEST_SCREEN names the one configured).
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <string>

#include "core/station/rig.h"
#include "core/tx/stored_messages.h"
#include "form_fixture.h"
#include "gui/comforts/contact_log.h"
#include "gui/comforts/qso_dock.h"

namespace vorka::testing {
namespace {

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class WindowLayout : public FormTest {
  protected:
    std::vector<QDockWidget*> Docks() const {
        std::vector<QDockWidget*> docks;
        for (QDockWidget* d : form->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            docks.push_back(d);
        return docks;
    }
    void ShowAllDocks() {
        for (QDockWidget* d : Docks())
            d->show();
        QApplication::processEvents();
    }
    // The whole frame on the screen, and the docks clear (below).
    void ExpectLaidOut(const char* what) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        EXPECT_TRUE(Available().contains(form->frameGeometry()))
            << "frame " << Text(form->frameGeometry()) << " screen " << Text(Available());
        ExpectDocksClear(what);
    }
    // Every shown dock inside the window, clear of the central form and of
    // the other docks (tabbed ones aside), and the status bar inside too.
    void ExpectDocksClear(const char* what) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        const QRect centre = form->centralWidget()->geometry();
        std::vector<QDockWidget*> shown;
        for (QDockWidget* d : Docks())
            if (d->isVisible() && !d->visibleRegion().isEmpty()) shown.push_back(d);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect r = shown[i]->geometry();
            const std::string name = shown[i]->objectName().toStdString();
            EXPECT_TRUE(form->rect().contains(r)) << name << " " << Text(r);
            EXPECT_FALSE(r.intersects(centre))
                << name << " " << Text(r) << " over the form " << Text(centre);
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(r.intersects(shown[j]->geometry()))
                    << name << " over " << shown[j]->objectName().toStdString();
        }
        if (form->statusBar()->isVisible()) {
            const QRect bar = form->statusBar()->geometry();
            EXPECT_TRUE(form->rect().contains(bar)) << "status bar " << Text(bar);
        }
    }
    static std::string Text(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }
};

TEST(Screen, IsTheOneConfigured) {
    const QByteArray want = qgetenv("VORKA_TEST_SCREEN");
    if (want.isEmpty()) GTEST_SKIP() << "no screen size configured";
    const QSize size = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()), want);
}

// A caption far longer than a button: the button shows what fits, the
// tooltip the whole caption, and the window and the dock keep their sizes.
TEST_F(WindowLayout, StoredMessageCaptionsAreElidedToTheButton) {
    const std::string caption(300, 'W');
    Start(("[vorka]\r\nsamplerate=11025\r\n[vorka.messages]\r\nlabel1=" + caption +
           "\r\ntext1=cq\r\ntxoff1=FALSE\r\n")
              .c_str());
    ASSERT_EQ(form->Qso().Messages()[0].label, caption);
    const QSize before = form->size();
    form->Qso().show();
    QApplication::processEvents();
    QPushButton* button = form->Qso().MessageButton(0);
    EXPECT_EQ(button->text(), QString::fromStdString(caption));
    EXPECT_TRUE(button->toolTip().contains(QString::fromStdString(caption)));
    EXPECT_LT(button->width(), 200);
    EXPECT_LT(form->Qso().width(), 400);
    EXPECT_LE(form->width(), before.width() + 400);
    ExpectLaidOut("a long caption");
    // Clicked, it sends as ever.
    StartTransmitting();
    button->click();
    EXPECT_EQ(Queued(), (std::vector<int>{'c', 'q'}));
}

// Every dock shown, as the View menu shows them: the window grows as far as
// they need and stays on the screen; then filling the screen, and at the
// smallest the docks allow, nothing is drawn over anything else.
TEST_F(WindowLayout, EveryDockShownFitsTheScreenWithoutOverlap) {
    Start();
    // A long path in the contact log widens nothing either.
    form->ContactLog().SetPath(dir.path() + QStringLiteral("/") + QString(300, QLatin1Char('d')) +
                               QStringLiteral("/vorka.adi"));
    ShowAllDocks();
    ExpectLaidOut("every dock shown");
    const QRect free = Available();
    const QSize margins = form->frameGeometry().size() - form->size();
    EXPECT_LE(form->minimumSize().width(), 1024 - margins.width());
    EXPECT_LE(form->minimumSize().height(), 768 - margins.height());
    form->move(free.topLeft());
    form->resize(free.size() - margins);
    ExpectLaidOut("filling the screen");
    form->resize(form->minimumSize());
    ExpectLaidOut("at the smallest");
    // The status bar takes its room from the form, not from the screen.
    Action("StatusBarViewAction")->trigger();
    ExpectLaidOut("with the status bar");
}

// What a window of this size with its frame at this place saves, on this
// screen or (screenWidth) on one of another width.
std::string SavedGeometry(QPoint frameAt, QSize size, int screenWidth = 0) {
    QWidget w;
    w.resize(size);
    w.move(frameAt);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.frameGeometry().topLeft(), frameAt);
    QByteArray saved = w.saveGeometry();
    if (screenWidth > 0) {
        // The screen's width follows the magic number, the version, two
        // rectangles, the screen's number and two flags.
        constexpr int kScreenWidthAt = 4 + 2 + 2 + 16 + 16 + 4 + 1 + 1;
        EXPECT_GE(saved.size(), kScreenWidthAt + 4);
        for (int i = 0; i < 4; ++i)
            saved[kScreenWidthAt + i] = static_cast<char>((screenWidth >> (24 - 8 * i)) & 0xFF);
    }
    return saved.toHex().toStdString();
}

// Where the window was left on another screen, or a hand-edited place: it
// comes back whole on this screen, at its size and place when they fit.
TEST_F(WindowLayout, RestoredGeometryIsKeptOnTheScreen) {
    const QRect free = Available();
    const struct {
        QPoint at;
        QSize size;
        int screenWidth; // 0: saved on this screen
    } cases[] = {
        {{0, 0}, {1024, 768}, 0},      // the whole of a small screen, frame and all
        {{483, 273}, {1238, 659}, 0},  // on a larger screen, reaching off this one
        {{60, 50}, {700, 500}, 0},     // fits anywhere
        {{3000, 2000}, {700, 500}, 0}, // on a screen to the right and below
        {{-900, -700}, {700, 500}, 0}, // one to the left and above
        {{100, 80}, {4000, 3000}, 0},  // larger than any screen
        {{0, 0}, {1024, 768}, 3840},   // saved on a screen of another width
        {{40, 30}, {700, 500}, 640},   {{-900, 80}, {4000, 3000}, 3840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()) + " " +
                     std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                     " screen " + std::to_string(c.screenWidth));
        const std::string geometry = SavedGeometry(c.at, c.size, c.screenWidth);
        Start(("[vorka]\r\nsamplerate=11025\r\n[vorka.window]\r\ngeometry=" + geometry + "\r\n")
                  .c_str());
        ExpectLaidOut("restored");
        const QRect frame = form->frameGeometry();
        const QSize margins = frame.size() - form->size();
        const QRect saved(c.at, c.size + margins);
        if (free.contains(saved)) {
            EXPECT_EQ(frame, saved);
        } else {
            EXPECT_EQ(form->width(), std::min(c.size.width(), free.width() - margins.width()));
            EXPECT_EQ(form->height(), std::min(c.size.height(), free.height() - margins.height()));
        }
        Close();
        form.reset();
    }
}

// A rig that keys nothing and tells what the test sets, when told to.
class ToldRig : public Rig {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool) override { return true; }
    void Close() override {}
    void Start() override {}
    RigStatus Status() const override { return status; }
    void SetListener(std::function<void()> l) override { listener = std::move(l); }
    bool SetDialFrequency(double) override { return false; }
    std::string Name() const override { return "rigctld 127.0.0.1:4532"; }
    void Tell(const RigStatus& s) {
        status = s;
        if (listener) listener();
        QApplication::processEvents();
    }
    RigStatus status;
    std::function<void()> listener;
};

// The rig's line below the form, however long, never grows the window: not
// when the rig is made, not when it connects or fails.
TEST_F(WindowLayout, ARigNeverGrowsTheWindow) {
    const QRect free = Available();
    const std::string rigIni = "[vorka]\r\nsamplerate=11025\r\n[rig]\r\npttmethod=rigctld\r\n";
    const std::string fills =
        "[vorka.window]\r\ngeometry=" + SavedGeometry(free.topLeft(), free.size() - QSize(4, 4)) +
        "\r\n";
    for (const std::string& window : {std::string(), fills}) {
        SCOPED_TRACE(window.empty() ? "opening size" : "filling the screen");
        ToldRig* rig = nullptr;
        options.devices.rig = [&rig](const PttChoice&) -> std::unique_ptr<Rig> {
            auto r = std::make_unique<ToldRig>();
            rig = r.get();
            return r;
        };
        Start((rigIni + window).c_str());
        ASSERT_NE(rig, nullptr);
        const QSize opened = form->size();
        if (window.empty()) {
            EXPECT_EQ(opened, QSize(TForm1::kClientWidth,
                                    TForm1::kClientHeight + form->menuBar()->height()));
        }
        EXPECT_TRUE(form->statusBar()->isVisible());
        ExpectLaidOut("connecting");

        RigStatus failed;
        failed.faults = 1;
        failed.fault = "rigctld 127.0.0.1:4532: " + std::string(400, 'x');
        rig->Tell(failed);
        EXPECT_TRUE(Find<QLabel>("RigDialLabel")->text().startsWith("rigctld 127.0.0.1:4532: x"));
        EXPECT_EQ(Find<QLabel>("RigDialLabel")->toolTip().toStdString(), failed.fault);
        EXPECT_EQ(form->size(), opened);
        ExpectLaidOut("a long fault");

        RigStatus connected = failed;
        connected.connected = true;
        connected.dial = RigDial{14070000.0, "PKTUSB", Sideband::Usb};
        rig->Tell(connected);
        EXPECT_TRUE(Find<QLabel>("RigDialLabel")->text().startsWith("Dial 14.070000 MHz"));
        EXPECT_EQ(form->size(), opened);
        ExpectLaidOut("connected");
        Close();
        form.reset();
    }
}

} // namespace
} // namespace vorka::testing
