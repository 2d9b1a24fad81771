// SPDX-License-Identifier: GPL-3.0-or-later
// A tool's binary run with pipes on its standard input and output, for
// tests that feed it slowly, read it while it runs, or signal it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::test {

class ChildProcess {
  public:
    // Starts program with args in dir; standard error goes to dir/stderr.txt.
    ChildProcess(const std::string& dir, const std::string& program,
                 const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Writes all of bytes to its standard input; false once the pipe is gone.
    bool Write(std::string_view bytes);
    void CloseInput();
    // Reads its standard output until it holds at least count bytes of
    // complete lines (up to a line end), the output ends, or the time is up;
    // returns everything read so far.
    const std::string& ReadLines(std::size_t count, std::chrono::milliseconds timeout);
    // Reads until the output ends or the time is up.
    const std::string& ReadToEnd(std::chrono::milliseconds timeout);
    void Signal(int sig);
    // Waits for it to exit: its exit status, or 128 + the signal that ended it.
    int Wait();
    const std::string& out() const { return out_; }

  private:
    bool ReadSome(std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int in_ = -1;
    int outFd_ = -1;
    bool outEnded_ = false;
    std::string out_;
};

} // namespace vorka::test
