#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

// The writer loop run in a forked child: continues from the stored n and reports each value on
// `report_fd` only after set_int has returned.
[[noreturn]] void write_until_killed(const std::filesystem::path& dir, int report_fd) {
    Prefs prefs = Prefs::open(dir);
    for (int32_t n = prefs.get_int("n") + 1; n < 1'000'000; ++n) {
        prefs.set_int("n", n);
        int32_t report = prefs.last_write_ok() ? n : -1;
        if (::write(report_fd, &report, sizeof report) != sizeof report || report < 0) ::_exit(2);
    }
    ::_exit(0);
}

bool read_report(int fd, int32_t* value) {
    size_t got = 0;
    auto* p = reinterpret_cast<char*>(value);
    while (got < sizeof *value) {
        ssize_t n = ::read(fd, p + got, sizeof *value - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

using Crash = PrefsTest;

// A writer killed at a random moment leaves a file that loads cleanly and holds the last value it
// finished writing (or the one after, if that rename landed just before the kill).
TEST_F(Crash, KilledWriterLeavesAWholeFile) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int32_t stored = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            write_until_killed(dir_.path(), fds[1]);
        }
        ::close(fds[1]);

        const int wanted = std::uniform_int_distribution<int>(2, 40)(rng);
        int32_t last = stored;
        for (int i = 0; i < wanted; ++i) {
            int32_t v = 0;
            ASSERT_TRUE(read_report(fds[0], &v)) << "the writer stopped early";
            ASSERT_EQ(v, last + 1) << "the writer failed a write";
            last = v;
        }
        timespec pause{0, std::uniform_int_distribution<long>(0, 2'000'000)(rng)};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own, status " << status;
        for (int32_t v; read_report(fds[0], &v);) last = v;
        ::close(fds[0]);

        auto parsed = nlohmann::json::parse(file_bytes(prefs_file()), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << file_bytes(prefs_file());
        Prefs prefs = Prefs::open(dir_.path());
        EXPECT_TRUE(log_.lines.empty()) << log_.lines.front().text;
        stored = prefs.get_int("n");
        EXPECT_GE(stored, last);
        EXPECT_LE(stored, last + 1);
        EXPECT_EQ(dir_listing(), std::vector<std::string>{"prefs.json"}) << "stray temporary file kept";
    }
}

}  // namespace
}  // namespace rv::testing
