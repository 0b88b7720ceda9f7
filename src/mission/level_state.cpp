/*
 * Moves a level through its phases and sets the time scale where a phase calls for it. The
 * operations change the scale and the outcome first and call enter() last, so listeners see the
 * finished state. Controllers join by handle, and the free functions answer null or false when no
 * holder lives.
 */
#include "mission/level_state.hpp"

#include "engine/engine.hpp"
#include "engine/time.hpp"

namespace rv::Managers {

void LevelState::run_clock(float scale) { set_time_scale(scale); }

void LevelState::enter(LevelPhase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    phase_changed_.emit(phase);
}

void LevelState::start() {
    // Only a slowed or stopped clock is raised: 0 becomes 1, while 2 stays 2.
    if (time_scale() < 1) run_clock(1);
    outcome_ = LevelOutcome::None;
    result_open_ = false;
    enter(LevelPhase::Briefing);
}

void LevelState::brief() {
    run_clock(0);
    enter(LevelPhase::Briefing);
}

void LevelState::drive() {
    run_clock(1);
    enter(LevelPhase::Driving);
}

void LevelState::pause() {
    run_clock(0);
    enter(LevelPhase::Paused);
}

void LevelState::end(LevelOutcome outcome) {
    outcome_ = outcome;
    enter(LevelPhase::Ended);
}

void LevelState::show_result(LevelOutcome outcome) {
    if (outcome == LevelOutcome::Won) run_clock(0);
    outcome_ = outcome;
    result_open_ = true;
    enter(LevelPhase::Result);
}

void LevelState::hide_result() {
    if (!result_open_) return;
    result_open_ = false;
    enter(LevelPhase::Ended);
}

void LevelState::resume_after_demo() { run_clock(1); }

bool LevelState::being_played() const { return counting_ && !ended_ && time_scale() > 0; }

void LevelState::reset_if_abandoned() {
    // One living holder keeps the state, so the second controller to join does not wipe what the
    // first has set.
    if (open()) return;
    // Written directly and not through enter(), so listeners hear nothing of the reset.
    phase_ = LevelPhase::None;
    outcome_ = LevelOutcome::None;
    result_open_ = false;
    level_ = 0;
    remaining_ = 300;
    counting_ = false;
    ended_ = false;
    player_.reset();
    route_.reset();
}

void LevelState::join_as_keeper(Component& level_manager) {
    // Must come before the handle is stored: after that open() is true and an old level's values
    // would stay.
    reset_if_abandoned();
    keeper_ = level_manager.handle();
}

void LevelState::join_as_hud(Component& hud) {
    reset_if_abandoned();
    hud_ = hud.handle();
}

LevelState& level_state_of(Engine& engine) { return engine.attachment<LevelState>(); }

LevelState* level_state() {
    Engine* e = Engine::current();
    if (!e) return nullptr;
    LevelState& s = level_state_of(*e);
    return s.open() ? &s : nullptr;
}

SceneObject* level_player() {
    const LevelState* s = level_state();
    return s && s->kept() ? s->player() : nullptr;
}

bool level_being_played() {
    const LevelState* s = level_state();
    return s && s->kept() && s->being_played();
}

}  // namespace rv::Managers
