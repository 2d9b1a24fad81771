// SPDX-License-Identifier: GPL-3.0-or-later
// What every tool's refusal looks like: its exit status, nothing on standard
// output, and one line on standard error that says why.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/tools/cli_run.h"

namespace vorka::test {

// tool: the prefix the line starts with ("vorka-decode: "), or empty when any
// start is fine; word: what the line must say.
inline void ExpectOneErrorLine(const RunResult& r, int status, std::string_view tool,
                               std::string_view word) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    if (!tool.empty()) {
        EXPECT_EQ(r.err.rfind(tool, 0), 0u) << r.err;
    }
    EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
}

} // namespace vorka::test
