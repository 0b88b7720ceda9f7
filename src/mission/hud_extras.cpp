#include "mission/hud_extras.hpp"

#include <cmath>

#include "engine/audio/audio_components.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/render/render_components.hpp"
#include "engine/time.hpp"
#include "services/options_store.hpp"
#include "frontend/progress_panel.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "mission/pace.hpp"
#include "mission/show_me.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_service_set.hpp"

namespace rv {
namespace {

const Color kOnTime{0.3f, 0.9f, 0.35f, 1};
const Color kLate{1.0f, 0.3f, 0.25f, 1};

void set_text(const Ref<TextLabel>& label, const std::string& text) {
    if (TextLabel* l = label.get()) l->text = text;
}

// Acts only when the object's own active flag differs, so calling this each frame does not
// activate it again and again.
void show(const Ref<SceneObject>& obj, bool on) {
    if (SceneObject* o = obj.get(); o && o->active_self() != on) o->set_active(on);
}

}  // namespace

// warned_ is one string of past messages joined by semicolons, and a message counts as logged if
// it occurs anywhere in it. The texts must therefore differ enough that none is part of another.
void HudExtras::warn_once(const char* what) {
    if (warned_.find(what) != std::string::npos) return;
    warned_ += what;
    warned_ += ';';
    log_warning("HudExtras on {}: {}", object().path(), what);
}

// The pace label stays active and is merely blanked, since update_pace switches it by its text
// alone.
void HudExtras::on_start() {
    show(m_RouteSign, false);
    if (TextLabel* nb = m_NewBest.get()) nb->object().set_active(false);
    set_text(m_PaceText, "");
}

void HudExtras::on_update() {
    const GameOptions opts = game_services().options ? game_services().options->options() : GameOptions{};
    const Managers::LevelState* level = Managers::level_state();
    SceneObject* truck = level ? level->player() : nullptr;
    VehicleController* vc = truck ? truck->get_component<VehicleController>() : nullptr;
    // Only over the running level: the pop-ups' dimmed backdrop (paused, or after the end) stays clear.
    const bool playing = vc && Managers::level_being_played();
    const float kmh = vc ? vc->speed() : 0;
    const Vec3 at = truck ? truck->transform().position() : Vec3{};

    // A jump of more than a lorry's length in one frame is a reset or a teleport, not driving.
    if (playing && have_last_) {
        const Vec3 moved = at - last_at_;
        const float step = glm::length(Vec3{moved.x, 0, moved.z});
        if (step < 10) driven_m_ += step;
    }
    // A reset puts the truck on a road that may lie off the old line: the line starts again from
    // there, and whatever the sign said of the old spot is gone.
    if (vc && vc->resets() != resets_seen_) {
        resets_seen_ = vc->resets();
        astray_for_ = 0;
        cue_shown_ = false;
        show(m_RouteSign, false);
        // Nor does the standing before it say anything of the drive on from the new spot: the pace
        // starts again from the route's typical speed, as it does pulling away at the start.
        speed_samples_.clear();
        if (playing && engine().watched()) replan_route(at);
    }

    update_speedometer(opts.speedometer && playing, kmh);
    // The readout and the cue are for a player's eyes and ears; an unwatched run has neither.
    if (engine().watched()) {
        update_pace(opts.pace_readout && playing, kmh, at);
        update_route_cue(opts.route_cue && playing, kmh, at);
    }
    keep_best_time();
    last_at_ = at;
    have_last_ = truck != nullptr;
}

void HudExtras::update_speedometer(bool on, float kmh) {
    show(m_Speedometer, on);
    // Its texts are only read off the screen.
    if (!on || !engine().watched()) return;
    const bool mph = game_services().options && game_services().options->options().speed_in_mph;
    set_text(m_SpeedText, pace::speed_text(kmh, mph));
    set_text(m_GearText, pace::gear_text(kmh));
}

void HudExtras::update_pace(bool on, float kmh, Vec3 at) {
    // Standing, the readout goes at once rather than at its next sample.
    if (on && !pace::readout_due(driven_m_, kmh, paceAfter)) set_text(m_PaceText, "");
    if (!on) {
        set_text(m_PaceText, "");
        return;
    }
    // Sampled in scaled time, so a pause neither counts as standing nor moves the readout.
    since_sample_ += delta_time();
    if (since_sample_ < paceInterval) return;
    since_sample_ = 0;
    speed_samples_.push_back(std::fabs(kmh));
    const size_t keep = size_t(std::max(1.0f, paceWindow / std::max(paceInterval, 1e-3f)));
    while (speed_samples_.size() > keep) speed_samples_.pop_front();
    float sum = 0;
    for (float s : speed_samples_) sum += s;
    average_kmh_ = sum / float(speed_samples_.size());
    estimate_kmh_ = pace::estimate_kmh(average_kmh_, float(speed_samples_.size()) * paceInterval, paceWindow,
                                       typicalSpeed);

    PolylineRenderer* line = m_Route ? m_Route->get_component<PolylineRenderer>() : nullptr;
    const Managers::LevelState* level = Managers::level_state();
    if (!line) {
        warn_once("m_Route carries no route line; no pace readout");
        return;
    }
    auto where = pace::locate(line->points, at);
    auto margin =
        where && level ? pace::margin_seconds(where->length_left, estimate_kmh_, level->remaining_time()) : std::nullopt;
    TextLabel* label = m_PaceText.get();
    if (!label) return;
    if (!margin || !pace::readout_due(driven_m_, kmh, paceAfter)) {
        label->text = "";
        return;
    }
    label->text = pace::pace_text(*margin);
    label->color = *margin >= -0.5f ? kOnTime : kLate;
}

void HudExtras::update_route_cue(bool on, float kmh, Vec3 at) {
    if (!on) {
        astray_for_ = 0;
        cue_shown_ = false;
        show(m_RouteSign, false);
        return;
    }
    PolylineRenderer* line = m_Route ? m_Route->get_component<PolylineRenderer>() : nullptr;
    auto where = line ? pace::locate(line->points, at) : std::nullopt;
    if (!where) return;
    off_route_m_ = where->off_route;
    const bool off = where->off_route > offRouteDistance;
    // Away from the destination along the line, at a real speed (not a truck backing out of a bay).
    bool away = false;
    if (have_last_ && std::fabs(kmh) > 8) {
        const Vec3 moved = at - last_at_;
        away = glm::dot(Vec3{moved.x, 0, moved.z}, where->direction) < 0;
    }
    if (!off && !away) {
        astray_for_ = 0;
        if (cue_shown_) show(m_RouteSign, false);
        cue_shown_ = false;
        return;
    }
    astray_for_ += delta_time();
    // The sign follows the reason while it is up; the sound and the new line come once per straying.
    if (cue_shown_) set_text(m_RouteSignText, off ? "OFF ROUTE" : "WRONG WAY");
    if (cue_shown_ || astray_for_ < cueDelay) return;
    cue_shown_ = true;
    set_text(m_RouteSignText, off ? "OFF ROUTE" : "WRONG WAY");
    show(m_RouteSign, true);
    if (SoundSource* s = object().get_component<SoundSource>())
        s->play_one_shot(cue, 1.5f);
    else
        warn_once("no SoundSource on its object; the route cue is silent");
    replan_route(at);
}

// A fresh line from where the truck is now, rather than from where the guide agent last stood.
void HudExtras::replan_route(Vec3 from) {
    const Managers::LevelState* level = Managers::level_state();
    if (DrawNavigationPath* path = level ? level->route() : nullptr) {
        if (NavAgent* agent = path->agent.get()) agent->transform().set_position(from);
        path->getPath();
    }
}

Event<int, double>& HudExtras::new_best_kept() {
    static Event<int, double> event;
    return event;
}

// The success pop-up may open in this frame's updates after this one ran; the run may end with
// this frame (a run that stops at its outcome), so the win is looked at again before it is over.
void HudExtras::on_late_update() {
    keep_best_time();
}

void HudExtras::keep_best_time() {
    // A demo's win is the autopilot's, not the player's.
    if (best_kept_ || ShowMe::demo_running()) return;
    const Managers::LevelState* state = Managers::level_state();
    if (!state || !state->kept() || !state->won()) return;
    best_kept_ = true;
    Prefs* prefs = services().prefs;
    if (!prefs || state->level() < 1) return;
    const double left = std::max(0.0f, state->remaining_time());
    if (!prefs->offer_best_time(state->level(), left)) return;
    log_info("new best time on level {}: {:.3f} s left", state->level(), left);
    new_best_kept().emit(state->level(), left);
    if (TextLabel* nb = m_NewBest.get()) {
        // best_time_text gives "best 1:05"; the pop-up's banner reads "NEW BEST 1:05".
        nb->text = "NEW BEST" + best_time_text(left).substr(4);
        nb->object().set_active(true);
    }
}

void HudExtras::reflect(TypeBuilder<HudExtras>& t) {
    t.field("m_Speedometer", &HudExtras::m_Speedometer)
        .field("m_SpeedText", &HudExtras::m_SpeedText)
        .field("m_GearText", &HudExtras::m_GearText)
        .field("m_PaceText", &HudExtras::m_PaceText)
        .field("m_RouteSign", &HudExtras::m_RouteSign)
        .field("m_RouteSignText", &HudExtras::m_RouteSignText)
        .field("m_NewBest", &HudExtras::m_NewBest)
        .field("m_Route", &HudExtras::m_Route)
        .field("cue", &HudExtras::cue)
        .field("offRouteDistance", &HudExtras::offRouteDistance)
        .field("cueDelay", &HudExtras::cueDelay)
        .field("paceWindow", &HudExtras::paceWindow)
        .field("paceInterval", &HudExtras::paceInterval)
        .field("paceAfter", &HudExtras::paceAfter)
        .field("typicalSpeed", &HudExtras::typicalSpeed);
    t.property<float>("average_kmh", [](const HudExtras& h) { return h.average_kmh(); });
    t.property<float>("estimate_kmh", [](const HudExtras& h) { return h.estimate_kmh(); });
    t.property<bool>("cue_shown", [](const HudExtras& h) { return h.cue_shown(); });
    t.property<float>("driven_m", [](const HudExtras& h) { return h.driven_m(); });
    t.property<float>("off_route_m", [](const HudExtras& h) { return h.off_route_m(); });
}

}  // namespace rv
