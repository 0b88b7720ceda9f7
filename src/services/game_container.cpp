/*
 * Decides which network serves an ad request and moves the game between its menu and gameplay
 * scenes. At start it reads the saved age and gender, initialises the mediation SDK and opens the
 * menu; from then on ad events set flags that the show calls read. Interstitials have two sources:
 * the mediation SDK, and a direct network whose current ad object is held here with isLoaded and
 * didClose. A loaded direct ad is shown alone; otherwise a new one is requested and the mediation
 * SDK is asked to show its own.
 */
#include "services/game_container.hpp"

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "services/game_config.hpp"
#include "services/progress_keys.hpp"
#include "services/scenes.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {
constexpr const char* kInterstitialPlacement = "DefaultInterstitial";
constexpr const char* kRewardedVideoPlacement = "DefaultRewardedVideo";

// A run without ad networks (a bare engine in a test) has no SDKs: the container's ad calls do nothing.
ads::MediationSdk* mediation() {
    return game_services().mediation;
}
}  // namespace

// The key is copied once, here, so the configuration has to be installed before the container is
// constructed; without one the key starts empty.
GameContainer::GameContainer()
    : mediationKey(game_services().config ? game_services().config->mediation_app_key : std::string()) {}

void GameContainer::on_create() {
    dont_destroy_on_load(object());
}

// on_disable removes the handlers, so subscribing here brings event delivery back when the
// component is enabled again.
void GameContainer::on_enable() {
    if (ads::MediationSdk* sdk = mediation()) sdk->set_network_tracking(true);
    subscribe_handlers();
}

void GameContainer::on_start() {
    // The preferences service must exist by the time the container starts. A key that was never
    // saved leaves its field at the default, which LoadInterstitial takes as not given.
    Prefs& prefs = *services().prefs;
    if (prefs.has_key(keys::kAge)) age = prefs.get_int(keys::kAge);
    if (prefs.has_key(keys::kGender)) gender = prefs.get_string(keys::kGender);
    InitiateAds();
    if (ads::MediationSdk* sdk = mediation()) sdk->set_network_tracking(true);
    subscribe_handlers();
    // Comes last, so the profile is read and the handlers are in place before the menu can ask for
    // an ad.
    scenes::change(MenuScene);
}

void GameContainer::on_disable() {
    unsubscribe_handlers();
}

void GameContainer::on_destroy() {
    // Replaces Singleton's hook on purpose: the application is not marked as quitting.
    unsubscribe_handlers();
    if (interstitialAd) interstitialAd->dispose();
}

void GameContainer::on_app_pause(bool paused) {
    if (ads::MediationSdk* sdk = mediation()) sdk->on_application_pause(paused);
}

// The handlers hold the container by handle: an event that comes after it is gone does nothing.
void GameContainer::subscribe_handlers() {
    ads::MediationSdk* sdk = mediation();
    if (!sdk) return;
    ads::MediationEvents& ev = sdk->events();
    Ref<GameContainer> self(this);
    // A subscription is identified by the container's address and a number from 1 to 14.
    // unsubscribe_handlers repeats the numbers, so a change here must be made there too: key(3)
    // has to mean the availability event in both.
    auto key = [this](int n) { return ads::SubscriptionKey{this, n}; };
    // Turns a member function into a callback. self and fn are captured by value because the
    // callback can run after this function has returned, and the handle is resolved only when the
    // event arrives.
    auto plain = [self](void (GameContainer::*fn)()) {
        return [self, fn] {
            if (GameContainer* c = self.get()) (c->*fn)();
        };
    };
    auto with_error = [self](void (GameContainer::*fn)(const ads::AdError&)) {
        return [self, fn](const ads::AdError& e) {
            if (GameContainer* c = self.get()) (c->*fn)(e);
        };
    };
    ev.rewarded_video_opened.subscribe(key(1), plain(&GameContainer::RewardedVideoAdOpenedEvent));
    ev.rewarded_video_closed.subscribe(key(2), plain(&GameContainer::RewardedVideoAdClosedEvent));
    ev.rewarded_video_availability_changed.subscribe(key(3), [self](bool available) {
        if (GameContainer* c = self.get()) c->RewardedVideoAvailabilityChangedEvent(available);
    });
    ev.rewarded_video_started.subscribe(key(4), plain(&GameContainer::RewardedVideoAdStartedEvent));
    ev.rewarded_video_ended.subscribe(key(5), plain(&GameContainer::RewardedVideoAdEndedEvent));
    ev.rewarded_video_rewarded.subscribe(key(6), [self](const ads::AdPlacement& p) {
        if (GameContainer* c = self.get()) c->RewardedVideoAdRewardedEvent(p);
    });
    ev.rewarded_video_show_failed.subscribe(key(7),
                                            with_error(&GameContainer::RewardedVideoAdShowFailedEvent));
    ev.interstitial_ready.subscribe(key(8), plain(&GameContainer::InterstitialAdReadyEvent));
    ev.interstitial_load_failed.subscribe(key(9), with_error(&GameContainer::InterstitialAdLoadFailedEvent));
    ev.interstitial_show_succeeded.subscribe(key(10),
                                             plain(&GameContainer::InterstitialAdShowSucceededEvent));
    ev.interstitial_show_failed.subscribe(key(11), with_error(&GameContainer::InterstitialAdShowFailedEvent));
    ev.interstitial_clicked.subscribe(key(12), plain(&GameContainer::InterstitialAdClickedEvent));
    ev.interstitial_opened.subscribe(key(13), plain(&GameContainer::InterstitialAdOpenedEvent));
    ev.interstitial_closed.subscribe(key(14), plain(&GameContainer::InterstitialAdClosedEvent));
}

