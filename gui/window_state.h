// SPDX-License-Identifier: GPL-3.0-or-later
// The window's geometry, its dock layout and which docks are shown, kept in
// vorka.ini under [vorka.window], and the View menu entry of each dock.
#pragma once

#include <QString>

#include <string>

class QDockWidget;
class QMainWindow;
class QMenu;

namespace vorka {

class IniFile;

inline constexpr const char* kWindowSection = "vorka.window";

// Adds DOCK to WINDOW (on the right unless it is docked already) and its
// show/hide toggle to VIEWMENU. A dock without an object name takes one from
// its title: the saved layout finds docks by that name.
void RegisterDock(QMainWindow& window, QMenu& viewMenu, QDockWidget& dock);

// Writes geometry, layout and the shown docks (keys geometry, state, docks).
void SaveWindowState(const QMainWindow& window, IniFile& ini);

// What SaveWindowState would write, as one text: tells whether the window
// changed since it was taken.
std::string WindowStateText(const QMainWindow& window);

// Puts back what SaveWindowState wrote; call it once every dock is
// registered. Keys that are missing or unreadable leave the window as it is.
// What is put back is kept whole on the screen (a window saved on a larger
// or another screen is shrunk to it and moved in). False when nothing was
// restored.
bool RestoreWindowState(QMainWindow& window, const IniFile& ini);

} // namespace vorka
