/*
 * These tests keep best times per level through Prefs and then check what survives, by reopening
 * the same folder or reading prefs.json directly. A time is the seconds left on the clock, so the
 * larger value wins, and a negative result from best_time means none is kept. Times share the file
 * with the ordinary keys but have their own table, so several tests also check that CurrentLevel
 * comes through unharmed. One test forks a writer and kills it, taking a byte on a pipe as proof
 * of each finished write.
 */
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/prefs.hpp"
#include "prefs_test_support.hpp"

namespace rv::testing {
namespace {

using BestTimes = PrefsTest;

TEST_F(BestTimes, OnlyABetterTimeReplacesTheOneKeptAndAllSurviveARestart) {
    {
        Prefs prefs = Prefs::open(dir_.path());
        prefs.set_int("CurrentLevel", 4);
        EXPECT_LT(prefs.best_time(2), 0) << "no time kept yet";
        EXPECT_TRUE(prefs.offer_best_time(2, 41.5));
        EXPECT_FALSE(prefs.offer_best_time(2, 41.5)) << "a tie is not a new best";
        EXPECT_FALSE(prefs.offer_best_time(2, 12.0));
        EXPECT_TRUE(prefs.offer_best_time(2, 55.25));
        // Zero is a real time: it beats "none", which reads as negative, so a test for a kept time
        // must be >= 0, not > 0.
        EXPECT_TRUE(prefs.offer_best_time(7, 0.0)) << "a win with nothing left still counts";
    }
    Prefs again = Prefs::open(dir_.path());
    EXPECT_DOUBLE_EQ(again.best_time(2), 55.25);
    EXPECT_DOUBLE_EQ(again.best_time(7), 0.0);
    EXPECT_LT(again.best_time(3), 0);
    EXPECT_EQ(again.get_int("CurrentLevel"), 4);
    EXPECT_TRUE(log_.lines.empty()) << log_.lines.front().text;
}

TEST_F(BestTimes, NeverAppearAmongTheKeys) {
    Prefs prefs = Prefs::open(dir_.path());
    prefs.set_int("CurrentLevel", 2);
    prefs.offer_best_time(1, 30);
    ASSERT_EQ(prefs.entries().size(), 1u);
    EXPECT_EQ(prefs.entries()[0].key, "CurrentLevel");
    auto doc = nlohmann::json::parse(file_bytes(prefs_file()));
    EXPECT_EQ(doc["values"].size(), 1u);
    EXPECT_DOUBLE_EQ(doc["best_times"]["1"].get<double>(), 30.0);
}

TEST_F(BestTimes, NonsenseOffersAreRefusedAndWriteNothing) {
    Prefs prefs = Prefs::open(dir_.path());
    const struct {
        int level;
        double seconds;
    } cases[] = {{0, 10},   {-3, 10},          {10000, 10},
                 {1, -0.5}, {1, std::nan("")}, {1, std::numeric_limits<double>::infinity()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.seconds));
        EXPECT_FALSE(prefs.offer_best_time(c.level, c.seconds));
    }
    EXPECT_TRUE(prefs.best_times().empty());
    // Neither opening the folder nor a refused offer creates the file.
    EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

// A bad best-time entry costs only itself: the keys and the good entries load, one line names it.
TEST_F(BestTimes, ABadEntryInTheFileIsSkippedWithALineAndTheRestLoads) {
    const struct {
        const char* table;
        const char* place;
    } cases[] = {
        {R"([1, 2])", "/best_times: expected an object"},
        {R"({"3": 20, "x": 5})", "/best_times/x: expected a level number"},
        {R"({"3": 20, "03": 5})", "/best_times/03: expected a level number"},
        {R"({"3": 20, "0": 5})", "/best_times/0: expected a level number"},
        {R"({"3": 20, "4": -1})", "/best_times/4: expected seconds of 0 or more"},
        {R"({"3": 20, "4": "fast"})", "/best_times/4: expected seconds of 0 or more, got a text"},
        {R"({"3": 20, "123456": 5})", "/best_times/123456: expected a level number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Cleared for each case, so the count of one below covers this table's line alone.
        log_.lines.clear();
        write_file_atomic(prefs_file(),
                          std::string(R"({"format": 1, "values": {"CurrentLevel": {"int": 6}},)") +
                              R"( "best_times": )" + c.table + "}");
        Prefs prefs = Prefs::open(dir_.path());
        EXPECT_EQ(prefs.get_int("CurrentLevel"), 6);
        ASSERT_EQ(log_.lines.size(), 1u);
        EXPECT_NE(log_.lines[0].text.find(prefs_file().string() + ": " + c.place), std::string::npos)
            << log_.lines[0].text;
        // The first table is an array and holds no level 3; the others all carry a good 20 beside
        // the bad entry.
        if (std::string(c.table)[0] == '{') EXPECT_DOUBLE_EQ(prefs.best_time(3), 20.0);
        EXPECT_EQ(dir_listing(), std::vector<std::string>{"prefs.json"}) << "the file was set aside";
    }
}

// A writer killed while it records best times leaves a file that loads cleanly with the keys intact
// and every time it finished writing.
TEST_F(BestTimes, AWriterKilledDuringTheWriteLeavesAWholeFile) {
    {
        // Closed before the first fork: a second copy on a folder still held by another reads but
        // does not save, and the child's writes would fail.
        Prefs prefs = Prefs::open(dir_.path());
        prefs.set_int("CurrentLevel", 9);
    }
    // The seed goes into the failure trace so the same counts and pauses can be drawn again,
    // though the exact moment of the kill still varies.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    double before = 0;
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            Prefs prefs = Prefs::open(dir_.path());
            for (;;) {
                // Each pass offers one second more than the kept time, so no offer is a tie. From
                // nothing kept, -1 say, max gives 0 and the offers run 1, 2, 3.
                double t = std::max(0.0, prefs.best_time(1)) + 1;
                prefs.offer_best_time(1, t);
                char ok = prefs.last_write_ok() ? 1 : 0;
                // The byte goes out only after the offer has returned. The child leaves through
                // _exit, so it never runs on into the parent's test code.
                if (::write(fds[1], &ok, 1) != 1 || !ok) ::_exit(2);
            }
        }
        ::close(fds[1]);
        const int wanted = std::uniform_int_distribution<int>(2, 30)(rng);
        for (int i = 0; i < wanted; ++i) {
            char ok = 0;
            // The parent has closed its own write end, so a child that dies early gives end of
            // file here instead of a hang.
            ASSERT_EQ(::read(fds[0], &ok, 1), 1);
            ASSERT_EQ(ok, 1);
        }
        // Waits 0 to 2 ms while the child goes on writing, so the kill lands at varying points of
        // a write.
        timespec pause{0, std::uniform_int_distribution<long>(0, 2'000'000)(rng)};
        ::nanosleep(&pause, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);

        Prefs prefs = Prefs::open(dir_.path());
        EXPECT_TRUE(log_.lines.empty()) << log_.lines.front().text;
        EXPECT_EQ(prefs.get_int("CurrentLevel"), 9);
        // At least, not equal, because the child writes on after the last byte read. With before 0
        // and wanted 5, the file holds 5 or more; if it holds 7, the next round starts at 8.
        EXPECT_GE(prefs.best_time(1), before + wanted) << "a confirmed write was lost";
        before = prefs.best_time(1);
        EXPECT_EQ(dir_listing(), std::vector<std::string>{"prefs.json"}) << "stray temporary file kept";
    }
}

}  // namespace
}  // namespace rv::testing

