// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/gui/private_display.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vorka::testing {

std::string ShellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

bool HaveXvfbAndXdotool() {
    return !ShellOutput("command -v Xvfb").empty() && !ShellOutput("command -v xdotool").empty();
}

PrivateDisplay StartPrivateDisplay() {
    // The server picks a display number no other server holds and writes it
    // to a pipe (tests, and other suites, run side by side). Two servers
    // starting at once can still both reach for one number, and the loser
    // then exits without one: it is started again.
    PrivateDisplay display;
    std::string number;
    for (int attempt = 0; attempt < 10 && number.empty(); ++attempt) {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const pid_t server = ::fork();
        if (server < 0) return {};
        if (server == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            ::waitpid(server, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * attempt));
        } else {
            display.server = server;
        }
    }
    if (!number.empty()) display.name = ":" + number;
    return display;
}

std::string FindProgramWindow(const std::string& display, int seconds) {
    const std::string search = "DISPLAY=" + display +
                               " xdotool search --onlyvisible --name 'Vorka SB' 2>/dev/null"
                               " | head -n 1";
    std::string window;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (window.empty() && std::chrono::steady_clock::now() < until) {
        window = ShellOutput(search);
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return window.substr(0, window.find('\n'));
}

} // namespace vorka::testing
