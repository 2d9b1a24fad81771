// SPDX-License-Identifier: GPL-3.0-or-later
// Every tool answers --version with its name and the one version from the
// build's project(), and lists --version in its help.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/tools/cli_run.h"

namespace vorka::test {
namespace {

namespace fs = std::filesystem;

TEST(ToolVersion, EveryToolPrintsTheProjectVersion) {
    const fs::path dir = fs::temp_directory_path() / "vorka-version-cli";
    fs::create_directories(dir);
    const struct {
        const char* name;
        const char* program;
    } tools[] = {{"vorka-decode", VORKA_DECODE},
                 {"vorka-encode", VORKA_ENCODE},
                 {"vorka-channel", VORKA_CHANNEL}};
    const std::string version = VORKA_PROJECT_VERSION;
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        for (const char* args : {"--version", "--rate 8000 --version"}) {
            const RunResult r = RunInDir(dir, tool.program, args, "/dev/null");
            EXPECT_EQ(r.status, 0) << args;
            EXPECT_EQ(r.out, std::string(tool.name) + " " + version + "\n") << args;
            EXPECT_EQ(r.err, "") << args;
        }
        const RunResult help = RunInDir(dir, tool.program, "--help", "/dev/null");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace vorka::test
