#pragma once
// Where a level stands: its phase (briefing, driving, paused, ended, result) and its outcome, and the
// one place of the game that sets the time scale, since a phase decides whether the clock runs. The
// HUD controller and the level manager move it on through their operations; winning, losing and
// whether the level is being played are asked here, never read off the pop-ups. Listeners hear every
// phase change; only the state itself raises it.
#include <functional>

#include "engine/event.hpp"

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

  private:
    void enter(LevelPhase phase);
    static void run_clock(float scale);

    LevelPhase phase_ = LevelPhase::None;
    LevelOutcome outcome_ = LevelOutcome::None;
    bool result_open_ = false;
    Event<LevelPhase> phase_changed_;
};

// The state of the level being played: the one of the gameplay scene's HUD controller; null outside
// a level.
LevelState* level_state();
// The level is being played: its clock counts down (the level manager keeps it), it has not ended,
// and time runs.
bool level_being_played();

}  // namespace rv::Managers
