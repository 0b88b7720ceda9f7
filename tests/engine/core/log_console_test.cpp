// The console groups a line said over and over, while observers still hear every line.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace rv
