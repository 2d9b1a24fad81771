// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/append_file.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka {

namespace {

// Makes a new file's name durable: fsync on the file covers its contents, while the name lives in
// the directory. A bare name such as "log.csv" has no parent path, so "." is opened instead.
// Errors are ignored here, as the data itself is already synced by then.
void SyncDirectoryOf(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool AppendToFile(const std::string& path, const std::string& header, const std::string& text,
                  std::string& error) {
    // Looked up before the open, since O_CREAT leaves no sign of whether the file was there.
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ::close(fd);
        return false;
    }
    // Size decides, not existence: a file that exists with 0 bytes gets the header too.
    const std::string data = st.st_size == 0 ? header + text : text;
    if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Only a created file adds a directory entry.
    if (!existed) SyncDirectoryOf(path);
    return true;
}

bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
    bool exists = false;
    return ReadWholeFile(path, text, exists, error);
}

} // namespace vorka
