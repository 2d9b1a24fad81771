#include "gui/window_state.h"

#include <QAction>
#include <QByteArray>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStringList>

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

} // namespace

void RegisterDock(QMainWindow& window, QMenu& viewMenu, QDockWidget& dock) {
    if (dock.objectName().isEmpty())
        dock.setObjectName(dock.windowTitle().remove(QLatin1Char('&')));
    if (window.dockWidgetArea(&dock) == Qt::NoDockWidgetArea)
        window.addDockWidget(Qt::RightDockWidgetArea, &dock);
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
    if (const auto geometry = FromHex(ini.Get(kWindowSection, "geometry")))
        any = window.restoreGeometry(*geometry) || any;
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
    return any;
}

} // namespace vorka
