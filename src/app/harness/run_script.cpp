// rv::run_script: reads and parses the script, sets up the data directory (a fresh temporary one
// when none is given, removed afterwards) and plays it. Harness messages go to stderr.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/harness.hpp"
#include "app/harness/script.hpp"
#include "app/harness/script_runner.hpp"
#include "engine/atomic_file.hpp"
#include "engine/data_dir.hpp"
#include "engine/log.hpp"

namespace rv {

namespace {

// Removes the temporary data directory however the run ends.
struct TempDir {
    std::filesystem::path path;
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int run_script(const ScriptOptions& options) {
    const std::string file = options.script.string();
    std::string err;
    auto text = read_file(options.script, &err);
    if (!text) {
        std::fprintf(stderr, "%s:0: the script cannot be read: %s\n", file.c_str(), err.c_str());
        return 2;
    }
    script::Script parsed;
    script::ParseError perr;
    if (!script::parse_script(*text, file, parsed, &perr)) {
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), perr.line, perr.message.c_str());
        return 2;
    }

    TempDir temp;
    std::filesystem::path dir;
    if (options.data_dir) {
        dir = *options.data_dir;
        if (!ensure_dir(dir, &err)) {
            std::fprintf(stderr, "%s:0: the data directory %s cannot be used: %s\n", file.c_str(),
                         dir.c_str(), err.c_str());
            return 2;
        }
    } else {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "roadvane-script-XXXXXX").string();
        if (ec || !mkdtemp(pattern.data())) {
            std::fprintf(stderr, "%s:0: no temporary data directory can be made\n", file.c_str());
            return 2;
        }
        dir = temp.path = pattern;
    }

    set_trace_printing(options.trace);
    script::RunnerOptions ro;
    ro.data_dir = dir;
    ro.assets_dir = options.assets_dir;
    ro.traffic = options.traffic;
    script::ScriptRunner runner(parsed, ro);
    return runner.run();
}

}  // namespace rv
