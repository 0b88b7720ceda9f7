// The game container: start-up, the profile it hands on, the interstitial and video paths, the second
// network's callbacks and the double subscription of its mediation handlers.
#include <fmt/format.h>

#include "engine/prefs.hpp"
#include "engine/scene.hpp"
#include "services_fixture.hpp"

using namespace rvtest;
using Lines = std::vector<std::string>;

namespace {
// Drives the container through call(), then compares its fields, its console lines and the exact
// order of its ad calls. After start-up its 14 mediation handlers are registered twice, so one
// mediation event does its work twice, while a direct ad's callback is handled once; many expected
// lists follow from this. Ad numbers keep counting across runs, so tests read the last number
// before acting and name new ads relative to it. Reading logs or traces empties them, which makes
// the order of those reads part of each test.
const char* kPlacement = "111111111111111_222222222222222";  // the fixture config's
}

TEST_F(GameTest, BootRunsStartUpAndReplacesTheBootSceneWithTheMenu) {
    start();
    // Created and enabled at boot: the object survives loads and the first tracking call is made.
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.tracking true"}));
    // Enabling at boot registers one set of 14. The first frame adds a second set along with the
    // init and another tracking call, giving the 28 checked below.
    EXPECT_EQ(ads().mediation().events().total_registrations(), 14u);
    frames(1);
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.init 0badc0de rewardedvideo,interstitial,banner",
                                        "ads.mediation.tracking true", "scene.load MainMenu"}));
    EXPECT_EQ(engine().active_scene()->name(), "MainMenu");
    // Kept so that its address can be compared after the scene switch: the same object must
    // survive, not a fresh copy.
    rv::GameContainer& c = container();
    EXPECT_EQ(c.object().name(), "GameContainer");
    EXPECT_TRUE(c.object().survives_scene_loads());
    EXPECT_EQ(ads().mediation().events().total_registrations(), 28u);
    EXPECT_EQ(ads().mediation().events().interstitial_closed.registrations(), 2u);
    EXPECT_EQ(cap.take_logs(), Lines{});
    // A scene switch leaves it alone.
    call("LoadGamePlay");
    frames(1);
    EXPECT_EQ(engine().active_scene()->name(), "MainScene");
    EXPECT_EQ(&container(), &c);
    EXPECT_EQ(cap.take_traces(), (Lines{"scene.load MainScene"}));
    call("LoadMenu");
    frames(1);
    EXPECT_EQ(engine().active_scene()->name(), "MainMenu");
    EXPECT_EQ(cap.take_traces(), (Lines{"scene.load MainMenu"}));
}

TEST_F(GameTest, ShippedBootSceneBootsIntoTheMenuWithTheShippedAppKey) {
    start(true, ROADVANE_SOURCE_ASSETS);
    frames(1);
    EXPECT_EQ(engine().active_scene()->name(), "MainMenu");
    Lines t = cap.take_traces();
    // Guards the iterator range below. Only the first four traces are compared, so the shipped
    // scenes may add others after them.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(
        Lines(t.begin(), t.begin() + 4),
        (Lines{"ads.mediation.tracking true", "ads.mediation.init 3fa9c2e1 rewardedvideo,interstitial,banner",
               "ads.mediation.tracking true", "scene.load MainMenu"}));
    EXPECT_EQ(field("mediationKey"), "3fa9c2e1");
}

// One saved profile and the calls it should cause. has_age separates a missing key from a stored
// 0, and a null gender means the key is not written.
struct ProfileCase {
    const char* name;
    bool has_age;
    int age;
    const char* gender;  // nullptr: no key
    Lines profile_calls;
};

