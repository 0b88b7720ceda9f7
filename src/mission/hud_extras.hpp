#pragma once
// HudExtras: what the HUD shows beyond the level's own clock and pop-ups: the speedometer with its
// gear, the pace readout against the clock, the off-route / wrong-way sign with its sound and a fresh
// route line, and the best time of the level kept on a win (shown as "new best" beside the success
// pop-up). It only reads the level manager, the HUD controller and the truck; each part follows its
// switch in the player's options and shows only while the level runs unpaused. Missing references are
// logged once and the part is skipped.
#include <deque>
#include <string>

#include "engine/audio/audio_components.hpp"
#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/math.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"

namespace rv {

class HudExtras : public Behaviour {
  public:
    Ref<SceneObject> m_Speedometer;  // the speed and gear group, hidden when switched off
    Ref<TextLabel> m_SpeedText;
    Ref<TextLabel> m_GearText;
    Ref<TextLabel> m_PaceText;       // hidden (empty) when switched off or without an estimate
    Ref<SceneObject> m_RouteSign;    // shown while the truck is off its route or driving away
    Ref<TextLabel> m_RouteSignText;  // "OFF ROUTE" or "WRONG WAY"
    Ref<TextLabel> m_NewBest;        // "NEW BEST 1:05", shown with the success pop-up of a record win
    Ref<SceneObject> m_Route;        // carries the route line's polyline renderer
    ClipRef cue;                     // the route sign's sound
    float offRouteDistance = 18;     // m from the line that counts as off the route
    float cueDelay = 3;              // s of play off the route or driving away before the sign
    float paceWindow = 10;           // s of driving averaged for the pace readout
    float typicalSpeed = 32.4f;      // km/h (9 m/s) the clocks of the levels are set for; fills the
                                     // pace readout's window until it has seen that much driving
    float paceInterval = 0.25f;      // s between updates of the pace readout
    float paceAfter = 60;            // m the truck drives in a level before the pace readout shows

    // The state the HUD reads, for scripts and tests: the recent average and the speed the rest of
    // the route is reckoned at.
    float average_kmh() const { return average_kmh_; }
    float estimate_kmh() const { return estimate_kmh_; }
    bool cue_shown() const { return cue_shown_; }
    float driven_m() const { return driven_m_; }
    float off_route_m() const { return off_route_m_; }

    void on_start() override;
    void on_update() override;
    void on_late_update() override;
    static void reflect(TypeBuilder<HudExtras>& t);

    // A win that beat the level's best time, told (level, seconds left) once that time has been
    // kept, in the same step: whatever is kept with a best (the level's ghost) is kept after it, so
    // a run stopped in between never leaves one without the other's better record.
    static Event<int, double>& new_best_kept();

  private:
    void update_speedometer(bool on, float kmh);
    void update_pace(bool on, float kmh, Vec3 at);
    void update_route_cue(bool on, float kmh, Vec3 at);
    void replan_route(Vec3 from);
    void keep_best_time();
    void warn_once(const char* what);

    std::deque<float> speed_samples_;  // |km/h| every paceInterval of scaled time, newest last
    float since_sample_ = 0;
    float average_kmh_ = 0;
    float estimate_kmh_ = 0;
    float astray_for_ = 0;  // s of scaled time off the route or driving away
    bool cue_shown_ = false;
    bool best_kept_ = false;  // the win of this scene has been looked at
    Vec3 last_at_{0, 0, 0};
    bool have_last_ = false;
    float driven_m_ = 0;     // m driven in play, jumps (a reset, a teleport) left out
    float off_route_m_ = 0;  // m from the truck to the route line, as last seen
    int resets_seen_ = 0;    // the truck's count of resets when last looked at
    std::string warned_;
};

}  // namespace rv
