// fuzz_replay TARGET PATH...: feeds every file under each PATH (folders are walked; missing ones are
// skipped) to the named target once, the way libFuzzer would, and says how many it fed. A target that
// crashes ends the run; the file that did it is named first.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/atomic_file.hpp"
#include "fuzz_target.hpp"

namespace rv::fuzz {
namespace {

std::map<std::string, TargetFn>& targets() {
    static std::map<std::string, TargetFn> t;
    return t;
}

char g_current[4096];

void on_fatal(int sig) {
    const char lead[] = "fuzz_replay: crashed on ";
    (void)!::write(2, lead, sizeof lead - 1);
    (void)!::write(2, g_current, std::strlen(g_current));
    (void)!::write(2, "\n", 1);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool register_target(const char* name, TargetFn fn) {
    targets()[name] = fn;
    return true;
}

}  // namespace rv::fuzz

int main(int argc, char** argv) {
    using namespace rv::fuzz;
    namespace fs = std::filesystem;
    if (argc < 2 || !targets().count(argv[1])) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...\ntargets:");
        for (auto& [name, fn] : targets()) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, on_fatal);
    init();
    TargetFn fn = targets()[argv[1]];
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
            continue;
        }
        for (fs::recursive_directory_iterator it(argv[i], ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename().string()[0] != '.') files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::string err;
        auto bytes = rv::read_file(f, &err);
        if (!bytes) {
            std::fprintf(stderr, "fuzz_replay: %s\n", err.c_str());
            return 2;
        }
        std::snprintf(g_current, sizeof g_current, "%s", f.c_str());
        fn(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    }
    std::printf("%s: %zu inputs replayed, no crash\n", argv[1], files.size());
    return 0;
}
