// Navigation under low memory: a bake under an address-space limit (no room for its worker threads'
// stacks, or for its tiles), and a bake, a cache load and a crowd with Detour's allocator running
// dry. Each must end with a line and a result (or none), never end the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <DetourAlloc.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/navigation/detour_crowd.hpp"
#include "engine/navigation/nav_bake.hpp"
#include "nav_test_support.hpp"

namespace rv {
namespace {

long address_space_in_use() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
constexpr bool kSanitizerAllocator = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizerAllocator = false;
#endif

TEST(NavBakeLowMemory, ABakeWithoutRoomForItsThreadsOrTilesEndsCleanly) {
    // A sanitizer's allocator ends the program when the limit leaves it no room (under AddressSanitizer
    // a new thread's fake stack is 11 MB), where the real allocator returns nothing and the bake copes.
    if (kSanitizerAllocator) GTEST_SKIP() << "what is measured is the real allocator under a limit";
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

// Detour's allocator with a budget: a block past it is refused, as the system refuses one when memory
// runs out. Detour's own code asserts (and so ends the program) where the node pools of a path query
// cannot be had, so what builds on it has to see that coming.
class DetourBudget {
  public:
    explicit DetourBudget(std::size_t bytes) {
        left_ = bytes;
        dtAllocSetCustom(&alloc, &release);
    }
    ~DetourBudget() { dtAllocSetCustom(nullptr, nullptr); }
    DetourBudget(const DetourBudget&) = delete;
    DetourBudget& operator=(const DetourBudget&) = delete;

  private:
    static constexpr std::size_t kHeader = 16;  // the block's size, kept in front of it
    static void* alloc(std::size_t size, dtAllocHint) {
        if (size > left_) return nullptr;
        auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (!p) return nullptr;
        left_ -= size;
        *reinterpret_cast<std::size_t*>(p) = size;
        return p + kHeader;
    }
    static void release(void* ptr) {
        if (!ptr) return;
        auto* p = static_cast<unsigned char*>(ptr) - kHeader;
        left_ += *reinterpret_cast<std::size_t*>(p);
        std::free(p);
    }
    static inline std::size_t left_ = 0;
};

TEST(NavLowMemory, DetourRunningDryFailsTheMeshOrTheCrowdWithALine) {
    const NavMeshInput input = test::plane_with_box(false);
    const auto mesh = std::make_shared<const NavMesh>(bake_nav_mesh(input));
    ASSERT_FALSE(mesh->empty());
    const std::string cache = mesh->serialize(0);
    // Room for the mesh and its one tile (a few KB), not for a path query's node pools (1 MB for a
    // mesh's own query, 128 KB for a crowd's path queue).
    constexpr std::size_t kRoom = 64 << 10;
    {
        test::LogCapture log;
        const DetourBudget budget(kRoom);
        EXPECT_TRUE(bake_nav_mesh(input).empty());
        std::string why;
        EXPECT_FALSE(NavMesh::deserialize(cache, 0, &why)) << "a cache loaded without room for its query";
        EXPECT_NE(why.find("memory"), std::string::npos) << why;
        EXPECT_EQ(make_detour_crowd(mesh, 40), nullptr);
        std::string said;
        for (const std::string& l : log.lines) said += l + "\n";
        EXPECT_NE(said.find("memory for the path query"), std::string::npos) << said;
        EXPECT_NE(said.find("not enough memory for the walkways' crowd"), std::string::npos) << said;
    }
    // With the budget gone the same calls work again: a refusal left nothing behind.
    EXPECT_TRUE(NavMesh::deserialize(cache, 0, nullptr));
    EXPECT_NE(make_detour_crowd(mesh, 40), nullptr);
}

}  // namespace
}  // namespace rv