class ProfileTest : public GameTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, StartUpCopiesTheSavedProfileAndLoadInterstitialPassesIt) {
    const ProfileCase& p = GetParam();
    // Passing false leaves the runtime built but not booted, so the preferences can be written
    // before start-up copies them into the container.
    start(false);
    if (p.has_age) runtime->prefs().set_int("Age", p.age);
    if (p.gender) runtime->prefs().set_string("Gender", p.gender);
    ASSERT_TRUE(runtime->boot());
    frames(1);
    // A missing age reads as 0 and a missing gender as an empty text; the container does not
    // record that the key was absent.
    EXPECT_EQ(field("age"), std::to_string(p.has_age ? p.age : 0));
    EXPECT_EQ(field("gender"), p.gender ? p.gender : "");
    cap.take_traces();
    // Read before the call, so that ad(base, 1) names the first ad created after it: with a base
    // of 4 that is #5.
    int base = ads().last_ad_number();
    call("validateAdsInt");
    Lines want{"ads.mediation.validate"};
    // The profile goes between the validation and the load, gender before age, so that the request
    // already carries it.
    want.insert(want.end(), p.profile_calls.begin(), p.profile_calls.end());
    Lines rest{"ads.mediation.load_interstitial",
               fmt::format("ads.direct.create {} {}", ad(base, 1), kPlacement),
               fmt::format("ads.direct.register {} GameContainer", ad(base, 1)),
               fmt::format("ads.direct.load {}", ad(base, 1))};
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(cap.take_traces(), want);
    EXPECT_EQ(field("interstitialAd"), ad(base, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTest,
    ::testing::Values(
        ProfileCase{"NeverEntered", false, 0, nullptr, {}},
        ProfileCase{"AgeOnly", true, 30, nullptr, {"ads.mediation.age 30"}},
        ProfileCase{"GenderOnly", false, 0, "Male", {"ads.mediation.gender Male"}},
        ProfileCase{"Both", true, 13, "Female", {"ads.mediation.gender Female", "ads.mediation.age 13"}},
        // A stored 0 is "no age": nothing is passed.
        ProfileCase{"AgeZero", true, 0, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, ProfileEnteredAfterStartUpReachesTheNextInterstitialRequest) {
    start_in_menu();
    // Writes the container's fields and not the preferences: the request uses what the fields hold
    // at that moment, not what start-up read.
    container().age = 21;
    container().gender = "Male";
    call("LoadInterstitial");
    Lines t = cap.take_traces();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(Lines(t.begin(), t.begin() + 3), (Lines{"ads.mediation.gender Male", "ads.mediation.age 21",
                                                      "ads.mediation.load_interstitial"}));
}

TEST_F(GameTest, OneInterstitialClosedEventRequestsTwiceAndLoadsEachNewObjectTwice) {
    start_in_menu();
    int base = ads().last_ad_number();
    ASSERT_TRUE(ads().mediation_raise("InterstitialAdClosedEvent"));
    Lines want;
    // One pass for each registration of the closed handler. Each requests a mediation interstitial
    // and creates a new direct ad, whose load then appears twice, where a request through
    // validateAdsInt loads once. One event therefore creates 2 ads and makes 4 direct loads.
    for (int k = 1; k <= 2; ++k) {
        want.push_back("ads.mediation.load_interstitial");
        want.push_back(fmt::format("ads.direct.create {} {}", ad(base, k), kPlacement));
        want.push_back(fmt::format("ads.direct.register {} GameContainer", ad(base, k)));
        want.push_back(fmt::format("ads.direct.load {}", ad(base, k)));
        want.push_back(fmt::format("ads.direct.load {}", ad(base, k)));
    }
    EXPECT_EQ(cap.take_traces(), want);
    // The second pass replaced the ad of the first, so the field holds the later number.
    EXPECT_EQ(field("interstitialAd"), ad(base, 2));
}

TEST_F(GameTest, InterstitialReadyEventLogsOncePerRegistration) {
    start_in_menu();
    ASSERT_TRUE(ads().mediation_raise("InterstitialAdReadyEvent"));
    EXPECT_EQ(cap.take_logs(),
              (Lines{"Interstitial  Ads are ready to use", "Interstitial  Ads are ready to use"}));
    // Events the container ignores change nothing and say nothing.
    for (const char* e :
         {"RewardedVideoAdOpenedEvent", "RewardedVideoAdClosedEvent", "RewardedVideoAdStartedEvent",
          "RewardedVideoAdEndedEvent", "RewardedVideoAdRewardedEvent", "RewardedVideoAdShowFailedEvent",
          "InterstitialAdLoadFailedEvent", "InterstitialAdShowSucceededEvent",
          "InterstitialAdShowFailedEvent", "InterstitialAdClickedEvent", "InterstitialAdOpenedEvent"})
        EXPECT_TRUE(ads().mediation_raise(e)) << e;
    EXPECT_TRUE(cap.take_logs().empty());
    EXPECT_TRUE(cap.take_traces().empty());
    // The return value tells whether the event name is known. The ignored events above still
    // return true; only an unknown name gives false.
    EXPECT_FALSE(ads().mediation_raise("NoSuchEvent"));
}

TEST_F(GameTest, ShowInterstitialWithALoadedDirectAdShowsOnlyThatAd) {
    start_in_menu();
    call("validateAdsInt");
    int n = ads().last_ad_number();
    EXPECT_EQ(ads().direct_callback("loaded", 0, ""), "");
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial ad loaded."}));
    EXPECT_EQ(field("isLoaded"), "true");
    cap.take_traces();
    call("ShowInterstitial");
    // With a direct ad loaded, the show is the only call: no new ad is created and the mediation
    // is not even asked whether it is ready.
    EXPECT_EQ(cap.take_traces(), (Lines{fmt::format("ads.direct.show #{}", n)}));
    // Showing uses the ad up, so the next ShowInterstitial takes the path that requests a new one.
    EXPECT_EQ(field("isLoaded"), "false");
    EXPECT_TRUE(cap.take_logs().empty());
    EXPECT_EQ(ads().house_ad().kind, rv::ads::HouseAdKind::Direct);
    EXPECT_EQ(ads().house_ad().ad_number, n);
}

struct ShowCase {
    const char* name;
    bool mediation_ready;
};

class ShowInterstitialTest : public GameTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowInterstitialTest, NothingLoadedRequestsANewDirectAdAndAsksTheMediationSdk) {
    start_in_menu();
    ads().mediation_interstitial_ready(GetParam().mediation_ready);
    int base = ads().last_ad_number();
    call("ShowInterstitial");
    // These three calls come first in both cases: with no direct ad loaded, a new one is requested
    // before the mediation is asked.
    Lines want{fmt::format("ads.direct.create {} {}", ad(base, 1), kPlacement),
               fmt::format("ads.direct.register {} GameContainer", ad(base, 1)),
               fmt::format("ads.direct.load {}", ad(base, 1))};
    if (GetParam().mediation_ready) {
        want.push_back("ads.mediation.ready? true");
    } else {
        // A "not ready" answer starts a full interstitial request, which creates a second direct
        // ad. This one call therefore uses two numbers, base + 1 and base + 2.
        want.push_back("ads.mediation.ready? false");
        want.push_back("ads.mediation.load_interstitial");
        want.push_back(fmt::format("ads.direct.create {} {}", ad(base, 2), kPlacement));
        want.push_back(fmt::format("ads.direct.register {} GameContainer", ad(base, 2)));
        want.push_back(fmt::format("ads.direct.load {}", ad(base, 2)));
    }
    // The show call is made whatever the answer was; only a ready mediation actually puts an ad
    // up, as the house-ad check below shows.
    want.push_back("ads.mediation.show_interstitial DefaultInterstitial");
    EXPECT_EQ(cap.take_traces(), want);
    EXPECT_EQ(cap.take_logs(), (Lines{"Showing Interstitial"}));
    EXPECT_EQ(ads().house_ad().showing(), GetParam().mediation_ready);
    if (GetParam().mediation_ready) {
        // Closing it (the harness's raise) runs the closed handler twice: two requests.
        ASSERT_TRUE(ads().mediation_raise("InterstitialAdClosedEvent"));
        EXPECT_FALSE(ads().house_ad().showing());
        Lines t = cap.take_traces();
        EXPECT_EQ(std::count(t.begin(), t.end(), "ads.mediation.load_interstitial"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Mediation, ShowInterstitialTest,
                         ::testing::Values(ShowCase{"NotReady", false}, ShowCase{"Ready", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A callback, the text sent with it and the console lines it should write. Of the cases below only
// "failed" carries a text, which ends up in its line.
struct CallbackCase {
    const char* callback;
    const char* text;
    Lines logs;
};

class DirectCallbackTest : public GameTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(DirectCallbackTest, EachCallbackWritesItsConsoleLine) {
    start_in_menu();
    call("validateAdsInt");
    cap.take_traces();
    EXPECT_EQ(ads().direct_callback(GetParam().callback, 0, GetParam().text), "");
    EXPECT_EQ(cap.take_logs(), GetParam().logs);
}

// The "destroyed" case writes two lines because no close came before it; after a normal close the
// same callback is silent. The callback names also serve as test names, so they must stay plain
// words.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, DirectCallbackTest,
    ::testing::Values(
        CallbackCase{"loaded", "", {"Interstitial ad loaded."}},
        CallbackCase{"failed", "No fill", {"Interstitial ad failed to load with error: No fill"}},
        CallbackCase{"impression", "", {"Interstitial ad logged impression."}},
        CallbackCase{"clicked", "", {"Interstitial ad clicked."}},
        CallbackCase{"closed", "", {"Interstitial ad did close."}},
        CallbackCase{"destroyed",
                     "",
                     {"Interstitial activity destroyed without being closed first.", "Game should resume."}}),
    [](const auto& info) { return std::string(info.param.callback); });

TEST_F(GameTest, ClosedDirectAdIsDisposedAndDisposedAgainWhenTheContainerGoes) {
    start_in_menu();
    call("validateAdsInt");
    int n = ads().last_ad_number();
    // Delivered by number here; passing 0 would reach the same ad, as it is the latest.
    ads().direct_callback("loaded", n, "");
    call("ShowInterstitial");
    cap.take_traces();
    cap.take_logs();
    EXPECT_EQ(ads().direct_callback("closed", n, ""), "");
    EXPECT_EQ(cap.take_logs(), (Lines{"Interstitial ad did close."}));
    // The container disposes the ad in its closed handler but keeps hold of the object, which is
    // why shutdown below disposes the same number again.
    EXPECT_EQ(cap.take_traces(), (Lines{fmt::format("ads.direct.dispose #{}", n)}));
    EXPECT_EQ(field("didClose"), "true");
    EXPECT_FALSE(ads().house_ad().showing());
    // After a normal close the activity-destroyed callback says nothing.
    ads().direct_callback("destroyed", n, "");
    EXPECT_TRUE(cap.take_logs().empty());
    // A later did-load clears didClose again.
    ads().direct_callback("loaded", n, "");
    EXPECT_EQ(field("didClose"), "false");
    cap.take_logs();
    // Quitting disables then destroys: both registrations go, and the same object is disposed again.
    // (The simulation belongs to the run: it is looked at before the run itself goes.)
    runtime->engine().shutdown();
    EXPECT_EQ(cap.take_traces(), (Lines{fmt::format("ads.direct.dispose #{}", n)}));
    EXPECT_EQ(ads().mediation().events().total_registrations(), 0u);
    // Destroying the run after its shutdown must not dispose the ad a third time.
    runtime.reset();
    EXPECT_TRUE(cap.take_traces().empty());
}

TEST_F(GameTest, DidCloseOfAReplacedAdDisposesTheCurrentOne) {
    start_in_menu();
    call("validateAdsInt");
    int first = ads().last_ad_number();
    // Creates a second ad while the first has neither loaded nor closed; from here on the
    // container's field refers to the second.
    call("LoadInterstitial");
    int second = ads().last_ad_number();
    cap.take_traces();
    ads().direct_callback("closed", first, "");
    // The closed handler disposes the ad the container holds at that moment, not the one that
    // reported. With ads 1 and 2, a close from 1 disposes 2.
    EXPECT_EQ(cap.take_traces(), (Lines{fmt::format("ads.direct.dispose #{}", second)}));
    // A late did-load of the replaced object still counts for the container.
    ads().direct_callback("loaded", first, "");
    EXPECT_EQ(field("isLoaded"), "true");
}

TEST_F(GameTest, HandlerRegistrationsFollowEnableAndDisable) {
    start_in_menu();
    auto& ev = ads().mediation().events();
    EXPECT_EQ(ev.total_registrations(), 28u);
    // Disabling removes one registration of each handler, not both: the total falls from 28 to 14
    // and each event keeps one. Enabling adds a set again, and with it another tracking call. The
    // remaining set goes only when the container is destroyed.
    container().set_enabled(false);
    EXPECT_EQ(ev.total_registrations(), 14u);
    EXPECT_EQ(ev.rewarded_video_availability_changed.registrations(), 1u);
    EXPECT_TRUE(cap.take_traces().empty());
    container().set_enabled(true);
    EXPECT_EQ(ev.total_registrations(), 28u);
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.tracking true"}));
    // Deactivating the object counts as disabling the component, so it has the same effect on the
    // registrations.
    container().object().set_active(false);
    EXPECT_EQ(ev.total_registrations(), 14u);
}

TEST_F(GameTest, ShowVideoAdShowsWhileAvailableElseRevalidatesAndReinitialises) {
    start_in_menu();
    int base = ads().last_ad_number();
    call("ShowVideoAd");
    // With no video available the call shows nothing: it runs the same steps as validateAdsInt,
    // then initialises the mediation again with the same key. No age or gender call appears
    // because this run has no saved profile.
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.validate", "ads.mediation.load_interstitial",
                                        fmt::format("ads.direct.create {} {}", ad(base, 1), kPlacement),
                                        fmt::format("ads.direct.register {} GameContainer", ad(base, 1)),
                                        fmt::format("ads.direct.load {}", ad(base, 1)),
                                        "ads.mediation.init 0badc0de rewardedvideo,interstitial,banner"}));
    EXPECT_TRUE(cap.take_logs().empty());
    ads().mediation_video_available(true);
    EXPECT_EQ(field("videoAvailable"), "true");
    // Showing does not clear the availability: a second call shows again.
    for (int i = 0; i < 2; ++i) {
        call("ShowVideoAd");
        EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.show_video DefaultRewardedVideo"}));
        EXPECT_EQ(cap.take_logs(), (Lines{"Showing Video Ads"}));
    }
    // The simulated video is on screen because the availability was switched on above; neither
    // show call changed that flag.
    EXPECT_EQ(ads().house_ad().kind, rv::ads::HouseAdKind::MediationVideo);
    ads().mediation_video_available(false);
    EXPECT_EQ(field("videoAvailable"), "false");
}

TEST_F(GameTest, ApplicationPauseAndResumeAreReported) {
    start_in_menu();
    engine().app_pause(true);
    engine().app_pause(false);
    // Each change is passed on once and in order, with no frame needed in between.
    EXPECT_EQ(cap.take_traces(), (Lines{"ads.mediation.pause true", "ads.mediation.pause false"}));
}

TEST_F(GameTest, AdNumberingGoesOnAcrossARestart) {
    start_in_menu();
    call("validateAdsInt");
    int before = ads().last_ad_number();
    // The first run has to be gone before the second starts; the ad counter outlives it.
    runtime.reset();
    start_in_menu();
    EXPECT_EQ(field("interstitialAd"), "none");
    // The counter carries over but the ads do not: the new run has no object to address until it
    // creates one. If the first run ended at #7, the next ad is #8.
    EXPECT_EQ(ads().direct_callback("loaded", 0, ""), "the game has created no direct ad object yet");
    call("validateAdsInt");
    EXPECT_EQ(ads().last_ad_number(), before + 1);
    EXPECT_EQ(field("interstitialAd"), "#" + std::to_string(before + 1));
}

TEST_F(GameTest, CallbackOfAnAdWhoseContainerIsGoneIsIgnored) {
    start_in_menu();
    call("validateAdsInt");
    // Holds on to the ad itself, so that it can still deliver callbacks once the container that
    // created it is gone.
    auto orphan = ads().direct().find(0);
    ASSERT_TRUE(orphan);
    rv::GameContainer& c = container();
    rv::destroy(c.object());
    // Lets the destruction go through before the late callbacks are delivered.
    frames(1);
    cap.take_logs();
    // With a live container each of these four would write at least one console line, so an empty
    // log shows that none was handled.
    for (const char* cb : {"loaded", "failed", "closed", "destroyed"}) orphan->deliver(cb, "late");
    EXPECT_TRUE(cap.take_logs().empty());
    // Its handlers went with it.
    EXPECT_EQ(ads().mediation().events().total_registrations(), 0u);
}

TEST_F(GameTest, ReflectedStateReadsByTheGameNames) {
    // field() returns every value as text: a flag reads "true" or "false", and an ad reference
    // that is not set reads "none". YOUR_APP_KEY holds the key from the configuration, here the
    // fixture's, and the two scene fields hold the names that LoadGamePlay and LoadMenu lead to.
    start_in_menu();
    EXPECT_EQ(field("MainScene"), "MainScene");
    EXPECT_EQ(field("MenuScene"), "MainMenu");
    EXPECT_EQ(field("YOUR_APP_KEY"), "0badc0de");
    EXPECT_EQ(field("applicationIsQuitting"), "false");
    EXPECT_EQ(field("interstitialAd"), "none");
}
