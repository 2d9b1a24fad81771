// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and whole-buffer writes on file descriptors, through
// short reads and writes and interrupted calls.
#pragma once

#include <string>

namespace vorka {

// False, with errno set, when the descriptor refuses the rest.
bool WriteAll(int fd, const std::string& text);

// The whole file; a missing one reads as empty with exists false. False, with
// error set in one line, when it is there but cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text, bool& exists, std::string& error);

} // namespace vorka
