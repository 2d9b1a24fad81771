// SPDX-License-Identifier: GPL-3.0-or-later
// Wakes the processing thread from the audio threads or a signal handler: an
// eventfd the event loop polls. Wake is a single write(2), so it is safe in a
// signal handler and does not block in an audio callback.
#pragma once

#include <chrono>

namespace vorka {

class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Any thread, any time, also from a signal handler.
    void Wake() const noexcept;

    // Processing thread: returns once woken (clearing every wake so far) or
    // after the timeout; true when woken.
    bool Wait(std::chrono::milliseconds timeout) const;

    // The descriptor to poll alongside others; readable while a wake is pending.
    int fd() const { return fd_; }

  private:
    int fd_;
};

} // namespace vorka
