// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings_store.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka {

namespace {

std::string SystemError(int err) {
    return std::strerror(err);
}

// The file a path names once its symbolic links are followed (it need not
// exist); empty, with error set, when the links go round or cannot be read.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) {
            error = "cannot follow the link " + p.string() + ": " + ec.message();
            return {};
        }
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    error = "cannot follow the link " + path.string() + ": too many levels of links";
    return {};
}

} // namespace

bool SaveIniAtomic(const IniFile& ini, const std::string& path, std::string& error) {
    const std::filesystem::path target = FollowLinks(path, error);
    if (target.empty()) return false;
    const std::string name = target.string();

    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            error = "cannot replace " + name + ": it is not a regular file";
            return false;
        }
        // Made read-only by its owner: not replaced behind their back (the
        // mode bits count too, for a superuser whom access() lets write).
        if ((st.st_mode & 0222) == 0 || (::access(name.c_str(), W_OK) != 0 && errno != ENOENT)) {
            error = name + " is read-only";
            return false;
        }
    }

    // A fresh name beside the target, so that the rename stays on its file
    // system and two programs saving at once do not share a temporary file.
    static unsigned counter = 0;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = name + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + name + ": " + SystemError(errno);
        return false;
    }
    if (exists) {
        // The replacement keeps the old file's permissions and, where allowed, owner.
        (void)::fchmod(fd, st.st_mode & 07777);
        (void)!::fchown(fd, st.st_uid, st.st_gid);
    }
    const std::string text = ini.Text();
    // fsync: a full disk may only show when the data goes out.
    int failure = WriteAll(fd, text) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        error = "cannot write " + name + ": " + SystemError(failure);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), name.c_str()) != 0) {
        error = "cannot replace " + name + ": " + SystemError(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change,
                   std::string& error) {
    std::string before;
    bool exists = false;
    // A file that is there but cannot be read is not written over: what it
    // holds would be lost.
    if (!ReadWholeFile(path, before, exists, error)) return false;
    IniFile ini;
    ini.Parse(before);
    change(ini);
    if (exists && ini.Text() == before) return true;
    return SaveIniAtomic(ini, path, error);
}

} // namespace vorka
