#pragma once
// Where a level stands: its phase (briefing, driving, paused, ended, result), its outcome, its
// countdown and the player's truck, and the one place of the game that sets the time scale, since a
// phase decides whether the clock runs. The HUD controller and the level manager are its clients and
// move it on through their operations; winning, losing, the time left, the truck and whether the
// level is being played are asked here, never read off the pop-ups or the controllers. Listeners hear
// every phase change; only the state itself raises it.
#include <cstdint>
#include <functional>

#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/handle.hpp"
#include "guidance/draw_navigation_path.hpp"

namespace rv {
class Engine;
}

namespace rv::Managers {

enum class LevelPhase {
    None,      // no level is set up yet
    Briefing,  // the instructions are up; the clock stands
    Driving,
    Paused,  // the pause or the rate-us pop-up; the clock stands
    Ended,   // a zone or the clock ended the level; its pop-up comes after a short wait
    Result,  // the success or the fail pop-up is open
};

enum class LevelOutcome { None, Won, Lost };

class LevelState {
  public:
    LevelPhase phase() const { return phase_; }
    LevelOutcome outcome() const { return outcome_; }
    // The success or the fail pop-up is open (a pause over it does not close it).
    bool won() const { return result_open_ && outcome_ == LevelOutcome::Won; }
    bool lost() const { return result_open_ && outcome_ == LevelOutcome::Lost; }

    [[nodiscard]] Subscription on_phase_changed(std::function<void(LevelPhase)> listener) {
        return phase_changed_.subscribe(std::move(listener));
    }

    // The level scene starts: the clock runs at least at normal speed until the briefing stops it.
    void start();
    void brief();  // the instructions show: the clock stops
    void drive();  // back to the road: the clock runs at normal speed
    void pause();  // a pop-up over the road: the clock stops
    void end(LevelOutcome outcome);  // the level is decided; the clock keeps its speed
    // The outcome's pop-up opens; the success pop-up stops the clock, the fail pop-up leaves it.
    void show_result(LevelOutcome outcome);
    void hide_result();  // the pop-up closes; the level stays ended
    // A demo's win turns into the failed level's choices again with the clock running.
    void resume_after_demo();

    // ---- the level's clock, truck and route (the level manager keeps them up to date) ----
    int32_t level() const { return level_; }  // 1..10 once a level is set up
    void set_level(int32_t level) { level_ = level; }
    float remaining_time() const { return remaining_; }  // seconds left on the countdown
    void set_remaining_time(float seconds) { remaining_ = seconds; }
    // The countdown runs (from closing the instructions to the end of the level).
    bool counting() const { return counting_; }
    void set_counting(bool on) { counting_ = on; }
    // An outcome has run since the last set-up.
    bool ended() const { return ended_; }
    void set_ended(bool ended) { ended_ = ended; }
    SceneObject* player() const { return player_.get(); }  // the truck of the level set up
    const Ref<SceneObject>& player_ref() const { return player_; }
    void set_player(Ref<SceneObject> truck) { player_ = truck; }
    // The route line to the level's destination.
    DrawNavigationPath* route() const { return route_.get(); }
    const Ref<DrawNavigationPath>& route_ref() const { return route_; }
    void set_route(Ref<DrawNavigationPath> route) { route_ = route; }
    // The countdown runs, the level has not ended, and time runs.
    bool being_played() const;

    // ---- who holds it ----
    // The level's controllers join when they claim their scene's role: the level manager as the
    // keeper of the clock and the truck, the HUD controller as the one that shows the phases. The
    // first to join after every holder is gone (a new copy of the gameplay scene) finds a fresh state.
    void join_as_keeper(Component& level_manager);
    void join_as_hud(Component& hud);
    // A level's controller lives; outside a level nobody asks the state anything. (Asked many times
    // a frame: the holders are looked up by handle alone, with no cast.)
    bool open() const { return alive(keeper_) || alive(hud_); }
    // The level manager keeps the clock and the truck (a HUD alone has neither).
    bool kept() const { return alive(keeper_); }

  private:
    void enter(LevelPhase phase);
    static void run_clock(float scale);

    LevelPhase phase_ = LevelPhase::None;
    LevelOutcome outcome_ = LevelOutcome::None;
    bool result_open_ = false;
    Event<LevelPhase> phase_changed_;

    void reset_if_abandoned();
    int32_t level_ = 0;
    float remaining_ = 300;
    bool counting_ = false;
    bool ended_ = false;
    Ref<SceneObject> player_;
    Ref<DrawNavigationPath> route_;
    static bool alive(Handle h) { return handle_table().get(h) != nullptr; }
    Handle keeper_;
    Handle hud_;
};

// The state kept with an engine for its levels, whether or not a level is open.
LevelState& level_state_of(Engine& engine);
// The state of the level being played in the current engine; null outside a level.
LevelState* level_state();
// The level is being played: its clock counts down, it has not ended, and time runs.
bool level_being_played();
// The player's truck of the level a level manager keeps; null outside a level.
SceneObject* level_player();

}  // namespace rv::Managers
