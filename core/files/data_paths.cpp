#include "core/files/data_paths.h"

#include <cstdlib>
#include <system_error>

namespace vorka {

namespace fs = std::filesystem;

fs::path ProgramDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec);
    return exe.parent_path();
}

fs::path ConfigDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / "vorka";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "vorka";
    return fs::path(".config") / "vorka";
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
