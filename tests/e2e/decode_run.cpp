// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vorka::e2e {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; a std::string
    // provides one where a path would not.
    std::string templ = (std::filesystem::temp_directory_path() / "vorka-e2e-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::system_error(errno, std::generic_category(), templ);
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

DecodeResult RunDecoder(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(program, args);
}

// Forks, points the child's standard output at a pipe and reads it in the parent until end of
// file, then collects the exit status. A failing pipe or fork throws; a failure in the child to
// open the input or start the program shows up as exit status 127.
DecodeResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& stdinPath) {
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // These pointers lead into the strings of argvStore, so it must be complete before they are
    // taken and stay unchanged until execv. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        if (!stdinPath.empty()) {
            const int in = ::open(stdinPath.c_str(), O_RDONLY);
            if (in < 0) {
                std::perror(stdinPath.c_str());
                ::_exit(127);
            }
            ::dup2(in, STDIN_FILENO);
            ::close(in);
        }
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed twice.
        std::perror(program.c_str());
        ::_exit(127);
    }
    ::close(fds[1]);
    DecodeResult result;
    char buffer[4096];
    // End of file comes only once every write end is closed, hence the parent's close above.
    // Draining the pipe before waitpid matters too: a child with more output than the pipe holds
    // would block while the parent waited for it.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

DecodeResult GenerateAndDecode(const std::string& decoder, const testsignal::Alphabet& alphabet,
                               std::string_view text, const testsignal::SignalOptions& signal,
                               const std::vector<std::string>& decoderArgs,
                               const std::filesystem::path& dir, const std::string& name) {
    const std::string wav = (dir / (name + ".wav")).string();
    const testsignal::Signal s = testsignal::Generate(alphabet, text, signal);
    testsignal::WriteWav(wav, s.samples, signal.sampleRate);
    std::vector<std::string> args = decoderArgs;
    // The recording goes after the caller's options, as the last argument.
    args.push_back(wav);
    return RunDecoder(decoder, args);
}

// A CR brings its own LF, so "a\r\nb" and "a\rb" both give "a\r\nb", while a lone LF vanishes.
std::string ReceiveLog(std::string_view sent) {
    std::string log;
    for (const char c : sent) {
        if (c == '\n') continue;
        log += c;
        if (c == '\r') log += '\n';
    }
    return log;
}

// Keeps one row of the edit table: after pass i, row[j] is the distance between the first i bytes
// of a and the first j of b. For "ab" and "b" the row goes 0 1, then 1 1, then 2 1, so the result
// is 1.
std::size_t Levenshtein(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, as it is the diagonal neighbour of the next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const std::vector<std::string>& ErrorRateTexts() {
    // The noise test derives each seed from the paragraph's index, so reordering these pairs them
    // with different noise.
    static const std::vector<std::string> texts = {
        "Good evening, the band is open to the south tonight and signals are steady. "
        "My rig runs 25 watts into a wire dipole at 12 metres; the weather here is cold "
        "and clear, about minus 3 degrees. Thanks for the report, you are 599 here.",
        "Name here is Ola, the town is small and sits by a lake in the hills. I have been "
        "on the air since 1998 and mostly work digital modes in the evening. Is your "
        "antenna a beam or a vertical? Please send your grid square, mine is JO59.",
        "The log program stores every contact with date, time and frequency. Last month "
        "I made 142 contacts on 20 and 40 metres, a few of them across the ocean. Band "
        "noise was low after sunset, so even weak stations came through fine. 73!",
    };
    return texts;
}

} // namespace vorka::e2e
