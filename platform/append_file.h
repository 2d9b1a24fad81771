// SPDX-License-Identifier: GPL-3.0-or-later
// Appending to a file that is never rewritten (the contact log): each record
// goes to the end, and is flushed to the disk before success is reported.
#pragma once

#include <string>

namespace vorka {

// Appends TEXT to PATH, creating it (mode 0644 less the umask) when missing;
// HEADER goes first when the file is new or empty. The data and, for a new
// file, its directory entry are synced. What the file held stays as it was.
// False, with ERROR saying why in one line, when TEXT is not all on disk.
bool AppendToFile(const std::string& path, const std::string& header, const std::string& text,
                  std::string& error);

// The whole file; false with ERROR when it cannot be read (a missing file
// reads as empty).
bool ReadFileText(const std::string& path, std::string& text, std::string& error);

} // namespace vorka
