#pragma once
// The automation harness: plays the game without a window, driven by a script (see
// docs/automation.md). Exit status 0 (ran to its end, every expectation held), 1 (an expectation
// failed), 2 (the script cannot run).
#include <filesystem>
#include <optional>
#include <string>

namespace rv {

struct ScriptOptions {
    std::filesystem::path script;
    std::optional<std::filesystem::path> data_dir;  // a fresh temporary directory when empty
    std::filesystem::path assets_dir;
    bool trace = false;
    std::string traffic = "off";  // how full the city's streets are in the script's game (--traffic)
};

int run_script(const ScriptOptions& options);

}  // namespace rv
