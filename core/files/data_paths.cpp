// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/data_paths.h"

#include <cstdlib>
#include <system_error>

#include "core/files/settings_file.h"

namespace vorka {

namespace fs = std::filesystem;

namespace {

// An XDG base directory: the variable when it holds an absolute path, else
// the default under $HOME.
fs::path BaseDirectory(const char* variable, const fs::path& underHome) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "vorka";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / underHome / "vorka";
    return underHome / "vorka";
}

} // namespace

fs::path ProgramDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec);
    return exe.parent_path();
}

fs::path ConfigDirectory() {
    return BaseDirectory("XDG_CONFIG_HOME", ".config");
}

fs::path DataDirectory() {
    return BaseDirectory("XDG_DATA_HOME", fs::path(".local") / "share");
}

FilePlaces ChooseFilePlaces(const std::optional<fs::path>& settingsFile,
                            const std::optional<fs::path>& directory, const fs::path& program) {
    if (settingsFile) return {*settingsFile, DataDirectory()};
    if (directory) return {*directory / kSettingsFileName, *directory};
    std::error_code ec;
    if (fs::is_regular_file(program / kSettingsFileName, ec))
        return {program / kSettingsFileName, program};
    return {ConfigDirectory() / kSettingsFileName, DataDirectory()};
}

std::optional<fs::path> FindDataFile(const std::string& name) {
    // Beside the program, then the operator's own copy, then the installed
    // one: relative to the program first, so a relocated install finds its data.
    const fs::path candidates[] = {ProgramDirectory() / name, ConfigDirectory() / name,
                                   ProgramDirectory() / ".." / "share" / "vorka" / name,
                                   fs::path(VORKA_DATA_DIR) / name};
    for (const auto& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

} // namespace vorka
