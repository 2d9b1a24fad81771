// SPDX-License-Identifier: GPL-3.0-or-later
// The window's geometry, dock layout and shown docks through vorka.ini.
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "core/files/settings_file.h"
#include "form_fixture.h"
#include "gui/window_state.h"

namespace vorka {
namespace {

// Checks that a window's size, dock areas and shown docks survive a save to an IniFile and a
// restore into a fresh window. Window builds a main window with two docks registered in its View
// menu, and the first three tests use it directly. The last test drives the real form through
// start, close and start again, with the ini file carrying the size between runs.
struct Window {
    Window() {
        main.setCentralWidget(new QLabel(QStringLiteral("centre")));
        view = new QMenu(QStringLiteral("&View"), &main);
        a = new QDockWidget(QStringLiteral("&QSO"), &main);
        b = new QDockWidget(QStringLiteral("Levels"), &main);
        a->setWidget(new QLabel(QStringLiteral("a")));
        b->setWidget(new QLabel(QStringLiteral("b")));
        RegisterDock(main, *view, *a);
        RegisterDock(main, *view, *b);
    }
    // Parent of the menu and both docks, so Qt deletes them with it; the pointers below own
    // nothing.
    QMainWindow main;
    QMenu* view;
    QDockWidget* a;
    QDockWidget* b;
};

TEST(WindowState, DockIsNamedAndToggledFromView) {
    Window w;
    // The object name is the title without its mnemonic ampersand, and the docks key lists the
    // dock by this same name.
    EXPECT_EQ(w.a->objectName(), QStringLiteral("QSO"));
    ASSERT_EQ(w.view->actions().size(), 2);
    w.main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.main));
    EXPECT_TRUE(w.b->isVisible());
    w.view->actions().at(1)->trigger();
    EXPECT_FALSE(w.b->isVisible());
    w.view->actions().at(1)->trigger();
    EXPECT_TRUE(w.b->isVisible());
}

TEST(WindowState, GeometryLayoutAndShownDocksComeBack) {
    IniFile ini;
    {
        Window w;
        w.main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.main));
        w.main.resize(712, 604); // fits the test screen: a larger one is shrunk to it
        w.main.addDockWidget(Qt::LeftDockWidgetArea, w.a);
        w.b->hide();
        QApplication::processEvents();
        SaveWindowState(w.main, ini);
    }
    EXPECT_EQ(ini.Get(kWindowSection, "docks"), std::optional<std::string>("QSO"));
    Window w;
    // A fresh window has this dock on the right, so finding it on the left after the restore shows
    // that the area came from the ini.
    EXPECT_EQ(w.main.dockWidgetArea(w.a), Qt::RightDockWidgetArea);
    ASSERT_TRUE(RestoreWindowState(w.main, ini));
    w.main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.main));
    QApplication::processEvents();
    EXPECT_EQ(w.main.size(), QSize(712, 604));
    EXPECT_EQ(w.main.dockWidgetArea(w.a), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(w.a->isVisible());
    EXPECT_FALSE(w.b->isVisible());
    EXPECT_FALSE(w.b->toggleViewAction()->isChecked());
}

// A hand-edited or damaged section leaves the window as it was, and the list
// of shown docks still holds when the layout cannot be read.
TEST(WindowState, UnreadableValuesChangeNothing) {
    // The result is true once one key could be used: with state=nothex and docks=QSO the layout is
    // skipped, yet the list still hides Levels. An empty docks key counts as a list naming no
    // dock, so Levels is hidden, while without the key it stays shown.
    const struct {
        const char* text;
        bool restored;
        bool bShown;
    } cases[] = {
        {"", false, true},
        {"[vorka.window]\ngeometry=zz\nstate=0102x\n", false, true},
        {"[vorka.window]\ngeometry=abc\nstate=00ff00ff\n", false, true},
        {"[vorka.window]\nstate=nothex\ndocks=QSO\n", true, false},
        {"[vorka.window]\ndocks=\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        IniFile ini;
        ini.Parse(c.text);
        Window w;
        w.main.resize(500, 400);
        EXPECT_EQ(RestoreWindowState(w.main, ini), c.restored);
        w.main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.main));
        EXPECT_EQ(w.main.size(), QSize(500, 400));
        EXPECT_EQ(w.b->isVisible(), c.bShown);
        EXPECT_EQ(w.main.dockWidgetArea(w.a), Qt::RightDockWidgetArea);
    }
}

// The main window: no window keys until it changed, then its size comes back
// at the next start.
class WindowStateForm : public testing::FormTest {};

TEST_F(WindowStateForm, SizeIsRememberedOnceChanged) {
    Start();
    Close();
    EXPECT_EQ(ReadIni().find("[vorka.window]"), std::string::npos) << ReadIni();
    form.reset();

    // The second start must find the ini the first one left, still without a window section, so
    // that the section checked below can only come from the resize.
    Start(nullptr);
    form->resize(760, 520);
    QApplication::processEvents();
    Close();
    EXPECT_NE(ReadIni().find("[vorka.window]\r\ngeometry="), std::string::npos) << ReadIni();
    form.reset();

    Start(nullptr);
    EXPECT_EQ(form->size(), QSize(760, 520));
}

} // namespace
} // namespace vorka
