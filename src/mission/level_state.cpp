#include "mission/level_state.hpp"

#include "engine/time.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"

namespace rv::Managers {

void LevelState::run_clock(float scale) { set_time_scale(scale); }

void LevelState::enter(LevelPhase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    phase_changed_.emit(phase);
}

void LevelState::start() {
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

LevelState* level_state() {
    GameManagerMaster* hud = GameManagerMaster::instance.get();
    return hud ? &hud->level_state() : nullptr;
}

bool level_being_played() {
    const LevelManager* lm = LevelManager::instance.get();
    return lm && lm->countingTime && !lm->level_ended() && time_scale() > 0;
}

}  // namespace rv::Managers
