// SPDX-License-Identifier: GPL-3.0-or-later
// Where Vorka's files live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorka {

// Directory of the running executable.
std::filesystem::path ProgramDirectory();

// $XDG_CONFIG_HOME/vorka, or ~/.config/vorka (a relative XDG_CONFIG_HOME is
// ignored, as the base directory rules ask).
std::filesystem::path ConfigDirectory();

// $XDG_DATA_HOME/vorka, or ~/.local/share/vorka (a relative XDG_DATA_HOME is
// ignored).
std::filesystem::path DataDirectory();

// The settings file and the directory of the operator's own files (the
// contact log, the receive log's first place).
struct FilePlaces {
    std::filesystem::path settingsFile;
    std::filesystem::path dataDirectory;
};

// Where the files live: with settingsFile, that file and the data directory;
// with directory (a portable set-up), vorka.ini and the files in it; with
// neither, in programDirectory when a vorka.ini already stands there (older
// set-ups, a build tree's demo), else the config and data directories.
FilePlaces ChooseFilePlaces(const std::optional<std::filesystem::path>& settingsFile,
                            const std::optional<std::filesystem::path>& directory,
                            const std::filesystem::path& programDirectory);

// A data file (alphabet.txt): the program's directory, then the config
// directory, then the installed data directory (found from the program's own
// place, then the configured prefix). Empty when none has it.
std::optional<std::filesystem::path> FindDataFile(const std::string& name);

} // namespace vorka
