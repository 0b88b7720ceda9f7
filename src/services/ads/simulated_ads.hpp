#pragma once
// The desktop stand-in for both ad networks: it never opens a connection. Every call the game makes is a
// trace line. Two ways to run, chosen by the settings:
// - scripted (no load latency, the headless default): nothing happens by itself. A load completes, an
//   event is raised and a shown ad closes only when the automation harness says so (AdsTestControl);
//   those events reach the game at once, from the harness's call, on the main thread.
// - self-running (a load latency in frames or seconds): loads fill (at the fill rate) or fail after the
//   latency, shows raise their opened / impression events, and the house ad closes when the player
//   closes it. These events are queued and delivered by AdsSimulationPump's per-frame update.
// The direct network's ad numbering (#1, #2, ...) runs for the whole process; reset() keeps it.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/services.hpp"
#include "services/ads/ads_test_control.hpp"
#include "services/ads/direct_ads.hpp"
#include "services/ads/mediation_sdk.hpp"

namespace rv {
class Engine;
}

namespace rv::ads {

struct AdsSimulationSettings {
    double fill_rate = 1.0;           // chance that a load fills, 0..1
    int load_latency_frames = 0;      // > 0: a load completes by itself this many frames later
    double load_latency_seconds = 0;  // > 0: ... this much real time later (both: whichever is later)
    uint32_t seed = 1;                // fill draws repeat from run to run
    bool self_running() const { return load_latency_frames > 0 || load_latency_seconds > 0; }
    // The house ad covers the game as a phone's ad activity does: the game gets its pause step and
    // stands still until the ad is closed. So it is wherever the simulation runs by itself (the
    // player's game); scripted runs close their ads by hand and keep playing under them.
    bool covers_game() const { return self_running(); }
};

// The full-screen ad the simulation puts up when an ad is shown. A window draws it with a close button
// that calls SimulatedAds::close_house_ad(); headless runs close it through the harness.
enum class HouseAdKind { None, MediationInterstitial, MediationVideo, Direct };

struct HouseAd {
    HouseAdKind kind = HouseAdKind::None;
    int ad_number = 0;      // Direct: the ad object's #N
    std::string placement;  // the mediation placement, or the direct placement id
    bool showing() const { return kind != HouseAdKind::None; }
};

class SimulatedAds;

class SimulatedMediation : public MediationSdk {
  public:
    explicit SimulatedMediation(SimulatedAds& hub) : hub_(hub) {}
    void init(const std::string& app_key, const std::vector<std::string>& ad_units) override;
    void set_network_tracking(bool on) override;
    void validate_integration() override;
    void set_user_gender(const std::string& gender) override;
    void set_user_age(int age) override;
    void load_interstitial() override;
    bool is_interstitial_ready() override;
    void show_interstitial(const std::string& placement) override;
    void show_rewarded_video(const std::string& placement) override;
    void on_application_pause(bool paused) override;

    bool interstitial_ready = false;  // what the ready query answers
    bool video_available = false;     // whether a rewarded video can be shown
    bool initialised = false;

