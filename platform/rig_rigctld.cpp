/*
 * Speaks rigctld's line protocol over a non-blocking TCP socket: a command goes out as one line,
 * and the answer is a value or an "RPRT n" report. The link's commands all pass through Ask, which
 * clears leftovers, sends, and reads one line with ReadLine; Command and Report then turn reports
 * into a LinkResult. An answer that is late, malformed or cut off closes the socket, because later
 * answers could no longer be matched to their commands, and the link must be connected again.
 * Beside this, SetPtt keeps the socket of a possibly keyed rig in a process-wide atomic, from
 * which EmergencyUnkeyRigctld can un-key without the link object.
 */
#include "platform/rig_rigctld.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/rig_control.h"

namespace vorka {

namespace {

// The connection of a rigctld link that was asked to key and has not yet
// confirmed the un-key, for EmergencyUnkeyRigctld.
std::atomic<int> g_keyedFd{-1};

void Unregister(int fd) {
    // Clears the slot only if it still holds this connection: with 9 registered, Unregister(7)
    // changes nothing. An fd of -1 swaps -1 for -1, so a link that is not connected may call it
    // too.
    int expected = fd;
    g_keyedFd.compare_exchange_strong(expected, -1);
}

// Milliseconds left until the deadline, for poll(2); 0 when it has passed.
int MillisecondsLeft(RigClock::time_point deadline) {
    // Rounded up, so that 0.3 ms left gives 1 and not 0, which would end the wait before the
    // deadline. The cap of 60000 keeps the value within an int.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - RigClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// "RPRT -11" as -11; false for any other line.
bool ParseRprt(const std::string& line, int& code) {
    if (line.compare(0, 5, "RPRT ") != 0) return false;
    const char* begin = line.data() + 5;
    const char* end = line.data() + line.size();
    const auto r = std::from_chars(begin, end, code);
    // The number must reach the end of the line: "RPRT -11" gives -11, while "RPRT 0 x" and "RPRT
    // " are rejected.
    return r.ec == std::errc() && r.ptr == end;
}

// An answer as a message quotes it: cut short, and its control codes written
// out (\x1b), since the message may go to a terminal.
std::string Shown(const std::string& line) {
    std::string shown;
    for (std::size_t i = 0; i < line.size() && i < 40; ++i) {
        // Unsigned, so that bytes of 0x80 and up, as in UTF-8 text, are not taken for negative
        // values below 0x20 and written out as codes.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(c));
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (line.size() > 40) shown += "...";
    return "'" + shown + "'";
}

class RigctldLink final : public RigLink {
  public:
    RigctldLink(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    ~RigctldLink() override { Disconnect(); }

    LinkResult Connect(RigClock::time_point deadline, std::string& error) override {
        Disconnect();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port_);
        const int g = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
        if (g != 0) {
            error = "cannot find the host " + host_ + " (" + ::gai_strerror(g) + ")";
            return LinkResult::Lost;
        }
        // Stands if the address list is empty; otherwise each failed address replaces it with its
        // own reason, so the last one is reported.
        error = "cannot connect to " + Address();
        // A name may resolve to several addresses, such as ::1 and 127.0.0.1. They are tried in
        // order and share the one deadline.
        for (addrinfo* a = found; a; a = a->ai_next) {
            std::string why;
            const int fd = ConnectOne(*a, deadline, why);
            if (fd >= 0) {
                fd_ = fd;
                break;
            }
            error = "cannot connect to " + Address() + " (" + why + ")";
        }
        ::freeaddrinfo(found);
        return fd_ >= 0 ? LinkResult::Ok : LinkResult::Lost;
    }

    LinkResult SetPtt(bool keyed, RigClock::time_point deadline, std::string& error) override {
        // Known before the rig may key, so a crash from here on still un-keys;
        // and kept until an un-key is confirmed, on this connection or the
        // next one made to retry it.
        if ((keyed || mayBeKeyed_) && fd_ >= 0) g_keyedFd.store(fd_);
        // Set before sending and not cleared by a failure, because a command whose answer got lost
        // may still have keyed the rig. If that happens, Lost() closes and unregisters the socket,
        // this flag stays, and the SetPtt(false) after the reconnect registers the new socket.
        if (keyed) mayBeKeyed_ = true;
        const LinkResult r = Command(keyed ? "T 1" : "T 0", deadline, error);
        if (!keyed && r == LinkResult::Ok) {
            Unregister(fd_);
            mayBeKeyed_ = false;
        }
        if (keyed && r == LinkResult::Ok) keyedBefore_ = true;
        // rigctld keys nothing unless it was told how (-P RIG for CAT).
        if (r == LinkResult::Refused && !keyedBefore_) error += "; is rigctld started with -P?";
        return r;
    }

    LinkResult ReadPtt(bool& keyed, RigClock::time_point deadline, std::string& error) override {
        std::string line;
        LinkResult r = Ask("t", line, deadline, error);
        if (r != LinkResult::Ok) return r;
        int code = 0;
        // A report in place of a value is an error. "RPRT 0" would claim success without giving a
        // state, so it is passed on as -8 and cannot come out as Ok with keyed unset.
        if (ParseRprt(line, code)) return Report(code == 0 ? -8 : code, error);
        if (line != "0" && line != "1" && line != "2" && line != "3") {
            error = "unexpected answer " + Shown(line) + " to 't'";
            return Lost();
        }
        keyed = line != "0"; // 2 and 3: keyed for the microphone or the data input
        return LinkResult::Ok;
    }

    LinkResult ReadFrequency(double& hz, RigClock::time_point deadline,
                             std::string& error) override {
        std::string line;
        LinkResult r = Ask("f", line, deadline, error);
        if (r != LinkResult::Ok) return r;
        int code = 0;
        if (ParseRprt(line, code)) return Report(code == 0 ? -8 : code, error);
        char* end = nullptr;
        // strtod sets errno only on failure, so an old value has to be cleared first for the range
        // check below to mean anything.
        errno = 0;
        const double value = std::strtod(line.c_str(), &end);
        // An empty line needs its own test, as strtod leaves end on its terminating zero and
        // returns 0. Writing !(value >= 0.0) rejects NaN along with negative numbers, where value
        // < 0.0 would let NaN through.
        if (line.empty() || errno != 0 || *end != '\0' || !(value >= 0.0)) {
            error = "unexpected answer " + Shown(line) + " to 'f'";
            return Lost();
        }
        hz = value;
        return LinkResult::Ok;
    }

    LinkResult ReadMode(std::string& mode, RigClock::time_point deadline,
                        std::string& error) override {
        std::string line;
        LinkResult r = Ask("m", line, deadline, error);
        if (r != LinkResult::Ok) return r;
        int code = 0;
        if (ParseRprt(line, code)) return Report(code == 0 ? -8 : code, error);
        // The passband follows on a line of its own.
        std::string passband;
        // Has to be read even though it is not used, since it belongs to this answer. The mode is
        // handed out only once both lines have arrived.
        r = ReadLine(passband, deadline, "m", error);
        if (r != LinkResult::Ok) return r;
        mode = line;
        return LinkResult::Ok;
    }

    LinkResult SetFrequency(double hz, RigClock::time_point deadline, std::string& error) override {
        char command[48];
        // Whole hertz without a decimal point: 14074000.6 is sent as "F 14074001".
        std::snprintf(command, sizeof command, "F %.0f", hz);
        return Command(command, deadline, error);
    }

    void Disconnect() override {
        // Unregistered before the close: the system may give the same number to another file at
        // once, and an emergency un-key would then write into that.
        Unregister(fd_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
    }

  private:
    std::string Address() const {
        // A colon in the host means an IPv6 address, which needs brackets to keep the port apart:
        // "::1" is shown as "[::1]:4532".
        const bool v6 = host_.find(':') != std::string::npos;
        return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
    }

    static int ConnectOne(const addrinfo& a, RigClock::time_point deadline, std::string& why) {
        const int fd =
            ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            return -1;
        }
        // On a non-blocking socket connect normally returns EINPROGRESS. The socket turns writable
        // when the attempt is over, whether it worked or not, and SO_ERROR then tells which.
        if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                why = std::strerror(errno);
                ::close(fd);
                return -1;
            }
            pollfd p{fd, POLLOUT, 0};
            int n;
            do {
                n = ::poll(&p, 1, MillisecondsLeft(deadline));
            } while (n < 0 && errno == EINTR);
            int soError = 0;
            socklen_t len = sizeof soError;
            if (n == 0) {
                why = "no answer in time";
                ::close(fd);
                return -1;
            }
            if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
                soError != 0) {
                why = std::strerror(n < 0 ? errno : soError);
                ::close(fd);
                return -1;
            }
        }
        // Commands are one short line each: send them at once.
        int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The socket stays non-blocking, so send and recv can return EAGAIN and their callers wait
        // with poll up to the deadline. The caller owns the descriptor.
        return fd;
    }