void GameContainer::unsubscribe_handlers() {
    ads::MediationSdk* sdk = mediation();
    if (!sdk) return;
    ads::MediationEvents& ev = sdk->events();
    auto key = [this](int n) { return ads::SubscriptionKey{this, n}; };
    ev.rewarded_video_opened.unsubscribe(key(1));
    ev.rewarded_video_closed.unsubscribe(key(2));
    ev.rewarded_video_availability_changed.unsubscribe(key(3));
    ev.rewarded_video_started.unsubscribe(key(4));
    ev.rewarded_video_ended.unsubscribe(key(5));
    ev.rewarded_video_rewarded.unsubscribe(key(6));
    ev.rewarded_video_show_failed.unsubscribe(key(7));
    ev.interstitial_ready.unsubscribe(key(8));
    ev.interstitial_load_failed.unsubscribe(key(9));
    ev.interstitial_show_succeeded.unsubscribe(key(10));
    ev.interstitial_show_failed.unsubscribe(key(11));
    ev.interstitial_clicked.unsubscribe(key(12));
    ev.interstitial_opened.unsubscribe(key(13));
    ev.interstitial_closed.unsubscribe(key(14));
}

void GameContainer::RewardedVideoAvailabilityChangedEvent(bool available) {
    // ShowVideoAd reads this flag instead of asking the SDK, so it is only as current as the last
    // event received.
    videoAvailable = available;
}

void GameContainer::InterstitialAdReadyEvent() {
    log_info("Interstitial  Ads are ready to use");
}

void GameContainer::InterstitialAdClosedEvent() {
    LoadInterstitial();
    if (interstitialAd) interstitialAd->load();
}

void GameContainer::LoadGamePlay() {
    scenes::change(MainScene);
}
void GameContainer::LoadMenu() {
    scenes::change(MenuScene);
}

void GameContainer::InitiateAds() {
    if (ads::MediationSdk* sdk = mediation()) sdk->init(YOUR_APP_KEY(), {"rewardedvideo", "interstitial", "banner"});
}

// Besides checking the integration, this requests interstitials from both networks.
void GameContainer::validateAdsInt() {
    if (ads::MediationSdk* sdk = mediation()) sdk->validate_integration();
    LoadInterstitial();
}

// The profile is set before load_interstitial so that this request can use it; an empty gender or
// an age of 0 is not sent. The direct network is asked as well, even when there is no mediation
// SDK.
void GameContainer::LoadInterstitial() {
    if (ads::MediationSdk* sdk = mediation()) {
        if (!gender.empty()) sdk->set_user_gender(gender);
        if (age != 0) sdk->set_user_age(age);
        sdk->load_interstitial();
    }
    LoadDirectInterstitial();
}

