// SPDX-License-Identifier: GPL-3.0-or-later
// Running a tool's binary as a user runs it, from a shell in a test
// directory, and the files around such a run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorka::test {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

struct RunResult {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs program in dir with a shell command line: env (shell assignments,
// may be empty) before it, args after it, standard input redirected from
// stdinFrom (shell text), standard output and error caught in
// dir/stdout.txt and dir/stderr.txt.
RunResult RunInDir(const std::filesystem::path& dir, const std::string& program,
                   const std::string& args, const std::string& stdinFrom,
                   const std::string& env = "");

// A copy of program alone in dir/bin, beside an empty dir/config; returns
// the copy's path. ConfigEnv(dir) points the copy at that config directory.
std::filesystem::path CopyAlone(const std::filesystem::path& dir,
                                const std::filesystem::path& program);
std::string ConfigEnv(const std::filesystem::path& dir);

} // namespace vorka::test
