// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unfinished_file.h"

#include <atomic>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vorka {

namespace {

// Written only while not marked, so a handler never reads it half-written.
char g_path[PATH_MAX];
std::atomic<bool> g_marked{false};

} // namespace

bool MarkUnfinishedFile(const std::string& path) {
    ClearUnfinishedFile();
    struct stat st {};
    if (path.size() >= sizeof g_path || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    g_marked.store(true);
    return true;
}

void ClearUnfinishedFile() noexcept {
    g_marked.store(false);
}

void RemoveUnfinishedFile() noexcept {
    if (g_marked.exchange(false)) ::unlink(g_path);
}

} // namespace vorka
