// The simulated ad networks: event registrations, the harness's control, and the self-running mode
// (latency, fill, the house ad a player closes).
#include <fmt/format.h>

#include "services/ads/ad_event.hpp"
#include "engine/atomic_file.hpp"
#include "services_fixture.hpp"

using namespace rvtest;
using Lines = std::vector<std::string>;
using rv::ads::HouseAdKind;

// Registrations form a list and not a set: the key `a` is in it twice and runs twice, in the order
// of subscribing. Each unsubscribe takes out one entry and returns whether there was one, so the
// count for `a` goes 2, 1, 0 and the third call returns false, while `b`, with the same owner but
// another number, stays.
TEST(AdEventTest, RegistrationsAddUpAndUnsubscribeRemovesOneAtATime) {
    rv::ads::AdEvent<int> ev;
    std::vector<std::string> calls;
    int owner = 0;
    rv::ads::SubscriptionKey a{&owner, 1}, b{&owner, 2};
    ev.subscribe(a, [&](int v) { calls.push_back(fmt::format("a{}", v)); });
    ev.subscribe(b, [&](int v) { calls.push_back(fmt::format("b{}", v)); });
    ev.subscribe(a, [&](int v) { calls.push_back(fmt::format("a{}", v)); });
    ev.raise(1);
    EXPECT_EQ(calls, (Lines{"a1", "b1", "a1"}));
    EXPECT_TRUE(ev.unsubscribe(a));
    EXPECT_EQ(ev.registrations(a), 1u);
    EXPECT_TRUE(ev.unsubscribe(a));
    EXPECT_FALSE(ev.unsubscribe(a));
    calls.clear();
    ev.raise(2);
    EXPECT_EQ(calls, (Lines{"b2"}));
}

// The first handler changes the list while it runs. The second registration still has its turn,
// which makes 2; it would be 1 if the removal took it out of the running raise, and 3 if the newly
// added handler joined in.
TEST(AdEventTest, ARaiseRunsTheRegistrationsPresentWhenItBegan) {
    rv::ads::AdEvent<> ev;
    int owner = 0, runs = 0;
    rv::ads::SubscriptionKey k{&owner, 1};
    ev.subscribe(k, [&] {
        ++runs;
        ev.unsubscribe(k);
        ev.subscribe(k, [&] { ++runs; });
    });
    ev.subscribe(k, [&] { ++runs; });
    ev.raise();
    EXPECT_EQ(runs, 2);
}

// direct_callback() answers with an empty text on success and with the problem otherwise. The
// wording is compared in full, so a new callback name has to go into the message here as well.
TEST_F(GameTest, HarnessCallbacksNameTheirProblems) {
    start_in_menu();
    EXPECT_EQ(ads().direct_callback("loaded", 0, ""), "the game has created no direct ad object yet");
    call("validateAdsInt");
    int n = ads().last_ad_number();
    EXPECT_EQ(
        ads().direct_callback("opened", 0, ""),
        "unknown direct ad callback \"opened\" (loaded, failed, impression, clicked, closed, destroyed)");
    EXPECT_EQ(ads().direct_callback("loaded", n + 5, ""),
              fmt::format("there is no direct ad object #{}", n + 5));
    EXPECT_EQ(ads().direct_callback("loaded", n, ""), "");
}

TEST_F(GameTest, ScriptedDirectAdShowsOnlyAfterItReportedLoaded) {
    start_in_menu();
    call("validateAdsInt");
    auto ad = ads().direct().find(0);
    EXPECT_FALSE(ad->show());
    EXPECT_FALSE(ads().house_ad().showing());
    ads().direct_callback("loaded", 0, "");
    EXPECT_TRUE(ad->show());
    EXPECT_EQ(ads().house_ad().ad_number, ad->number());
    EXPECT_FALSE(engine().covered()) << "a script closes its ads by hand and plays on under them";
    // Shown once: a second show has nothing to put up.
    EXPECT_FALSE(ad->show());
    // Disposal is final: a loaded report that comes in afterwards does not make the ad showable
    // again.
    ad->dispose();
    ads().direct_callback("loaded", 0, "");
    EXPECT_FALSE(ad->show());
}

// Without a simulation setting the networks wait for a script, so 200 frames neither queue a
// delivery nor put up an ad.
TEST_F(GameTest, ScriptedMediationRunsNothingByItself) {
    start_in_menu();
    call("ShowInterstitial");
    call("ShowVideoAd");
    frames(200);
    EXPECT_EQ(ads().pending_deliveries(), 0u);
    EXPECT_FALSE(ads().house_ad().showing());
    for (auto& l : cap.take_logs()) EXPECT_EQ(l, "Showing Interstitial");
    EXPECT_EQ(engine().find("/(ads simulation)"), nullptr);
}

class SelfRunningAdsTest : public GameTest {
  protected:
    // The text is pasted in as a JSON value, so it must be a complete object. The file has to be
    // there before start_in_menu(), which builds and boots the runtime that reads it. The return
    // type stays void, as ASSERT_EQ requires.
    void start_with(const std::string& simulation) {
        ASSERT_EQ(
            rv::write_file_atomic(data.path() / "config.json", R"({"ads_simulation": )" + simulation + "}"),
            "");
        start_in_menu();
    }
};

TEST_F(SelfRunningAdsTest, LoadsFillAfterTheLatencyAndArriveAsEvents) {
    start_with(R"({"load_latency_frames": 3})");
    ASSERT_NE(engine().find("/(ads simulation)"), nullptr);
    call("validateAdsInt");
    // Two frames are fewer than the latency of 3, so nothing may have arrived; two more make 4,
    // one past it.
    frames(2);
    EXPECT_TRUE(cap.take_logs().empty());
    frames(2);
    // Both handler registrations hear the mediation's ready event; the direct ad reports loaded.
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial  Ads are ready to use",
                                      "Interstitial  Ads are ready to use", "Interstitial ad loaded."}));
    // The init at start-up made a rewarded video available.
    EXPECT_EQ(field("videoAvailable"), "true");
    EXPECT_EQ(field("isLoaded"), "true");
}