namespace rv::testing {
namespace {

// A progress file may carry a best time no win can leave (more than the level's whole clock, or for a
// level the game lacks); kept, it would stop every later win from counting as a best.
TEST_F(BestTimes, TimesBeyondTheLevelsLimitAreDroppedWithTheirReason) {
    {
        std::ofstream(prefs_file()) << R"({"format": 1, "values": {"CurrentLevel": {"int": 3}},
            "best_times": {"2": 5000, "4": 30, "12": 3, "5": 1e300}})";
    }
    Prefs prefs = Prefs::open(dir_.path());
    EXPECT_EQ(prefs.best_times().size(), 4u) << "without a bound every time loads";
    // Levels 1 to 9 allow 180 s and a negative limit means no such level. So 5000 and 1e300 go as
    // too long, 12 as unknown, and only level 4's 30 stays.
    prefs.bound_best_times([](int level) { return level >= 1 && level <= 9 ? 180.0 : -1.0; });
    EXPECT_EQ(prefs.best_times(), (std::map<int, double>{{4, 30}}));
    ASSERT_EQ(log_.lines.size(), 3u);
    EXPECT_NE(log_.lines[0].text.find("/best_times/2: 5000 s left is more than level 2's time limit of 180 s"),
              std::string::npos) << log_.lines[0].text;
    EXPECT_NE(log_.lines[2].text.find("/best_times/12: the game has no level 12"), std::string::npos)
        << log_.lines[2].text;
    // The bound also holds for later offers and includes the limit itself: 180.5 is refused, and
    // 180 is taken because the 5000 no longer stands in its way.
    EXPECT_FALSE(prefs.offer_best_time(2, 180.5));
    EXPECT_TRUE(prefs.offer_best_time(2, 180));
    EXPECT_EQ(prefs.get_int("CurrentLevel"), 3);
}

}  // namespace
}  // namespace rv::testing
