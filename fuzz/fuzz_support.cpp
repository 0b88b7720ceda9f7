/*
 * Supplies what the fuzz targets share: a check that aborts on failure, a one-time process setup,
 * and a scratch folder made on first use.
 */
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/type_list.hpp"
#include "engine/log.hpp"
#include "fuzz_target.hpp"

namespace rv::fuzz {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: a promise does not hold: %s\n", what);
    std::abort();
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        set_log_sink([](LogLevel, std::string_view) {});
        set_trace_printing(false);
        register_all_types();
    });
}

const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        // On Linux /dev/shm is held in memory, which spares the disk when files are rewritten for
        // each input.
        std::filesystem::path base = std::filesystem::exists("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        std::string pattern = (base / "roadvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) require(false, "a scratch folder can be made");
        // atexit takes a plain function, so the lambda cannot capture the path and reads this
        // static instead.
        static std::string keep = pattern;
        std::atexit([] {
            std::error_code rm;
            std::filesystem::remove_all(keep, rm);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}  // namespace rv::fuzz
