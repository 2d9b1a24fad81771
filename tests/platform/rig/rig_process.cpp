// SPDX-License-Identifier: GPL-3.0-or-later
#include "rig_process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Helper processes and servers for the rig tests. A rigctld child is spawned on a loopback port,
// probed until it accepts a connection, and later killed and reaped through its stored pid; rigctl
// runs as a second, short-lived child whose output comes back over a pipe. The scripted server
// needs no child: its own thread polls one socket and an eventfd, and shares the received lines
// with the test under a mutex.
extern char** environ;

namespace vorka::test {

using namespace std::chrono_literals;

std::string FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // The clamp turns "no more colons" into the end of the string, so the last directory is
        // tried too. With "/usr/bin:/bin" (13 characters) end is 8, then 13; start becomes 14 and
        // the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// Port 0 lets the kernel choose, and getsockname reads the choice back. The caller owns the
// returned descriptor; port is written only on success.
int ListenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool CanConnect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Runs argv with standard output into out; standard error to /dev/null.
bool RunCapture(const std::vector<std::string>& args, std::string& out, pid_t* keep = nullptr) {
    // Two modes. With keep, the child's output is discarded, out stays untouched and the call
    // returns right after the spawn, leaving the caller to reap the pid. Without it, the call
    // lasts until the child has exited.
    int pipeFds[2];
    if (!keep && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (keep) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    } else {
        // dup2 clears close-on-exec on the copy, so the child keeps descriptor 1 while the pipe's
        // original ends close at exec.
        posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    }
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must be a full path. It returns an error
    // number, not -1.
    const int r = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (keep) {
        *keep = r == 0 ? pid : -1;
        return r == 0;
    }
    ::close(pipeFds[1]);
    if (r != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char buffer[512];
    ssize_t n;
    // End of file comes only because the parent's write end is closed above. Reading before
    // waitpid matters: a child blocked on a full pipe would never exit.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Gives 0 when no socket could be set up.
uint16_t FreePort() {
    uint16_t port = 0;
    const int fd = ListenLoopback(port);
    if (fd >= 0) ::close(fd);
    return port;
}

bool Rigctld::Start(bool withPtt, std::string& why) {
    withPtt_ = withPtt;
    if (FindProgram("rigctld").empty()) {
        why = "rigctld is not installed (Debian: libhamlib-utils)";
        return false;
    }
    // The port may be taken between choosing and binding it: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        if (Launch(why)) return true;
    }
    return false;
}

bool Rigctld::StartOn(uint16_t port, bool withPtt, std::string& why) {
    withPtt_ = withPtt;
    if (FindProgram("rigctld").empty()) {
        why = "rigctld is not installed (Debian: libhamlib-utils)";
        return false;
    }
    port_ = port;
    return Launch(why);
}

bool Rigctld::Restart(std::string& why) {
    Kill();
    return Launch(why);
}

// Expects no child running, because pid_ is overwritten. On failure no child is left behind and
// pid_ is -1.
bool Rigctld::Launch(std::string& why) {
    const std::string program = FindProgram("rigctld");
    std::vector<std::string> args = {program, "-m", "1"};
    if (withPtt_) args.insert(args.end(), {"-P", "RIG"});
    args.insert(args.end(), {"-T", "127.0.0.1", "-t", std::to_string(port_)});
    std::string unused;
    if (!RunCapture(args, unused, &pid_)) {
        why = "cannot start " + program;
        return false;
    }
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until;) {
        if (CanConnect(port_)) {
            // rigctld 4.5 may close a new connection's descriptor while
            // the one before it is being closed: let the probe's go first.
            std::this_thread::sleep_for(100ms);
            return true;
        }
        int status = 0;
        // The child has exited early, for instance because the port was taken. This call reaped
        // it, so pid_ is cleared to keep the Kill below from signalling a pid that may be reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    Kill();
    why = "rigctld did not start listening on port " + std::to_string(port_);
    return false;
}

void Rigctld::Kill() {
    // kill() with 0 or -1 would reach a whole group of processes, not one child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::optional<std::string> Rigctld::Rigctl(const std::string& args) const {
    const std::string program = FindProgram("rigctl");
    if (program.empty()) return std::nullopt;
    std::vector<std::string> argv = {program, "-m", "2", "-r",
                                     "127.0.0.1:" + std::to_string(port_)};
    // Splits at spaces, without quoting: "T 1" becomes "T" and "1", and empty pieces are skipped.
    std::size_t start = 0;
    while (start < args.size()) {
        const std::size_t end = std::min(args.find(' ', start), args.size());
        if (end > start) argv.push_back(args.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    // One more try for the same reason as in Start: a connection made just
    // as another closes can be dropped by rigctld.
    if (!RunCapture(argv, out)) {
        std::this_thread::sleep_for(100ms);
        // A failed run may already have appended part of its output.
        out.clear();
        if (!RunCapture(argv, out)) return std::nullopt;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

ScriptedServer::ScriptedServer(Answer answer) : answer_(std::move(answer)) {
    listenFd_ = ListenLoopback(port_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    // Wake, join, then close: Serve uses both descriptors until it returns.
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::vector<std::string> ScriptedServer::Lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
}

void ScriptedServer::Serve() {
    int client = -1;
    std::string buffer;
    for (;;) {
        // While a client is connected the listener is not polled, so a second connection waits in
        // the backlog.
        pollfd p[2] = {{wakeFd_, POLLIN, 0}, {client >= 0 ? client : listenFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[0].revents) break;
        if (client < 0) {
            client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) connections_++;
            // A half line left by the previous client must not prefix the new one's first line.
            buffer.clear();
            continue;
        }
        char chunk[256];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t nl;
        // TCP keeps no line boundaries: from "T 0\nf" the line "T 0" is handled and "f" waits for
        // its newline.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            {
                // Recorded before the reply goes out, so a client holding an answer can count on
                // Lines() showing its request. The lock is released before answer_ runs, on this
                // thread.
                std::lock_guard<std::mutex> lock(m_);
                lines_.push_back(std::to_string(connections_.load()) + ":" + line);
            }
            if (auto reply = answer_(line))
                (void)!::send(client, reply->data(), reply->size(), MSG_NOSIGNAL);
        }
    }
    if (client >= 0) ::close(client);
}

bool WaitFor(const Rig& rig, const std::function<bool(const RigStatus&)>& pred,
             std::chrono::milliseconds timeout, RigStatus* last) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const RigStatus s = rig.Status();
        if (last) *last = s;
        // Tested before the deadline, so pred runs at least once even with a zero time-out, and
        // last holds the very status it judged.
        if (pred(s)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace vorka::test