TEST_F(SelfRunningAdsTest, PlayerClosingTheDirectHouseAdClosesAndDisposesIt) {
    start_with(R"({"load_latency_frames": 1})");
    call("validateAdsInt");
    frames(2);
    int n = ads().last_ad_number();
    cap.take_logs();
    call("ShowInterstitial");
    ASSERT_EQ(ads().house_ad().kind, HouseAdKind::Direct);
    frames(1);
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial ad logged impression."}));
    cap.take_traces();
    // No frame runs after this, so the closed event and the disposal must both happen inside the
    // call.
    ads().close_house_ad();
    EXPECT_FALSE(ads().house_ad().showing());
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial ad did close."}));
    EXPECT_EQ(cap.take_traces(), (Lines{fmt::format("ads.direct.dispose #{}", n)}));
}

TEST_F(SelfRunningAdsTest, PlayerClosingTheMediationInterstitialRequestsTheNextAds) {
    start_with(R"({"load_latency_frames": 1})");
    call("validateAdsInt");
    frames(2);
    // Use the mediation path: the direct ad has been shown already.
    call("ShowInterstitial");
    ads().close_house_ad();
    cap.take_traces();
    // Set by hand, so that the second show does not depend on the mediation's own load having been
    // filled.
    ads().mediation().interstitial_ready = true;
    call("ShowInterstitial");
    ASSERT_EQ(ads().house_ad().kind, HouseAdKind::MediationInterstitial);
    // A shown interstitial is used up.
    EXPECT_FALSE(ads().mediation().interstitial_ready);
    // Drops the traces of the show; the two load requests counted below then come from the close
    // alone.
    cap.take_traces();
    ads().close_house_ad();
    Lines t = cap.take_traces();
    EXPECT_EQ(std::count(t.begin(), t.end(), "ads.mediation.load_interstitial"), 2);
}

// A fill rate of 0 turns the answer to a load into a failure. The direct ad alone logs it; the
// mediation's part shows in flags that stay false.
TEST_F(SelfRunningAdsTest, NoFillFailsTheLoadsInstead) {
    start_with(R"({"load_latency_frames": 2, "fill_rate": 0})");
    call("validateAdsInt");
    frames(3);
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial ad failed to load with error: No ads to show"}));
    EXPECT_EQ(field("videoAvailable"), "false");
    EXPECT_FALSE(ads().mediation().interstitial_ready);
    call("ShowVideoAd");  // nothing to show: it revalidates instead
    EXPECT_FALSE(ads().house_ad().showing());
}

TEST_F(SelfRunningAdsTest, LatencyInSecondsCountsRealTime) {
    start_with(R"({"load_latency_seconds": 0.5})");
    call("validateAdsInt");
    frames(20);  // a third of a second at 60 frames a second
    EXPECT_TRUE(cap.take_logs().empty());
    // 20 + 12 = 32 frames are about 0.53 s, just past the half second, which is 30 frames.
    frames(12);
    Lines logs = cap.take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Interstitial ad loaded."), logs.end());
}

TEST_F(SelfRunningAdsTest, TheHouseAdCoversTheGameUntilThePlayerClosesIt) {
    start_with(R"({"load_latency_frames": 1})");
    call("validateAdsInt");
    frames(2);
    call("ShowInterstitial");
    ASSERT_TRUE(ads().house_ad().showing());
    EXPECT_TRUE(engine().covered());
    cap.take_traces();
    // Three frames give one pause line: it is sent on the change and not in each frame.
    frames(3);
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.pause true"}));
    ads().close_house_ad();
    // The cover goes at once, but the resume line comes from the next frame, which is why one is
    // run after the traces are cleared.
    EXPECT_FALSE(engine().covered());
    cap.take_traces();
    frames(1);
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.pause false"}));
}

TEST_F(SelfRunningAdsTest, SwitchedOffTheNetworksAnswerAsOnesWithNothingToShow) {
    start_with(R"({"load_latency_frames": 1})");
    call("validateAdsInt");
    frames(2);  // both networks have filled
    ASSERT_EQ(field("isLoaded"), "true");
    // Makes sure of a video on offer, so that ShowVideoAd below shows nothing because of the
    // switch and not for want of one.
    ads().mediation().video_available = true;
    ads().set_serving(false);
    cap.take_logs();
    call("ShowInterstitial");  // the direct ad that had loaded: its show shows nothing
    EXPECT_FALSE(ads().house_ad().showing());
    call("ShowInterstitial");  // then the mediation's, ready before the switch
    call("ShowVideoAd");
    EXPECT_FALSE(ads().house_ad().showing());
    EXPECT_FALSE(engine().covered());
    Lines t = cap.take_traces();
    EXPECT_NE(std::find(t.begin(), t.end(), "ads.mediation.ready? false"), t.end());
    frames(3);
    // What the game asked for since fails for want of fill.
    Lines logs = cap.take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Interstitial ad failed to load with error: No ads to show"),
              logs.end());
    EXPECT_EQ(std::find(logs.begin(), logs.end(), "Interstitial ad loaded."), logs.end());

    // The loads asked for in the meantime have failed, so the ad is given a call, two frames to
    // cover the latency of 1, and a second call before it is expected to show.
    ads().set_serving(true);
    call("ShowInterstitial");
    frames(2);
    call("ShowInterstitial");
    EXPECT_TRUE(ads().house_ad().showing()) << "switched on again, the next load fills";
}
