// SPDX-License-Identifier: GPL-3.0-or-later
// The file this program is writing and must not leave half-written: should
// it end from a signal handler, with no time for the orderly way, the
// handler removes the file (unlink is async-signal-safe).
#pragma once

#include <string>

namespace vorka {

// Marks path as the file being written. Only a regular file is marked (not
// a device or the target of a symbolic link); false otherwise, or when the
// path is too long to keep.
bool MarkUnfinishedFile(const std::string& path);
// The file is finished, or already dealt with: nothing to remove.
void ClearUnfinishedFile() noexcept;
// Removes the marked file, if any; async-signal-safe.
void RemoveUnfinishedFile() noexcept;

} // namespace vorka