// With a direct network present, each call creates a new ad object and makes it the current one.
// Whether it can be shown depends on did_load arriving, not on this function returning.
void GameContainer::LoadDirectInterstitial() {
    ads::DirectAdNetwork* network = game_services().direct_ads;
    if (!network) return;
    interstitialAd = network->create_interstitial(game_services().config ? game_services().config->direct_placement_id : "");
    interstitialAd->register_with(object());
    // Every ad object's callbacks act on the one container, so a late did-load of a replaced object
    // still sets isLoaded.
    Ref<GameContainer> self(this);
    ads::DirectAdCallbacks cb;
    cb.did_load = [self] {
        GameContainer* c = self.get();
        if (!c) return;
        log_info("Interstitial ad loaded.");
        // The two flags change together: a newly loaded ad may be shown once and has not been
        // closed yet, whatever happened to the one before it.
        c->isLoaded = true;
        c->didClose = false;
    };
    cb.did_fail = [self](const std::string& error) {
        if (!self) return;
        log_info("Interstitial ad failed to load with error: {}", error);
    };
    cb.will_log_impression = [self] {
        if (self) log_info("Interstitial ad logged impression.");
    };
    cb.did_click = [self] {
        if (self) log_info("Interstitial ad clicked.");
    };
    cb.did_close = [self] {
        GameContainer* c = self.get();
        if (!c) return;
        log_info("Interstitial ad did close.");
        c->didClose = true;
        // The object held now, which may be newer than the ad that closed; the field is not cleared.
        if (c->interstitialAd) c->interstitialAd->dispose();
    };
    cb.activity_destroyed = [self] {
        GameContainer* c = self.get();
        // didClose tells a normal end from an abrupt one. After did_load and then did_close it is
        // true and this returns silently; did_load followed directly by destruction leaves it
        // false, and both lines are logged.
        if (!c || c->didClose) return;
        log_info("Interstitial activity destroyed without being closed first.");
        log_info("Game should resume.");
    };
    // Set before load(), so a network that answers during load() finds the callbacks in place.
    interstitialAd->set_callbacks(std::move(cb));
    interstitialAd->load();
}

// Uses up the loaded state: the flag is cleared with the show request, so a second call does
// nothing until another did_load sets it.
void GameContainer::ShowDirectInterstitial() {
    if (!isLoaded) return;
    if (interstitialAd) interstitialAd->show();
    isLoaded = false;
}

void GameContainer::ShowInterstitial() {
    if (isLoaded) {
        ShowDirectInterstitial();
        return;
    }
    LoadDirectInterstitial();
    // Shows something only if did_load already arrived during the load just requested; otherwise
    // isLoaded is still false and this returns at once.
    ShowDirectInterstitial();
    ads::MediationSdk* sdk = mediation();
    if (!sdk) return;
    if (!sdk->is_interstitial_ready()) LoadInterstitial();
    log_info("Showing Interstitial");
    sdk->show_interstitial(kInterstitialPlacement);
}

void GameContainer::ShowVideoAd() {
    // Without an available video this call shows none: it requests interstitials and initialises
    // the SDK again, and a later availability event lets a following call show one.
    if (videoAvailable) {
        log_info("Showing Video Ads");
        if (ads::MediationSdk* sdk = mediation()) sdk->show_rewarded_video(kRewardedVideoPlacement);
        return;
    }
    validateAdsInt();
    InitiateAds();
}

void GameContainer::reflect(TypeBuilder<GameContainer>& t) {
    t.field("MainScene", &GameContainer::MainScene)
        .field("MenuScene", &GameContainer::MenuScene)
        .field("videoAvailable", &GameContainer::videoAvailable)
        .field("age", &GameContainer::age)
        .field("gender", &GameContainer::gender)
        .field("mediationKey", &GameContainer::mediationKey);
    // The ad object reads as its network number ("#3"), or "none".
    t.property<std::string>("interstitialAd", [](const GameContainer& c) {
        return c.interstitialAd ? "#" + std::to_string(c.interstitialAd->number()) : std::string("none");
    });
    t.field("isLoaded", &GameContainer::isLoaded).field("didClose", &GameContainer::didClose);
    t.property<std::string>("YOUR_APP_KEY", [](const GameContainer& c) { return c.YOUR_APP_KEY(); });
    t.static_field("_instance", &Singleton<GameContainer>::_instance)
        .static_field("applicationIsQuitting", &Singleton<GameContainer>::applicationIsQuitting);
    t.op("LoadGamePlay", &GameContainer::LoadGamePlay)
        .op("LoadMenu", &GameContainer::LoadMenu)
        .op("InitiateAds", &GameContainer::InitiateAds)
        .op("validateAdsInt", &GameContainer::validateAdsInt)
        .op("ShowInterstitial", &GameContainer::ShowInterstitial)
        .op("ShowVideoAd", &GameContainer::ShowVideoAd)
        .op("LoadInterstitial", &GameContainer::LoadInterstitial);
}

}  // namespace rv
