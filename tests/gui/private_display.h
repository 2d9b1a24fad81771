// SPDX-License-Identifier: GPL-3.0-or-later
// The program on a display of its own: a private X server (Xvfb) and xdotool
// to find and drive its window, for the tests that need a real display.
#pragma once

#include <sys/types.h>

#include <string>

namespace vorka::testing {

// What a shell command prints on standard output.
std::string ShellOutput(const std::string& command);

// Xvfb and xdotool are both installed.
bool HaveXvfbAndXdotool();

struct PrivateDisplay {
    pid_t server = -1;
    std::string name; // ":N"; empty when no server could be started
};

// Starts Xvfb on a display number no other server holds.
PrivateDisplay StartPrivateDisplay();

// The program's visible main window on the display, waiting up to `seconds`
// for it (a loaded machine starts the sanitized program slowly); empty when
// none shows.
std::string FindProgramWindow(const std::string& display, int seconds);

} // namespace vorka::testing
