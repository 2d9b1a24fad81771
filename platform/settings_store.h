// SPDX-License-Identifier: GPL-3.0-or-later
// Saving vorka.ini on disk: whole, through a temporary file and a rename,
// without losing what other programs wrote to it meanwhile.
#pragma once

#include <functional>
#include <string>

#include "core/files/settings_file.h"

namespace vorka {

// Writes the whole file to a temporary file beside PATH and renames it over
// PATH. A symbolic link is followed: its target is replaced, with the
// target's permissions. A read-only file is left as it is (false).
bool SaveIniAtomic(const IniFile& ini, const std::string& path, std::string& error);

// Reads the file at PATH as it is now (another program may have changed it),
// lets CHANGE set the program's keys and saves it with SaveIniAtomic; every
// other line stays as it was. Nothing is written when the text would not
// change. False, with ERROR saying why in one line, when the settings are not
// saved.
bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change,
                   std::string& error);

} // namespace vorka
