// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/tools/cli_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vorka::test {

// Runs a program through the shell to its end, with output redirected to files that are then read
// back whole into the result. The other functions prepare such a run: a lone copy of the program,
// and the environment assignment that goes with its directory.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

RunResult RunInDir(const fs::path& dir, const std::string& program, const std::string& args,
                   const std::string& stdinFrom, const std::string& env) {
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    // Only the paths are quoted; env, args and stdinFrom reach the shell as written. The
    // redirections open after the cd, so dir should be absolute.
    const std::string command = "cd '" + dir.string() + "' && " + env + " '" + program + "' " +
                                args + " <" + stdinFrom + " >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    const int raw = std::system(command.c_str());
    RunResult r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

fs::path CopyAlone(const fs::path& dir, const fs::path& program) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "config");
    // Throws if the copy already exists, so call it once per program and directory.
    fs::copy_file(program, bin / program.filename());
    return bin / program.filename();
}

std::string ConfigEnv(const fs::path& dir) {
    return "XDG_CONFIG_HOME='" + (dir / "config").string() + "'";
}

} // namespace vorka::test
