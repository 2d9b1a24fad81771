// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial_ptt.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vorka {

namespace {

// The one open PTT port, for EmergencyUnkey.
std::atomic<int> g_pttFd{-1};

constexpr int kLines = TIOCM_RTS | TIOCM_DTR;

bool SetLines(int fd, bool raised) {
    int bits = kLines;
    return ::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

// Serial ports are opened by the members of their group (dialout on
// Debian); the hint names the port's own group when it has one to join.
std::string PermissionHint(const std::string& path) {
    std::string name = "dialout";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_gid != 0) {
        group g{};
        group* found = nullptr;
        std::array<char, 4096> buffer{};
        if (::getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &found) == 0 && found)
            name = found->gr_name;
    }
    return "; the group " + name + " may open it: join it with 'sudo usermod -aG " + name +
           " $USER', then log in again";
}

} // namespace

void EmergencyUnkey() noexcept {
    const int fd = g_pttFd.load();
    if (fd >= 0) {
        int bits = kLines;
        (void)::ioctl(fd, TIOCMBIC, &bits);
    }
}

SerialPtt::SerialPtt(std::array<std::string, 4> paths) : paths_(std::move(paths)) {}

SerialPtt::~SerialPtt() {
    Close();
}

std::string SerialPtt::PathFor(int port) const {
    if (port < 1 || port > 4) return {};
    const std::string& p = paths_[static_cast<std::size_t>(port - 1)];
    return p.empty() ? "/dev/ttyS" + std::to_string(port - 1) : p;
}

bool SerialPtt::Open(int port, std::string& error) {
    Close();
    const std::string path = PathFor(port);
    if (path.empty()) {
        error = "no such port";
        return false;
    }
    // Non-blocking so a port without carrier cannot hang the open; no
    // controlling terminal; not inherited by anything the program starts.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = path + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM) error += PermissionHint(path);
        return false;
    }
    // Opening a tty raises both lines on most drivers: drop them at once.
    if (!::isatty(fd) || !SetLines(fd, false)) {
        const int e = errno;
        ::close(fd);
        error = path + ": not a serial port with RTS and DTR (" + std::strerror(e) + ")";
        return false;
    }
    // Keep them low when the port is closed, whatever the last state.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        tio.c_cflag |= HUPCL | CLOCAL;
        (void)::tcsetattr(fd, TCSANOW, &tio);
    }
    fd_ = fd;
    g_pttFd.store(fd);
    return true;
}

bool SerialPtt::SetKeyed(bool keyed) {
    return fd_ >= 0 && SetLines(fd_, keyed);
}

void SerialPtt::Close() {
    if (fd_ < 0) return;
    (void)SetLines(fd_, false);
    g_pttFd.store(-1);
    ::close(fd_);
    fd_ = -1;
}

} // namespace vorka
