// SPDX-License-Identifier: GPL-3.0-or-later
// The phase scope and the waterfall strip as the window draws them.
#include <QGroupBox>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>

#include "form_fixture.h"
#include "gui/widgets/rx_text_view.h"
#include "gui/widgets/scope_view.h"
#include "gui/widgets/waterfall_strip.h"

namespace vorka::testing {
namespace {

// Drives the form's drawing calls and checks the result pixel by pixel. A test changes the mode,
// adds phase vectors, receive text or waterfall rows, then reads colours back from a widget's own
// image or, where widgets overlap, from a grab of the central widget that holds them. Scope
// positions are offsets from the form's scope centre. The tests of vectors and rows depend on call
// order, since each new one displaces older ones.
class Displays : public FormTest {
  protected:
    void SetUp() override { Start(); }
    // A pixel of the scope in form coordinates.
    QColor ScopePixel(int x, int y) {
        auto* scope = Find<ScopeView>("Scope");
        // Only y is shifted, so this relies on the scope starting at the form's left edge.
        return scope->Image().pixelColor(x, y - scope->y());
    }
    int cx() const { return form->ScopeCentreX; }
    int cy() const { return form->ScopeCentreY; }
};

TEST_F(Displays, ScopeTicksFollowTheMode) {
    struct {
        int mode;
        bool topTick, sideTick;
    } cases[] = {{ModeBpsk, true, false}, {ModeQpsk, true, true}, {ModeCw, false, false}};
    for (const auto& c : cases) {
        form->SelectMode(c.mode);
        EXPECT_EQ(ScopePixel(cx(), cy() - 43) == QColor(Qt::white), c.topTick) << c.mode;
        EXPECT_EQ(ScopePixel(cx() - 35, cy() - 8) == QColor(Qt::white), c.sideTick) << c.mode;
        // The circle and the tuning marker are there in every mode.
        EXPECT_EQ(ScopePixel(cx(), cy() + 30), QColor(Qt::black)) << c.mode;
        EXPECT_EQ(ScopePixel(cx() - 2, cy() + 30), QColor(Qt::white)) << c.mode;
    }
}

TEST_F(Displays, VectorsReplaceTheOldestOfFour) {
    const QColor face = Find<ScopeView>("Scope")->ButtonFace();
    // Phase runs clockwise from straight up in 256 steps, so 64 is a quarter turn. Vectors start 8
    // px above the scope centre, hence the cy() - 8 below.
    form->DrawPhaseVector(64, 255, kYellow); // right, 50 px
    EXPECT_EQ(ScopePixel(cx() + 40, cy() - 8), QColor(255, 255, 0));
    // With the yellow one these fill all four places, so the next call must drop the yellow one.
    for (int i = 0; i < 3; ++i)
        form->DrawPhaseVector(0, 160, kGreen); // up, 31 px
    EXPECT_EQ(ScopePixel(cx(), cy() - 8 - 20), QColor(0, 128, 0));
    EXPECT_EQ(ScopePixel(cx() + 40, cy() - 8), QColor(255, 255, 0)); // still one of four
    form->DrawPhaseVector(0, 0, kGreen); // erases the first, draws nothing
    EXPECT_EQ(ScopePixel(cx() + 40, cy() - 8), face);
}

TEST_F(Displays, TheLongestVectorsAreDrawnWholeOverTheReceiveText) {
    // What the window shows, the receive text behind the scope's top included.
    auto shown = [this](int x, int y) {
        // Grabbing the parent includes its children as stacked; the scope's own image could not
        // show the receive text.
        return form->centralWidget()->grab().toImage().pixelColor(x, y);
    };
    auto behind = [this](int x, int y) { return form->RxText().grab().toImage().pixelColor(x, y); };
    // The layout puts the centre 49 px below the panel's top, so the tip, 58 px above the centre,
    // is 9 px over that edge. Of the heights sampled below, 30 is still inside the panel, while 45
    // and 49 are over the text.
    ASSERT_LT(cy() - 8 - 50, form->RxText().height()); // the tip lies above the panel
    for (char c : std::string(12, 'W'))
        form->RxText().ShowRxChar(static_cast<uint8_t>(c));
    form->DrawPhaseVector(0, 255, kYellow); // straight up, 50 px
    for (int up : {30, 45, 49})
        EXPECT_EQ(shown(cx(), cy() - 8 - up), QColor(255, 255, 0)) << up;
    // Beside the vector the text must still show through.
    EXPECT_EQ(shown(cx() + 20, cy() - 8 - 45), behind(cx() + 20, cy() - 8 - 45));
    // Four empty vectors are needed to push the yellow one out, as it is the newest.
    for (int i = 0; i < 4; ++i)
        form->DrawPhaseVector(0, 0, kGreen); // erased again
    EXPECT_EQ(shown(cx(), cy() - 8 - 45), behind(cx(), cy() - 8 - 45));
    EXPECT_NE(shown(cx(), cy() - 8 - 45), QColor(255, 255, 0));
}

TEST_F(Displays, TheSendFileBoxHidesTheReceiveTextBehindIt) {
    form->ControlEnabledChanged(Control::FileSendGpBox, true);
    const QRect r = Find<QGroupBox>("FileSendGpBox")->geometry();
    // Both pictures must be taken before the text is written, with the box already showing.
    const QImage rxBefore = form->RxText().grab(r).toImage();
    const QImage before = form->centralWidget()->grab(r).toImage();
    for (int line = 0; line < 24; ++line) {
        for (int i = 0; i < 50; ++i)
            form->RxText().ShowRxChar('W');
        form->RxText().ShowRxChar('\r');
    }
    // Without this check the last comparison would also pass if no text had reached the area
    // behind the box.
    ASSERT_NE(form->RxText().grab(r).toImage(), rxBefore); // text there now
    EXPECT_EQ(form->centralWidget()->grab(r).toImage(), before);
}

TEST_F(Displays, TheModeMenuShowsItsHint) {
    QMenuBar* bar = form->menuBar();
    auto hint = [bar](QAction* a) {
        const QPoint p = bar->actionGeometry(a).center();
        QHelpEvent e(QEvent::ToolTip, p, bar->mapToGlobal(p));
        QApplication::sendEvent(bar, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Asked before the Mode menu, whose tip could still be visible and be taken for this one's.
    EXPECT_EQ(hint(Action("SetupMenu")), QString()); // no hint of its own
    QAction* mode = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == QStringLiteral("&Mode")) mode = a;
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(hint(mode), QStringLiteral("Shortcut F1"));
}

TEST_F(Displays, WaterfallScrollsDownAndShowsOverloadInRed) {
    auto* strip = Find<WaterfallStrip>("Waterfall");
    WaterfallRow grey;
    grey.grey.fill(0);
    grey.grey[48] = 200;
    form->DrawWaterfallRow(grey);
    WaterfallRow red;
    red.overload = true;
    // The new row takes y = 0 and moves the grey one to y = 1, where its single bright column is
    // looked for.
    form->DrawWaterfallRow(red);
    const QImage& img = strip->Image();
    EXPECT_EQ(img.pixelColor(10, 0), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(94, 0), QColor(255, 0, 0));
    EXPECT_NE(img.pixelColor(95, 0), QColor(255, 0, 0)); // the line leaves out its end
    EXPECT_EQ(img.pixelColor(48, 1), QColor(200, 200, 200));
    EXPECT_EQ(img.pixelColor(47, 1), QColor(0, 0, 0));
}

} // namespace
} // namespace vorka::testing
