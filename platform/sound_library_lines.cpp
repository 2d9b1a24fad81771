// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound_library_lines.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace vorka {

namespace {

int g_fd = STDERR_FILENO;

// The descriptor's write, through short writes and interruptions.
bool WriteOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(g_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// An unbuffered stream hands over each print whole, so a line never arrives
// in pieces.
ssize_t WriteFiltered(void*, const char* data, std::size_t size) {
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        const std::size_t end = newline == std::string_view::npos ? rest.size() : newline + 1;
        const std::string_view line = rest.substr(0, end);
        if (!IsSoundLibraryLine(line) && !WriteOut(line)) return -1;
        rest.remove_prefix(end);
    }
    return static_cast<ssize_t>(size);
}

} // namespace

bool IsSoundLibraryLine(std::string_view line) {
    return line.rfind("Expression '", 0) == 0 && line.find("' failed in '") != line.npos &&
           line.find("', line: ") != line.npos;
}

void DropSoundLibraryLines() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::fflush(stderr);
        g_fd = ::fileno(stderr);
        if (g_fd < 0) return;
        cookie_io_functions_t io{};
        io.write = WriteFiltered;
        std::FILE* filtered = ::fopencookie(nullptr, "w", io);
        if (!filtered) return;
        std::setvbuf(filtered, nullptr, _IONBF, 0);
        // The C library lets the standard streams be replaced, and every
        // library's prints go through this one variable.
        stderr = filtered;
    });
}

} // namespace vorka
