// The console groups a line said over and over, while observers still hear every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.hpp"

namespace rv {
namespace {

TEST(LogConsole, ALineSaidOverAndOverIsPrintedTwiceThenCounted) {
    std::vector<std::string> heard;
    set_log_observer([&](LogLevel, std::string_view m) { heard.emplace_back(m); });
    testing::internal::CaptureStdout();
    log_info("Showing Interstitial");  // a run of one is printed as it is
    log_warning("Showing Interstitial");  // another level is another line
    for (int i = 0; i < 120; ++i) log_info("Showing Interstitial");
    log_info("Interstitial ad loaded.");
    log_info("Interstitial ad loaded.");
    log_info("Interstitial ad loaded.");
    trace("ads.direct.show #2");  // not printed without --trace, and it ends no run
    log_info("Interstitial ad loaded.");
    log_info("Showing Video Ads");
    for (int i = 0; i < 3; ++i) log_info("Interstitial ad did close.");  // three: all three printed
    log_info("Showing Video Ads");
    const std::string out = testing::internal::GetCapturedStdout();
    set_log_observer({});
    EXPECT_EQ(out,
              "Showing Interstitial\n"
              "warning: Showing Interstitial\n"
              "Showing Interstitial\n"
              "Showing Interstitial\n"
              "(\"Showing Interstitial\" came 118 more times)\n"
              "Interstitial ad loaded.\n"
              "Interstitial ad loaded.\n"
              "(\"Interstitial ad loaded.\" came 2 more times)\n"
              "Showing Video Ads\n"
              "Interstitial ad did close.\n"
              "Interstitial ad did close.\n"
              "Interstitial ad did close.\n"
              "Showing Video Ads\n");
    EXPECT_EQ(heard.size(), 131u);
}

// A loading thread logs while the game does (a navigation mesh baked behind the loading bar): every line
// reaches the console and the observer whole, none lost or torn.
TEST(LogConsole, LinesFromTwoThreadsAtOnceAllArriveWhole) {
    std::vector<std::string> heard;
    set_log_observer([&](LogLevel, std::string_view m) { heard.emplace_back(m); });
    testing::internal::CaptureStdout();
    constexpr int kLines = 3000;
    auto say = [](const char* who) {
        for (int i = 0; i < kLines; ++i) log_info("{} line {} of a run long enough to need the heap", who, i);
    };
    std::thread loading(say, "loading");
    say("game");
    loading.join();
    const std::string out = testing::internal::GetCapturedStdout();
    set_log_observer({});
    ASSERT_EQ(heard.size(), size_t(2 * kLines));
    int game = 0, loading_lines = 0;
    for (const std::string& h : heard) {
        EXPECT_NE(h.find(" of a run long enough to need the heap"), std::string::npos) << h;
        game += h.rfind("game line ", 0) == 0;
        loading_lines += h.rfind("loading line ", 0) == 0;
    }
    EXPECT_EQ(game, kLines);
    EXPECT_EQ(loading_lines, kLines);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * kLines);
}

}  // namespace
}  // namespace rv
