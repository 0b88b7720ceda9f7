/*
 * Picks the folder for saved data by trying its sources in order and returning at the first usable
 * one. Resolving creates nothing; a folder appears only when ensure_dir runs, so a caller needs
 * both calls before writing.
 */
#include "engine/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace rv {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path home_dir() {
    if (std::string home = env("HOME"); !home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when there is no fixed limit, and 16384 bytes stand in then. pw_dir
    // points into this buffer, so the path must be built from it before the buffer goes away.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] != '\0')
        return found->pw_dir;
    // No home at all (a bare container): stay next to where we were started rather than guess.
    return fs::path(".");
}

}  // namespace

fs::path resolve_data_dir(const std::optional<fs::path>& flag) {
    if (flag && !flag->empty()) return *flag;
    if (fs::path xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.is_absolute()) return xdg / "roadvane";
    return home_dir() / ".local" / "share" / "roadvane";
}

bool ensure_dir(const fs::path& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && fs::is_directory(dir, ec)) return true;
    if (error) {
        if (ec)
            *error = "cannot create data directory " + dir.string() + ": " + ec.message();
        else
            *error = "cannot use data directory " + dir.string() + ": it exists and is not a directory";
    }
    return false;
}

}  // namespace rv
