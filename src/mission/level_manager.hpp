#pragma once
// LevelManager: the gameplay scene's level layout and the running of a level. A set-up operation
// (LevelOne ... LevelNine) puts the level's truck at its start, shows the level's objects, points the
// chase camera and the route line and hands the instructions to the HUD; the countdown then runs while
// countingTime is set; LevelSuccessfull and LevelFailed end the level: end-of-level camera, frozen
// truck, engine off, outcome sound, rewarded video, and the pop-up 5 s of real time later.
// A level ends once: the first outcome after a set-up wins or loses it, later calls do nothing until a
// level is set up again, and a win stops the clock.
// The level's number, countdown, truck and route line are the level state's (mission/level_state);
// the level manager keeps them up to date and shows them to the scenes and scripts under their own
// names (currentLevel, timer, countingTime, levelEnded, m_Player, drawNavigationPath).
#include <cstdint>
#include <string>

#include "engine/component.hpp"
#include "engine/navigation/navigation_components.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"
#include "engine/ui/ui_components.hpp"
#include "mission/level_listener.hpp"
#include "mission/level_state.hpp"

namespace rv::Managers {

// The clock's text for a remaining time: minutes and two-digit seconds ("2:30"), rounded to the
// millisecond first.
std::string format_clock(float seconds);

class LevelManager : public Behaviour, public ILevelListener {
  public:
    static inline Ref<LevelManager> instance;
    // Start transform and object group of each level; child 1 of a group is the level's destination.
    Ref<SceneObject> m_L1StartPosition, m_L1Objects;
    Ref<SceneObject> m_L2StartPosition, m_L2Objects;
    Ref<SceneObject> m_L3StartPosition, m_L3Objects;
    Ref<SceneObject> m_L4StartPosition, m_L4Objects;
    Ref<SceneObject> m_L5StartPosition, m_L5Objects;
    Ref<SceneObject> m_L6StartPosition, m_L6Objects;
    Ref<SceneObject> m_L7StartPosition, m_L7Objects;
    Ref<SceneObject> m_L8StartPosition, m_L8Objects;
    Ref<SceneObject> m_L9StartPosition, m_L9Objects;
    Ref<SceneObject> m_TruckOne, m_TruckTwo, m_TruckThree, m_TruckFour, m_TruckFive, m_TruckSix;
    Ref<SceneObject> m_Camera;      // the driving camera: chase camera and a camera
    Ref<SceneObject> m_SuccessCam;  // the end-of-level camera
    Ref<SceneObject> m_Path;        // hidden when the level ends
    Ref<SceneObject> m_HelmCanvas;  // the on-screen driving controls; hidden when the level ends
    Ref<TextLabel> m_TimerText;
    Ref<SceneObject> m_GameManager;  // carries the route line component

    void LevelOne();
    void LevelTwo();
    void LevelThree();
    void LevelFour();
    void LevelFive();
    void LevelSix();
    void LevelSeven();
    void LevelEight();
    void LevelNine();
    void LevelTen();
    void LevelSuccessfull();
    void LevelFailed();
    Routine SuccessWait();
    Routine FailWait();
    void LevelRestart();
    void TriggerSuccess() override;
    void TriggerFail() override;

    // The level state's, under the level manager's names.
    int32_t current_level() const { return state().level(); }        // currentLevel
    float remaining_time() const { return state().remaining_time(); }  // timer
    bool counting_time() const { return state().counting(); }          // countingTime
    bool level_ended() const { return state().ended(); }               // levelEnded
    SceneObject* player() const { return state().player(); }          // m_Player

    void on_create() override;
    void on_update() override;
    static void reflect(TypeBuilder<LevelManager>& t);

  private:
    LevelState& state() const;
    struct Row;
    static const Row kRows[9];
    void set_up(const Row& row);
    // Steps shared by a win and a loss; false when the level has already ended.
    bool end_level();

    Ref<NavAgent> m_TruckOneNavigator, m_TruckTwoNavigator, m_TruckThreeNavigator, m_TruckFourNavigator,
        m_TruckFiveNavigator, m_TruckSixNavigator;
    int64_t clock_shown_ = -1;  // the whole seconds m_TimerText was last written with
    std::string clock_text_;
};

}  // namespace rv::Managers
