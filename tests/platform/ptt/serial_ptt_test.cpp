// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/station/station.h"
#include "platform/serial_ptt.h"
#include "tests/platform/rig/rig_process.h"

namespace vorka {
namespace {

TEST(SerialPtt, PortsMapToTtySUnlessAPathIsGiven) {
    SerialPtt plain;
    // Ports count from 1 and ttyS devices from 0, so port 1 is ttyS0 and port 4 is ttyS3; port 5
    // has no default and gives an empty path.
    EXPECT_EQ(plain.PathFor(1), "/dev/ttyS0");
    EXPECT_EQ(plain.PathFor(4), "/dev/ttyS3");
    EXPECT_EQ(plain.PathFor(5), "");
    // The list goes by port: its second entry serves port 2 and its fourth port 4, while port 1
    // keeps the ttyS0 default.
    SerialPtt usb({"", "/dev/ttyUSB0", "", "/dev/ttyACM0"});
    EXPECT_EQ(usb.PathFor(1), "/dev/ttyS0");
    EXPECT_EQ(usb.PathFor(2), "/dev/ttyUSB0");
    EXPECT_EQ(usb.PathFor(4), "/dev/ttyACM0");
}

TEST(SerialPtt, RefusesWhatIsNotASerialPort) {
    // The master stays open until the loop is done, because the other end goes away with it.
    // O_NOCTTY keeps the terminal from becoming this process's controlling one.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Without both grantpt and unlockpt the other end could not be opened, and the refusal would
    // come from that instead of from the missing modem lines.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pty = ::ptsname(master);
    struct {
        std::string path;
        std::string says;
    } cases[] = {{"/nonexistent/vorka-tty", "No such file"},
                 {"/dev/null", "not a serial port"},
                 {pty, "not a serial port"}}; // a pty has no modem lines
    for (const auto& c : cases) {
        SerialPtt line({c.path});
        std::string error;
        EXPECT_FALSE(line.Open(1, error)) << c.path;
        // The error has to carry both the reason and the path that was tried.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_FALSE(line.IsOpen());
        line.SetKeyed(true); // nothing open: nothing happens
    }
    ::close(master);
}

// A port this user may not open: the error names the group to join. As
// root the check runs in a child that has become an ordinary user.
TEST(SerialPtt, APortItMayNotOpenNamesItsGroup) {
    // mkdtemp fills in the Xs in place, so this must be a writable array. It creates the directory
    // for its owner only; the later change to 0755 lets the unprivileged child reach the file, so
    // that the refusal comes from the file itself.
    char dir[] = "/tmp/vorka-ptt-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/ttyUSB9";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(dir, 0755);
    const group* dialout = ::getgrnam("dialout");
    const bool root = ::geteuid() == 0;
    // With mode 0600 the file stays closed to the child even though its group is now dialout.
    if (root && dialout) {
        ASSERT_EQ(::chown(path.c_str(), 0, dialout->gr_gid), 0);
    }
    // An ordinary user owns the file and could open it with 0600, so all permissions are taken
    // away.
    if (!root) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    // The group is read back from the file, since it depends on the branch taken above and on
    // whether dialout exists.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const group* owner = ::getgrgid(st.st_gid);
    ASSERT_NE(owner, nullptr);
    // For a file of group 0 the hint is expected to name dialout, not the group that owns it.
    const std::string name = st.st_gid == 0 ? "dialout" : owner->gr_name;
    const std::string hint =
        "group " + name + " may open it: join it with 'sudo usermod -aG " + name;

    // The error must start with the path and the system's reason; the hint may follow anywhere
    // after that.
    auto check = [&] {
        SerialPtt line({path});
        std::string error;
        const bool opened = line.Open(1, error);
        return !opened && error.find(path + ": Permission denied") == 0 &&
               error.find(hint) != std::string::npos;
    };
    if (root) {
        // Giving up root cannot be undone, so it happens in a child and the test process keeps its
        // rights.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The order matters: once setuid has given up root, the groups can no longer be
            // changed. The child exits with 2 if this fails, 1 if the check fails and 0 if it
            // passes.
            const bool dropped =
                ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 2 : check() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the error did not name group " << name;
    } else {
        EXPECT_TRUE(check()) << "the error did not name group " << name;
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST(SerialPtt, StationReportsAPortThatWillNotOpen) {
    HeadlessHost host;
    Station st(host);
    SerialPtt line({"/nonexistent/vorka-tty"});
    st.AttachDevices(nullptr, nullptr, &line);
    st.settings.PttPortName = "COM1";
    st.OpenPttPort();
    EXPECT_EQ(host.lastMessage, "Unable to open COM port:  COM1");
    EXPECT_FALSE(st.sound.PttPortOpen);
    // Keying with the port closed must not add a second message to the one from OpenPttPort.
    st.PttOn();
    EXPECT_EQ(host.messages, 1);
}

// The probe transmits with its PTT keyed; every terminating signal that can
// be caught must end it through the orderly path, with the line released.
TEST(ShutdownSignals, EndTheTransmissionUnkeyed) {
    // Each signal gets a fresh probe process, whose standard output comes back through a pipe. The
    // parent closes its own write end, or the read loop after the signal would never see the end
    // of the output.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                    SIGXFSZ, SIGVTALRM, SIGPROF}) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(PTT_SIGNAL_PROBE, PTT_SIGNAL_PROBE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string log;
        char buf[256];
        // Wait until it has keyed up, then signal it.
        while (log.find("key\n") == std::string::npos) {
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            // End of output here means that the probe quit before it keyed up.
            ASSERT_GT(n, 0) << log;
            log.append(buf, static_cast<std::size_t>(n));
        }
        ::kill(pid, sig);
        // Reads until the probe has closed its output, so the log is complete before it is
        // searched.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            log.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The probe must have returned from main; being killed by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << sig << " " << strsignal(sig);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The last change of the line is the release.
        const std::size_t lastKey = ("\n" + log).rfind("\nkey\n");
        // The newline in front lets the first line match too and keeps "key" from matching inside
        // "unkey". For "key, unkey, close" the positions are 0 and 4. A missing key gives npos,
        // the largest value, and fails the comparison as well.
        const std::size_t lastUnkey = ("\n" + log).rfind("\nunkey\n");
        ASSERT_NE(lastUnkey, std::string::npos) << log;
        EXPECT_LT(lastKey, lastUnkey) << log;
        EXPECT_NE(log.find("stopped by signal " + std::to_string(sig)), std::string::npos) << log;
    }
}

// The first stop signal already tells a rigctld the program keyed to un-key,
// before the orderly way out (which the probe skips here) gets to it.
TEST(ShutdownSignals, TheFirstSignalUnkeysARigctldTheProgramKeyed) {
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        // Answers each command with success, so the probe's keying goes through and the commands
        // are recorded for the check at the end.
        test::ScriptedServer server([](const std::string&) { return std::string("RPRT 0\n"); });
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string port = std::to_string(server.port());
            ::execl(PTT_SIGNAL_PROBE, PTT_SIGNAL_PROBE, port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        // The probe writes this only after the server has confirmed PTT on, so "T 1" is already
        // recorded when the signal is sent.
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "key\n");
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(out[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> lines = server.Lines();
        // The probe never sends "T 0" itself, so the second entry comes from the signal handler.
        // Comparing the whole list also shows that it was sent just once.
        EXPECT_EQ(lines, (std::vector<std::string>{"1:T 1", "1:T 0"}));
    }
}

} // namespace
} // namespace vorka
