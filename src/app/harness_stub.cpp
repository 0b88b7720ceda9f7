/*
 * Refuses any script with a FILE:LINE message on stderr and status 2.
 */
#include <cstdio>

#include "app/harness.hpp"
namespace rv {
int run_script(const ScriptOptions& o) {
    std::fprintf(stderr, "%s:1: the automation harness is not available in this build\n", o.script.c_str());
    return 2;
}
}  // namespace rv
