// SPDX-License-Identifier: GPL-3.0-or-later
// The contact log's file: appended to, never rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/append_file.h"

namespace vorka {
namespace {

namespace fs = std::filesystem;

// Checks appending to a file and reading it back on real files in a fresh directory under /tmp.
// Each test makes a TempDir first, appends through AppendToFile, and compares the whole content
// through Read, which uses plain streams and not the code under test. The directory and everything
// in it go when the test ends.
struct TempDir {
    TempDir() {
        // mkdtemp writes the unique suffix over the six X's, so this has to be a writable array.
        char tmpl[] = "/tmp/vorka-append-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AppendFile, HeaderOnceThenRecordsAtTheEnd) {
    TempDir d;
    const std::string log = (d.path / "log.adi").string();
    std::string error;
    ASSERT_TRUE(AppendToFile(log, "H\n", "one\n", error)) << error;
    ASSERT_TRUE(AppendToFile(log, "H\n", "two\n", error)) << error;
    EXPECT_EQ(Read(log), "H\none\ntwo\n");
    std::string text;
    ASSERT_TRUE(ReadFileText(log, text, error));
    EXPECT_EQ(text, "H\none\ntwo\n");

    // A file with something in it already keeps it, and gets no header.
    const std::string other = (d.path / "other.adi").string();
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the append opens it.
    std::ofstream(other, std::ios::binary) << "theirs";
    ASSERT_TRUE(AppendToFile(other, "H\n", "mine\n", error));
    EXPECT_EQ(Read(other), "theirsmine\n");

    // Written through a link, the link stays a link.
    const fs::path link = d.path / "link.adi";
    fs::create_symlink(log, link);
    ASSERT_TRUE(AppendToFile(link.string(), "H\n", "three\n", error));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(log), "H\none\ntwo\nthree\n");
}

TEST(AppendFile, FailuresAreSaidAndChangeNothing) {
    TempDir d;
    std::string error;
    EXPECT_FALSE(AppendToFile((d.path / "no" / "log.adi").string(), "H", "x", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    error.clear();
    // A directory cannot be opened for writing. The wording is left open here; there only has to
    // be a reason.
    EXPECT_FALSE(AppendToFile(d.path.string(), "H", "x", error));
    EXPECT_FALSE(error.empty());
    if (::geteuid() != 0) { // root writes read-only files all the same
        const fs::path ro = d.path / "ro.adi";
        std::ofstream(ro, std::ios::binary) << "kept";
        ::chmod(ro.c_str(), 0444);
        error.clear();
        EXPECT_FALSE(AppendToFile(ro.string(), "H", "x", error));
        EXPECT_EQ(Read(ro), "kept");
    }
    // A missing file reads as success with empty text, and what the string held before must not
    // survive.
    std::string text = "stale";
    EXPECT_TRUE(ReadFileText((d.path / "missing").string(), text, error));
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace vorka
