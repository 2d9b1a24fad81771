// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: a rigctld with hamlib's dummy rig on a free loopback port,
// rigctl to look at it from outside, a scripted TCP server, and waiting on a
// rig's status.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "core/station/rig.h"

namespace vorka::test {

// The full path of PROGRAM on PATH, or empty.
std::string FindProgram(const std::string& program);

std::string Lower(std::string s);

// A loopback port nothing listens on just now.
uint16_t FreePort();

class Rigctld {
  public:
    // Starts `rigctld -m 1 [-P RIG] -T 127.0.0.1 -t PORT` and waits until it
    // accepts connections. false (with why) when it would not start.
    bool Start(bool withPtt, std::string& why);
    // The same on a port of the caller's choice.
    bool StartOn(uint16_t port, bool withPtt, std::string& why);
    // Starts it again on the same port, after Kill.
    bool Restart(std::string& why);
    // SIGKILL, as a crash would.
    void Kill();
    ~Rigctld() { Kill(); }

    uint16_t port() const { return port_; }
    // Runs `rigctl -m 2 -r 127.0.0.1:PORT ARGS` and gives its standard output,
    // last newline dropped; nullopt when it failed.
    std::optional<std::string> Rigctl(const std::string& args) const;

  private:
    bool Launch(std::string& why);

    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool withPtt_ = true;
};

// A TCP server on a loopback port whose answer to each line received is up
// to the test: `answer` gets the line and returns what to send back, or
// nullopt to say nothing. Each connection is served in turn.
class ScriptedServer {
  public:
    using Answer = std::function<std::optional<std::string>(const std::string& line)>;
    explicit ScriptedServer(Answer answer);
    ~ScriptedServer();

    uint16_t port() const { return port_; }
    // Every line received so far, with the connection's number ("1:T 0").
    std::vector<std::string> Lines() const;
    int Connections() const { return connections_.load(); }

  private:
    void Serve();

    Answer answer_;
    int listenFd_ = -1;
    int wakeFd_ = -1; // an eventfd that ends Serve
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex m_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

// Polls rig.Status() until pred holds or the time-out passes; the last status.
bool WaitFor(const Rig& rig, const std::function<bool(const RigStatus&)>& pred,
             std::chrono::milliseconds timeout, RigStatus* last = nullptr);

} // namespace vorka::test
