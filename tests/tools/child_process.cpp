// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/tools/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vorka::test {

// Runs a program with both ends of its standard streams piped to the caller, which can write
// input, poll for output under a deadline, send signals and collect the exit status. Output
// gathers in one buffer that only grows, so each read call returns everything since the start. If
// a pipe or the fork fails, the process id stays at -1, which turns Signal into a no-op and makes
// Wait return -1.
ChildProcess::ChildProcess(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args) {
    int inPipe[2];
    int outPipe[2];
    // Close-on-exec keeps the child from holding the write end of its own input, which would hide
    // end of file from it; the copies dup2 makes on 0 and 1 survive the exec.
    if (pipe2(inPipe, O_CLOEXEC) != 0) return;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return;
    }
    const std::string errPath = dir + "/stderr.txt";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A writer to a closed pipe is told so by EPIPE here, not killed.
        signal(SIGPIPE, SIG_DFL);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        // Opened before chdir, so a relative dir still resolves from the parent's directory; a
        // relative program path resolves after it.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        // A failed exec shows up as exit status 127 from Wait, not as a failed start.
        _exit(127);
    }
    // With the parent's copy of the output's write end left open, reading would never reach the
    // end.
    close(inPipe[0]);
    close(outPipe[1]);
    in_ = inPipe[1];
    outFd_ = outPipe[0];
    // The test writes to a child that may have gone: an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    CloseInput();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    if (outFd_ >= 0) close(outFd_);
}

bool ChildProcess::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

bool ChildProcess::ReadSome(std::chrono::milliseconds timeout) {
    if (outEnded_ || outFd_ < 0) return false;
    pollfd p{outFd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n <= 0) {
        outEnded_ = true;
        return false;
    }
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

const std::string& ChildProcess::ReadLines(std::size_t count, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = out_.rfind('\n');
        // The count includes the line end: with "abcd\nefghij\nkl" and count 10, the last newline
        // is at 11, so 12 bytes are complete and the loop stops. The unfinished "kl" is returned
        // too.
        if (end != std::string::npos && end + 1 >= count) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || outEnded_) break;
        ReadSome(left);
    }
    return out_;
}

const std::string& ChildProcess::ReadToEnd(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!outEnded_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ReadSome(left);
    }
    return out_;
}

void ChildProcess::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgotten once reaped, since the system may reuse the id; later Signal calls and the
    // destructor then leave it alone.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace vorka::test
