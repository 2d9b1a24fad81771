/*
 * Repeats write from where the last call stopped until the whole text is out or an error ends it.
 */
#include "platform/fd_write.h"

#include <cerrno>

#include <unistd.h>

namespace vorka {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so the caller gets one here.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vorka
