// A bake under an address-space limit: no room for its worker threads' stacks, or for its tiles.
// The bake must end with a line and a mesh (or none), never end the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

long address_space_in_use() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(NavBakeLowMemory, ABakeWithoutRoomForItsThreadsOrTilesEndsCleanly) {
    // The sanitizer's allocator ends the program when the limit leaves it no room (a new thread's
    // fake stack is 11 MB), where the real allocator returns nothing and the bake copes.
    if (kAddressSanitizer) GTEST_SKIP() << "what is measured is the real allocator under a limit";
    const NavMeshInput input = test::plane_with_box(true);
    // Headroom of a few MB: not enough for eight 8 MB thread stacks, nor (at the lower ones) for the
    // bake's own buffers.
    for (long headroom_mb : {24, 6, 1}) {
        SCOPED_TRACE(headroom_mb);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30);
            const long limit = address_space_in_use() + headroom_mb * (1l << 20);
            rlimit rl{rlim_t(limit), rlim_t(limit)};
            if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
            NavBakeOptions options;
            options.threads = 8;
            NavBakeStats stats;
            NavMesh mesh = bake_nav_mesh(input, options, &stats);
            ::_exit(stats.threads_used >= 1 ? 0 : 4);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the bake ended the program, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace rv