  private:
    SimulatedAds& hub_;
};

class SimulatedDirectAd : public DirectInterstitialAd,
                          public std::enable_shared_from_this<SimulatedDirectAd> {
  public:
    SimulatedDirectAd(SimulatedAds& hub, int number, std::string placement)
        : hub_(hub), number_(number), placement_(std::move(placement)) {}
    int number() const override { return number_; }
    const std::string& placement() const override { return placement_; }
    void register_with(const SceneObject& receiver) override;
    void set_callbacks(DirectAdCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void load() override;
    bool show() override;
    void dispose() override;

    // Runs one callback now: "loaded", "failed", "impression", "clicked", "closed", "destroyed".
    void deliver(const std::string& callback, const std::string& text);

    bool loaded = false;  // reported loaded and not shown since
    bool disposed = false;
    int load_requests = 0;
    std::string receiver;

  private:
    SimulatedAds& hub_;
    int number_;
    std::string placement_;
    DirectAdCallbacks callbacks_;
};

class SimulatedDirectNetwork : public DirectAdNetwork {
  public:
    explicit SimulatedDirectNetwork(SimulatedAds& hub) : hub_(hub) {}
    DirectAdHandle create_interstitial(const std::string& placement_id) override;
    // n = 0: the newest. Null when there is no such ad object.
    std::shared_ptr<SimulatedDirectAd> find(int n) const;
    const std::vector<std::shared_ptr<SimulatedDirectAd>>& ads() const { return ads_; }
    void forget_all() { ads_.clear(); }

  private:
    SimulatedAds& hub_;
    std::vector<std::shared_ptr<SimulatedDirectAd>> ads_;  // every object whose callbacks may still come
};

class SimulatedAds : public AdsTestControl {
  public:
    SimulatedAds();
    SimulatedMediation& mediation() { return mediation_; }
    SimulatedDirectNetwork& direct() { return direct_; }
    const AdsSimulationSettings& settings() const { return settings_; }

    // Forgets every ad, event subscription, pending delivery and state, keeping the ad numbering.
    void reset(const AdsSimulationSettings& settings);

    const HouseAd& house_ad() const { return house_ad_; }
    // The player closes the house ad: the network's closing events / callbacks follow at once.
    void close_house_ad();

    // Off (the player's "ads" option): both networks answer every request as a network with nothing
    // to show does: loads fail for want of fill, the ready query says no and a show shows nothing.
    void set_serving(bool on) { serving_ = on; }
    bool serving() const { return serving_; }

    // Self-running mode: delivers every queued event that is due (AdsSimulationPump calls it each frame).
    void pump();
    size_t pending_deliveries() const { return pending_.size(); }

    // AdsTestControl: the harness's "ads ..." commands.
    void mediation_video_available(bool available) override;
    void mediation_interstitial_ready(bool ready) override;
    bool mediation_raise(const std::string& handler_name) override;
    std::string direct_callback(const std::string& callback, int n, const std::string& text) override;

    // ---- used by the simulated networks ----
    int next_ad_number() { return ++ad_counter_; }
    int last_ad_number() const { return ad_counter_; }  // 0 before the first ad of the process
    void show_house_ad(HouseAd ad) { set_house_ad(std::move(ad)); }
    void clear_house_ad_if(HouseAdKind kind, int ad_number = 0);
    // Queues fn for after the load latency (or for the next pump with `now`).
    void schedule(std::function<void()> fn, bool now = false);
    bool draw_fill();

  private:
    friend void install_simulated_ads(Engine&, SimulatedAds&, const AdsSimulationSettings&);
    void set_house_ad(HouseAd ad);
    struct Pending {
        uint64_t due_frame = 0;
        double due_realtime = 0;
        std::function<void()> fn;
    };
    AdsSimulationSettings settings_;
    SimulatedMediation mediation_;
    SimulatedDirectNetwork direct_;
    HouseAd house_ad_;
    Engine* engine_ = nullptr;  // the run whose game the house ad covers
    Subscription pump_under_cover_;
    bool serving_ = true;
    std::vector<Pending> pending_;
    std::mt19937 rng_;
    // Survives reset() and a harness restart's new simulation: the numbering runs for the whole process.
    static inline int ad_counter_ = 0;
};

// Delivers the simulation's queued events once per frame; placed on a surviving object by
// install_simulated_ads when the simulation runs by itself.
class AdsSimulationPump : public Component {
  public:
    void on_update() override;
};

// Resets the simulation for a new run of the game and makes it the run's ad services: the SDKs the game
// sees, the house ad a window draws and the ads_control of the harness's "ads ..." commands. Adds the
// pump when it runs by itself. The simulation must outlive the engine (the Runtime keeps it).
void install_simulated_ads(Engine& engine, SimulatedAds& sim, const AdsSimulationSettings& settings);

}  // namespace rv::ads