    LinkResult Lost() {
        Disconnect();
        return LinkResult::Lost;
    }

    // RPRT code as a result: 0 Ok; the rig not answering behind rigctld counts
    // as lost; anything else is a refusal.
    LinkResult Report(int code, std::string& error) {
        if (code == 0) return LinkResult::Ok;
        error = RigErrorText(code);
        if (RigErrorIsNoAnswer(code)) {
            error = "the rig does not answer rigctld (" + error + ")";
            return Lost();
        }
        return LinkResult::Refused;
    }

    // A command answered by a report alone ("RPRT 0" when it was done).
    LinkResult Command(const char* command, RigClock::time_point deadline, std::string& error) {
        std::string line;
        const LinkResult r = Ask(command, line, deadline, error);
        if (r != LinkResult::Ok) return r;
        int code = 0;
        if (!ParseRprt(line, code)) {
            error = "unexpected answer " + Shown(line) + " to '" + command + "'";
            return Lost();
        }
        return Report(code, error);
    }

    // Sends one command line and reads the first line of its answer.
    LinkResult Ask(const char* command, std::string& line, RigClock::time_point deadline,
                   std::string& error) {
        if (fd_ < 0) {
            error = "not connected";
            return LinkResult::Lost;
        }
        // rigctld says nothing unasked: anything waiting is left from an
        // exchange that went wrong, and would be taken for this answer.
        char scrap[256];
        for (;;) {
            // Reads until nothing is waiting. A result of 0 means the other end has closed, which
            // is noticed here before the command is sent.
            const ssize_t n = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) {
                error = "rigctld closed the connection";
                return Lost();
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            error = std::strerror(errno);
            return Lost();
        }
        // Bytes already taken from the socket but not used are dropped too, so the next line read
        // comes after this command.
        buffer_.clear();
        const std::string out = std::string(command) + "\n";
        std::size_t sent = 0;
        while (sent < out.size()) {
            // May take only part of the line, hence the loop over sent. MSG_NOSIGNAL makes a
            // broken connection return an error instead of raising SIGPIPE, which ends the process
            // by default.
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, MillisecondsLeft(deadline)) == 0) {
                    error = "no answer to '" + std::string(command) + "' in time";
                    return Lost();
                }
                continue;
            }
            error = std::strerror(errno);
            return Lost();
        }
        return ReadLine(line, deadline, command, error);
    }

    LinkResult ReadLine(std::string& line, RigClock::time_point deadline, const char* command,
                        std::string& error) {
        for (;;) {
            // The buffer is searched before waiting, since one recv may bring several lines. From
            // "USB\n2400\n" the first call returns "USB", and ReadMode's second call gets "2400"
            // without touching the socket.
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return LinkResult::Ok;
            }
            // Reached only while no newline has come, so it bounds the memory that an endless line
            // can use.
            if (buffer_.size() > 4096) {
                error = "an answer to '" + std::string(command) + "' without end";
                return Lost();
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                error = "no answer to '" + std::string(command) + "' in time";
                return Lost();
            }
            char chunk[512];
            // When poll itself failed, recv is skipped so that errno still holds poll's error for
            // the message below.
            const ssize_t n = ready < 0 ? -1 : ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            error = n == 0 ? "rigctld closed the connection" : std::strerror(errno);
            return Lost();
        }
    }

    std::string host_;
    uint16_t port_;
    // Owned by the link; -1 whenever it is not connected, which is what Ask checks.
    int fd_ = -1;
    std::string buffer_;
    bool mayBeKeyed_ = false;  // a PTT on sent, no PTT off confirmed since
    bool keyedBefore_ = false; // rigctld has keyed the rig for this link
};

} // namespace

void EmergencyUnkeyRigctld() noexcept {
    // Only loads an atomic and sends a fixed text, without locks or allocation. MSG_DONTWAIT keeps
    // a full socket from holding it up, and the answer is not awaited, so the un-key stays
    // unconfirmed.
    const int fd = g_keyedFd.load();
    if (fd >= 0) (void)::send(fd, "T 0\n", 4, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::unique_ptr<RigLink> MakeRigctldLink(const std::string& host, uint16_t port) {
    return std::make_unique<RigctldLink>(host, port);
}

std::unique_ptr<Rig> MakeRigctldRig(const std::string& host, uint16_t port, RigTiming timing) {
    const bool v6 = host.find(':') != std::string::npos;
    std::string name = "rigctld " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    // The lambda holds its own copies of host and port, because a new link is made from them for
    // each opening.
    return std::make_unique<RigControl>(
        std::move(name), [host, port] { return MakeRigctldLink(host, port); }, timing);
}

} // namespace vorka
