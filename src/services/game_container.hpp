#pragma once
// GameContainer: the one component that lives for the whole run. It sits in the boot scene, survives
// every scene load, hands the saved profile to the ad-mediation SDK, and is the game's single door to
// switching between menu and gameplay and to advertising. Callers fetch it through Instance() for each
// call and keep no reference. Its 14 mediation handlers are subscribed once when enabled and once more
// at start-up, so each mediation event runs its handler twice from then on.
#include <cstdint>
#include <string>

#include "services/ads/direct_ads.hpp"
#include "services/ads/mediation_sdk.hpp"
#include "engine/reflect.hpp"
#include "services/scenes.hpp"
#include "services/singleton.hpp"

namespace rv {

class GameContainer : public Singleton<GameContainer> {
  public:
    GameContainer();

    void LoadGamePlay();
    void LoadMenu();
    void InitiateAds();
    void validateAdsInt();
    void ShowInterstitial();
    void ShowVideoAd();
    void LoadInterstitial();

    void on_create() override;
    void on_enable() override;
    void on_start() override;
    void on_disable() override;
    void on_destroy() override;
    void on_app_pause(bool paused) override;

    static void reflect(TypeBuilder<GameContainer>& t);

  private:
    const std::string& YOUR_APP_KEY() const { return mediationKey; }
    void LoadDirectInterstitial();
    void ShowDirectInterstitial();
    void subscribe_handlers();
    void unsubscribe_handlers();

    void RewardedVideoAdOpenedEvent() {}
    void RewardedVideoAdClosedEvent() {}
    void RewardedVideoAvailabilityChangedEvent(bool available);
    void RewardedVideoAdStartedEvent() {}
    void RewardedVideoAdEndedEvent() {}
    void RewardedVideoAdRewardedEvent(const ads::AdPlacement&) {}  // the game grants no reward
    void RewardedVideoAdShowFailedEvent(const ads::AdError&) {}
    void InterstitialAdReadyEvent();
    void InterstitialAdLoadFailedEvent(const ads::AdError&) {}
    void InterstitialAdShowSucceededEvent() {}
    void InterstitialAdShowFailedEvent(const ads::AdError&) {}
    void InterstitialAdClickedEvent() {}
    void InterstitialAdOpenedEvent() {}
    void InterstitialAdClosedEvent();

    // Fields in declaration order.
    std::string MainScene = scenes::kMainScene;
    std::string MenuScene = scenes::kMainMenu;
    bool videoAvailable = false;  // the mediation SDK's last rewarded-video availability

  public:
    int32_t age = 0;     // the player's age for the mediation SDK; 0: none given
    std::string gender;  // "Male" or "Female"; empty: none given

  private:
    std::string mediationKey;            // the mediation app key, from the game's configuration
    ads::DirectAdHandle interstitialAd;  // the second network's current ad object, or none
    bool isLoaded = false;               // a did-load arrived since the last show request
    bool didClose = false;               // a did-close arrived since the last did-load
};

}  // namespace rv
