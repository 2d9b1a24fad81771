// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/waker.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vorka {

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

Waker::~Waker() {
    ::close(fd_);
}

void Waker::Wake() const noexcept {
    const int saved = errno; // a signal handler must leave errno as it found it
    const uint64_t one = 1;
    // Fails only when the counter is about to overflow, and then a wake is pending anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    errno = saved;
}

bool Waker::Wait(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    const int ms = timeout.count() < 0 ? 0 : static_cast<int>(timeout.count());
    const int r = ::poll(&p, 1, ms);
    if (r <= 0) return false; // timeout, or EINTR: the caller looks at its flags either way
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
    return true;
}

} // namespace vorka
