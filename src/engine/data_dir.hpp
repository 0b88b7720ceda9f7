#pragma once
// Where the game keeps what outlives a run (the preferences, setting overrides): the --data-dir flag,
// else the XDG data home, else ~/.local/share, each with a "roadvane" folder.
#include <filesystem>
#include <optional>
#include <string>

namespace rv {

// The flag when given and non-empty; else $XDG_DATA_HOME/roadvane when that variable is an absolute
// path (relative values are ignored, as the XDG rules say); else $HOME/.local/share/roadvane, with the
// home folder taken from the user database when HOME is unset.
std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& flag);

// Creates `dir` and its parents as needed; false with a one-line reason in *error when it cannot, or
// when the path exists but is not a directory.
bool ensure_dir(const std::filesystem::path& dir, std::string* error);

}  // namespace rv
