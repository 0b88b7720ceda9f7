/*
 * Plays both ad networks inside the process. The mediation, the direct network and its ad objects
 * trace each request and work through one hub, sharing its settings, random numbers, delivery
 * queue and the house ad on screen. In a self-running simulation a load draws whether it is filled
 * and queues the answer, which pump() delivers once its frame and time have come. In a scripted
 * run requests queue nothing, and the harness gives the answers through the control methods.
 * Installing resets the hub before publishing it to the game.
 */
#include "services/ads/simulated_ads.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/scene_object.hpp"
#include "engine/time.hpp"
#include "services/game_service_set.hpp"

namespace rv::ads {
namespace {

const AdError kNoFill{509, "No ads to show"};

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

const char* yes_no(bool b) {
    return b ? "true" : "false";
}

}  // namespace

// ---- mediation ----
void SimulatedMediation::init(const std::string& app_key, const std::vector<std::string>& ad_units) {
    trace("ads.mediation.init {} {}", app_key, join(ad_units));
    initialised = true;
    if (!hub_.settings().self_running()) return;
    // Drawn at the request and carried to the delivery, so the random sequence follows the order
    // of requests, whatever the latency.
    bool fill = hub_.draw_fill();
    hub_.schedule([this, fill] {
        // Set before the event, so a handler that shows a video straight away finds it available.
        video_available = fill;
        events().rewarded_video_availability_changed.raise(fill);
    });
}

void SimulatedMediation::set_network_tracking(bool on) {
    trace("ads.mediation.tracking {}", yes_no(on));
}
void SimulatedMediation::validate_integration() {
    trace("ads.mediation.validate");
}
void SimulatedMediation::set_user_gender(const std::string& gender) {
    trace("ads.mediation.gender {}", gender);
}
void SimulatedMediation::set_user_age(int age) {
    trace("ads.mediation.age {}", age);
}

void SimulatedMediation::load_interstitial() {
    trace("ads.mediation.load_interstitial");
    if (!hub_.settings().self_running()) return;
    bool fill = hub_.draw_fill();
    hub_.schedule([this, fill] {
        if (fill) {
            interstitial_ready = true;
            events().interstitial_ready.raise();
        } else {
            events().interstitial_load_failed.raise(kNoFill);
        }
    });
}

bool SimulatedMediation::is_interstitial_ready() {
    // The flag itself stays as it is while the hub is not serving, so the answer can turn true
    // again without another load.
    const bool ready = interstitial_ready && hub_.serving();
    trace("ads.mediation.ready? {}", yes_no(ready));
    return ready;
}

void SimulatedMediation::show_interstitial(const std::string& placement) {
    trace("ads.mediation.show_interstitial {}", placement);
    bool self_running = hub_.settings().self_running();
    if (!interstitial_ready || !hub_.serving()) {
        // Due at once, but still run by a pump: the game gets its failure event after this call
        // has returned, not from inside it.
        if (self_running) hub_.schedule([this] { events().interstitial_show_failed.raise(kNoFill); }, true);
        return;
    }
    hub_.show_house_ad({HouseAdKind::MediationInterstitial, 0, placement});
    // Scripted runs keep the ready answer until the harness changes it.
    if (!self_running) return;
    // One load pays for one show. Cleared here rather than in the queued delivery, so a second
    // show in the same frame already fails.
    interstitial_ready = false;
    hub_.schedule(
        [this] {
            events().interstitial_opened.raise();
            events().interstitial_show_succeeded.raise();
        },
        true);
}

void SimulatedMediation::show_rewarded_video(const std::string& placement) {
    trace("ads.mediation.show_video {}", placement);
    bool self_running = hub_.settings().self_running();
    if (!video_available || !hub_.serving()) {
        if (self_running) hub_.schedule([this] { events().rewarded_video_show_failed.raise(kNoFill); }, true);
        return;
    }
    // Unlike an interstitial, a video is not used up by showing it: video_available stays set.
    hub_.show_house_ad({HouseAdKind::MediationVideo, 0, placement});
    if (!self_running) return;
    hub_.schedule(
        [this] {
            events().rewarded_video_opened.raise();
            events().rewarded_video_started.raise();
        },
        true);
}

void SimulatedMediation::on_application_pause(bool paused) {
    trace("ads.mediation.pause {}", yes_no(paused));
}

// ---- direct network ----
DirectAdHandle SimulatedDirectNetwork::create_interstitial(const std::string& placement_id) {
    auto ad = std::make_shared<SimulatedDirectAd>(hub_, hub_.next_ad_number(), placement_id);
    trace("ads.direct.create #{} {}", ad->number(), placement_id);
    // This handle keeps the ad reachable by number for the harness and for closing, even after the
    // game has dropped its own.
    ads_.push_back(ad);
    return ad;
}

// Zero or less means the newest, which is last because ads are appended as they are created. With
// #4 and #5 present, 0 gives #5, 4 gives #4 and 3 gives null.
std::shared_ptr<SimulatedDirectAd> SimulatedDirectNetwork::find(int n) const {
    if (ads_.empty()) return nullptr;
    if (n <= 0) return ads_.back();
    for (auto& a : ads_)
        if (a->number() == n) return a;
    return nullptr;
}

void SimulatedDirectAd::register_with(const SceneObject& obj) {
    receiver = obj.name();
    trace("ads.direct.register #{} {}", number_, receiver);
}

void SimulatedDirectAd::load() {
    trace("ads.direct.load #{}", number_);
    // Counted before the check below, so requests on a disposed ad or in a scripted run count too.
    ++load_requests;
    if (disposed || !hub_.settings().self_running()) return;
    bool fill = hub_.draw_fill();
    // The queued delivery holds the object: its callback comes even if the game dropped it.
    std::shared_ptr<SimulatedDirectAd> self = shared_from_this();
    hub_.schedule([self, fill] {
        // Checked again because the ad may have been disposed while the answer waited in the
        // queue; it then gets neither callback.
        if (!self || self->disposed) return;
        self->deliver(fill ? "loaded" : "failed", fill ? "" : kNoFill.description);
    });
}

bool SimulatedDirectAd::show() {
    trace("ads.direct.show #{}", number_);
    if (disposed || !loaded || !hub_.serving()) return false;
    // The next show returns false until another "loaded" is delivered.
    loaded = false;
    hub_.show_house_ad({HouseAdKind::Direct, number_, placement_});
    if (hub_.settings().self_running()) {
        hub_.schedule([self = shared_from_this()] { self->deliver("impression", ""); }, true);
    }
    return true;
}

void SimulatedDirectAd::dispose() {
    trace("ads.direct.dispose #{}", number_);
    // Only a mark: later loads and shows are refused, but deliver() does not look at it, so a
    // close or a harness callback still reaches the game.
    disposed = true;
}

// The ad's state changes before the game's callback runs, so did_load may call show() at once. An
// unknown name does nothing, so callers have to check it first.
void SimulatedDirectAd::deliver(const std::string& callback, const std::string& text) {
    // Copies: a callback may replace this ad's callbacks while it runs.
    DirectAdCallbacks cb = callbacks_;
    if (callback == "loaded") {
        loaded = true;
        if (cb.did_load) cb.did_load();
    } else if (callback == "failed") {
        loaded = false;
        if (cb.did_fail) cb.did_fail(text);
    } else if (callback == "impression") {
        if (cb.will_log_impression) cb.will_log_impression();
    } else if (callback == "clicked") {
        if (cb.did_click) cb.did_click();
    } else if (callback == "closed") {
        // The number matters: a late "closed" for #1 must not take #2 off the screen.
        hub_.clear_house_ad_if(HouseAdKind::Direct, number_);
        if (cb.did_close) cb.did_close();
    } else if (callback == "destroyed") {
        if (cb.activity_destroyed) cb.activity_destroyed();
    }
}

// ---- the hub ----
SimulatedAds::SimulatedAds() : mediation_(*this), direct_(*this), rng_(settings_.seed) {}

void SimulatedAds::reset(const AdsSimulationSettings& settings) {
    settings_ = settings;
    settings_.fill_rate = std::clamp(settings_.fill_rate, 0.0, 1.0);
    // Reseeding makes runs with equal settings and equal requests draw the same fills.
    rng_.seed(settings_.seed);
    // This drops the game's own subscriptions as well, so handlers have to be subscribed after a
    // reset.
    mediation_.events().clear_all();
    mediation_.interstitial_ready = false;
    mediation_.video_available = false;
    mediation_.initialised = false;
    direct_.forget_all();
    set_house_ad({});
    // Answers to requests made before the reset must not arrive in the new run.
    pending_.clear();
}

void SimulatedAds::set_house_ad(HouseAd ad) {
    house_ad_ = std::move(ad);
    // The cover follows the house ad from here, so code that changes house_ad_ directly would
    // leave the game covered or uncovered wrongly.
    if (engine_ && settings_.covers_game()) engine_->set_covered(house_ad_.showing());
}

bool SimulatedAds::draw_fill() {
    if (!serving_) return false;
    if (settings_.fill_rate >= 1.0) return true;
    if (settings_.fill_rate <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < settings_.fill_rate;
}

void SimulatedAds::schedule(std::function<void()> fn, bool now) {
    const Time& t = game_time();
    Pending p;
    // Clamped before the cast: a latency of -5 becomes 0 instead of wrapping to a huge unsigned
    // count.
    p.due_frame = t.frame_count + (now ? 0 : uint64_t(std::max(0, settings_.load_latency_frames)));
    p.due_realtime = t.realtime + (now ? 0 : std::max(0.0, settings_.load_latency_seconds));
    p.fn = std::move(fn);
    pending_.push_back(std::move(p));
}

void SimulatedAds::pump() {
    const Time& t = game_time();
    std::vector<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Both limits must be reached: queued at frame 100 and 2.0 s with latencies of 30 frames
        // and 1 s, a delivery waits for frame 130 and 3.0 s, whichever is later. The small slack
        // absorbs rounding in the time.
        if (t.frame_count >= it->due_frame && t.realtime + 1e-9 >= it->due_realtime) {
            // Taken out of the queue before any delivery runs, since a delivery may call
            // schedule() and invalidate the iterator. Due deliveries run in the order they were
            // queued, not by due time.
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // Deliveries may queue new ones; those wait for a later pump.
    for (auto& p : due) p.fn();
}

void SimulatedAds::clear_house_ad_if(HouseAdKind kind, int ad_number) {
    // Only direct ads are told apart by number; for the mediation kinds the kind alone decides.
    if (house_ad_.kind == kind && (kind != HouseAdKind::Direct || house_ad_.ad_number == ad_number))
        set_house_ad({});
}

void SimulatedAds::close_house_ad() {
    // Copied, then cleared before any event, so an ad that a close handler puts on screen is not
    // wiped afterwards.
    HouseAd ad = house_ad_;
    set_house_ad({});
    MediationEvents& ev = mediation_.events();
    switch (ad.kind) {
        case HouseAdKind::None:
            return;
        case HouseAdKind::MediationInterstitial:
            ev.interstitial_closed.raise();
            return;
        case HouseAdKind::MediationVideo:
            ev.rewarded_video_ended.raise();
            // The placement is a temporary that ends with this statement, so a handler must copy
            // what it wants to keep. The reward comes before the closed event.
            ev.rewarded_video_rewarded.raise(AdPlacement{ad.placement, "Reward", 1});
            ev.rewarded_video_closed.raise();
            return;
        case HouseAdKind::Direct:
            if (auto a = direct_.find(ad.ad_number)) {
                a->deliver("closed", "");
                // A separate delivery copies the callbacks afresh, so ones replaced during
                // did_close are those called here.
                a->deliver("destroyed", "");
            }
            return;
    }
}

// ---- the harness's control ----
void SimulatedAds::mediation_video_available(bool available) {
    // Raised inside this call, without the queue or its latency.
    mediation_.video_available = available;
    mediation_.events().rewarded_video_availability_changed.raise(available);
}

void SimulatedAds::mediation_interstitial_ready(bool ready) {
    // Changes only the answer to the game's question; the ready event has to be raised separately
    // by name, and raising it does not set this flag.
    mediation_.interstitial_ready = ready;
}

bool SimulatedAds::mediation_raise(const std::string& name) {
    MediationEvents& ev = mediation_.events();
    const AdError error{509, "Raised by the test harness"};
    if (name == "RewardedVideoAdOpenedEvent")
        ev.rewarded_video_opened.raise();
    else if (name == "RewardedVideoAdClosedEvent") {
        // Takes the ad down before the handlers run, and only if a mediation video is showing. No
        // ended or rewarded event comes with it, unlike in close_house_ad().
        clear_house_ad_if(HouseAdKind::MediationVideo);
        ev.rewarded_video_closed.raise();
    } else if (name == "RewardedVideoAvailabilityChangedEvent") {
        // Raising by name can only announce true; mediation_video_available(false) announces the
        // opposite.
        mediation_.video_available = true;
        ev.rewarded_video_availability_changed.raise(true);
    } else if (name == "RewardedVideoAdStartedEvent")
        ev.rewarded_video_started.raise();
    else if (name == "RewardedVideoAdEndedEvent")
        ev.rewarded_video_ended.raise();
    else if (name == "RewardedVideoAdRewardedEvent")
        ev.rewarded_video_rewarded.raise(AdPlacement{"DefaultRewardedVideo", "Reward", 1});
    else if (name == "RewardedVideoAdShowFailedEvent")
        ev.rewarded_video_show_failed.raise(error);
    else if (name == "InterstitialAdReadyEvent")
        ev.interstitial_ready.raise();
    else if (name == "InterstitialAdLoadFailedEvent")
        ev.interstitial_load_failed.raise(error);
    else if (name == "InterstitialAdShowSucceededEvent")
        ev.interstitial_show_succeeded.raise();
    else if (name == "InterstitialAdShowFailedEvent")
        ev.interstitial_show_failed.raise(error);
    else if (name == "InterstitialAdClickedEvent")
        ev.interstitial_clicked.raise();
    else if (name == "InterstitialAdOpenedEvent")
        ev.interstitial_opened.raise();
    else if (name == "InterstitialAdClosedEvent") {
        clear_house_ad_if(HouseAdKind::MediationInterstitial);
        ev.interstitial_closed.raise();
    } else
        return false;
    return true;
}

std::string SimulatedAds::direct_callback(const std::string& callback, int n, const std::string& text) {
    static const char* const kCallbacks[] = {"loaded",  "failed", "impression",
                                             "clicked", "closed", "destroyed"};
    // Checked here because deliver() ignores unknown names silently, and the empty string returned
    // below would then report success.
    if (std::find(std::begin(kCallbacks), std::end(kCallbacks), callback) == std::end(kCallbacks))
        return "unknown direct ad callback \"" + callback +
               "\" (loaded, failed, impression, clicked, closed, destroyed)";
    auto ad = direct_.find(n);
    if (!ad) {
        if (direct_.ads().empty()) return "the game has created no direct ad object yet";
        return "there is no direct ad object #" + std::to_string(n);
    }
    ad->deliver(callback, text);
    return {};
}

// ---- installation ----
void AdsSimulationPump::on_update() {
    // Looked up anew at each update, so the component holds no pointer to the simulation and does
    // nothing when none is set.
    if (SimulatedAds* sim = game_services().ads_simulation) sim->pump();
}

void install_simulated_ads(Engine& engine, SimulatedAds& sim, const AdsSimulationSettings& settings) {
    // Unlinked during the reset, so clearing the house ad cannot change the cover of an engine
    // from an earlier install.
    sim.engine_ = nullptr;
    sim.reset(settings);
    sim.engine_ = &engine;
    // Under its own ad the game stands still, but the ad's networks go on delivering.
    sim.pump_under_cover_ = engine.suspended_frame.subscribe([&sim] { sim.pump(); });
    // These pointers lead into sim, as does the handler above, so sim must outlive their use. The
    // one object serves as both the simulation and the harness's control.
    GameServiceSet& s = game_services(engine);
    s.mediation = &sim.mediation();
    s.direct_ads = &sim.direct();
    s.ads_simulation = &sim;
    s.ads_control = &sim;
    if (sim.settings().self_running()) {
        SceneObject& obj = engine.create_object("(ads simulation)");
        // Without this a level load would take the object away and queued answers would stop
        // arriving during play.
        engine.dont_destroy_on_load(obj);
        obj.add_component<AdsSimulationPump>();
    }
}

}  // namespace rv::ads
