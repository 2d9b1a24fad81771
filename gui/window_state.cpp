// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_state.h"

#include <QAction>
#include <QByteArray>
#include <QDataStream>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cctype>

#include <optional>
#include <string>

#include "core/files/settings_file.h"

namespace vorka {

namespace {

// Bumped when the docks change so much that an old layout makes no sense.
constexpr int kLayoutVersion = 1;

std::string Hex(const QByteArray& bytes) {
    return bytes.toHex().toStdString();
}

std::optional<QByteArray> FromHex(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() % 2 != 0) return std::nullopt;
    for (char c : *text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return QByteArray::fromHex(QByteArray::fromStdString(*text));
}

// What QWidget::saveGeometry wrote: a magic number, the format's version,
// the frame rectangle, the normal geometry (the window without its frame),
// the screen's number and whether the window was maximized.
struct SavedGeometry {
    QRect frame;
    QRect normal;
    bool maximized = false;
};

std::optional<SavedGeometry> ReadSavedGeometry(const QByteArray& geometry) {
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    qint32 screen = 0;
    quint8 maximized = 0;
    SavedGeometry saved;
    in >> magic >> major >> minor >> saved.frame >> saved.normal >> screen >> maximized;
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3 ||
        !saved.frame.isValid() || !saved.normal.isValid())
        return std::nullopt;
    saved.maximized = maximized != 0;
    return saved;
}

// The whole window on one screen's free area: the screen the saved frame
// was mostly on (else the window's, else the first), no larger than that
// area, at the saved place where it fits and moved in where it reaches out.
// Qt's own restoring keeps only part of a window on the screen, and moves a
// window saved at the top edge down by a title bar's height. (Before the
// window is shown its frame is not known: the window itself is kept on.)
void KeepOnScreen(QMainWindow& window, const std::optional<QRect>& saved) {
    if (window.isMaximized() || window.isFullScreen()) return;
    // The minimum size the shown docks ask for, now rather than at the next turn.
    if (QLayout* layout = window.layout()) layout->activate();
    const QRect frame = window.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt((saved ? *saved : frame).center());
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QSize margins = frame.size() - window.size();
    const QSize size =
        window.size().boundedTo(free.size() - margins).expandedTo(window.minimumSize());
    const QSize outer = size + margins;
    const QPoint want = saved ? saved->topLeft() : frame.topLeft();
    const auto place = [](int at, int length, int lo, int room) {
        return length >= room ? lo : std::clamp(at, lo, lo + room - length);
    };
    const QPoint at(place(want.x(), outer.width(), free.left(), free.width()),
                    place(want.y(), outer.height(), free.top(), free.height()));
    if (size != window.size()) window.resize(size);
    if (at != frame.topLeft()) window.move(at);
}

} // namespace

void RegisterDock(QMainWindow& window, QMenu& viewMenu, QDockWidget& dock) {
    if (dock.objectName().isEmpty())
        dock.setObjectName(dock.windowTitle().remove(QLatin1Char('&')));
    if (window.dockWidgetArea(&dock) == Qt::NoDockWidgetArea)
        window.addDockWidget(Qt::RightDockWidgetArea, &dock);
    // A dock shown may widen the window to the minimum the docks need: it
    // is then moved or shrunk back onto the screen, once the layout has
    // taken the dock in.
    QObject::connect(&dock, &QDockWidget::visibilityChanged, &window, [&window](bool visible) {
        if (visible)
            QMetaObject::invokeMethod(
                &window,
                [&window] {
                    if (window.isVisible()) KeepOnScreen(window, std::nullopt);
                },
                Qt::QueuedConnection);
    });
    QAction* toggle = dock.toggleViewAction();
    toggle->setObjectName(dock.objectName() + QStringLiteral("ViewAction"));
    viewMenu.addAction(toggle);
}

void SaveWindowState(const QMainWindow& window, IniFile& ini) {
    ini.Set(kWindowSection, "geometry", Hex(window.saveGeometry()));
    ini.Set(kWindowSection, "state", Hex(window.saveState(kLayoutVersion)));
    QStringList shown;
    for (const QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        // A dock is shown when its toggle is ticked, also while the window
        // itself is already hidden on the way out.
        if (dock->toggleViewAction()->isChecked()) shown << dock->objectName();
    }
    shown.sort();
    ini.Set(kWindowSection, "docks", shown.join(QLatin1Char(',')).toStdString());
}

std::string WindowStateText(const QMainWindow& window) {
    IniFile ini;
    SaveWindowState(window, ini);
    return ini.Text();
}

bool RestoreWindowState(QMainWindow& window, const IniFile& ini) {
    bool any = false;
    std::optional<QRect> savedFrame;
    if (const auto geometry = FromHex(ini.Get(kWindowSection, "geometry"))) {
        const std::optional<SavedGeometry> saved = ReadSavedGeometry(*geometry);
        if (window.restoreGeometry(*geometry)) {
            any = true;
            if (saved) savedFrame = saved->frame;
        } else if (saved) {
            // Qt refuses a geometry saved on a screen of quite another width
            // (taking it for another scale): the size and place come back
            // all the same, kept on this screen below.
            window.resize(saved->normal.size());
            window.move(saved->frame.topLeft());
            if (saved->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
            any = true;
            savedFrame = saved->frame;
        }
    }
    if (const auto state = FromHex(ini.Get(kWindowSection, "state")))
        any = window.restoreState(*state, kLayoutVersion) || any;
    // The list of shown docks holds even when the layout could not be read
    // (a dock added or renamed since).
    if (const auto docks = ini.Get(kWindowSection, "docks")) {
        const QStringList shown =
            QString::fromStdString(*docks).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            dock->setVisible(shown.contains(dock->objectName()));
        any = true;
    }
    if (any) KeepOnScreen(window, savedFrame);
    return any;
}

} // namespace vorka
