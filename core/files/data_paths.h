// Where Vorka's files live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorka {

// Directory of the running executable.
std::filesystem::path ProgramDirectory();

// $XDG_CONFIG_HOME/vorka, or ~/.config/vorka.
std::filesystem::path ConfigDirectory();

// A data file (alphabet.txt): the program's directory, then the config
// directory, then the installed data directory (found from the program's own
// place, then the configured prefix). Empty when none has it.
std::optional<std::filesystem::path> FindDataFile(const std::string& name);

} // namespace vorka
