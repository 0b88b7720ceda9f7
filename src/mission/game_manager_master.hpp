#pragma once
// GameManagerMaster: the gameplay scene's HUD controller. When its object starts it sets up the level
// chosen in the menu; it owns the instructions, pause, rate-us, success and fail pop-ups and the
// loading indicator, pauses play through the global time scale, switches the on-screen control
// scheme, plays the HUD's sounds and raises OnHorned for the doors. One copy claims `instance` per
// gameplay scene; a later duplicate destroys its own object. Missing scene references are logged and
// skipped, never fatal.
#include <cstdint>
#include <string>

#include "engine/audio/audio_components.hpp"
#include "engine/component.hpp"
#include "engine/event.hpp"
#include "engine/reflect.hpp"
#include "engine/ui/ui_components.hpp"
#include "mission/click_action.hpp"
#include "mission/level_state.hpp"

namespace rv::Managers {

class GameManagerMaster : public Behaviour {
  public:
    static inline Ref<GameManagerMaster> instance;
    Ref<SceneObject> m_FailPopUp;
    Ref<SceneObject> m_SuccessPopUp;
    Ref<SceneObject> m_PausePopUp;
    Ref<SceneObject> m_RateUsPopUp;
    Ref<SceneObject> m_InfoPopUp;
    Ref<SceneObject> m_ControlsButton;  // carries an Image: green while the touch buttons are chosen
    Ref<SceneObject> m_WheelButton;     // carries an Image: green while the steering wheel is chosen
    Ref<SceneObject> m_Loading;
    Ref<TextLabel> m_InfoText;
    Ref<Button> m_GamePauseButton;  // its object is hidden while the pause pop-up is open
    ClipRef horn;
    ClipRef win;
    ClipRef fail;
    ClipRef click;
    std::string levelInstructions;  // shown again by ShowInstructions

    // Raised by PlayHorn; the doors subscribe while they are enabled.
    static inline ClickActionEvent OnHorned;

    void ShowPausePopUp(bool isAd);  // isAd is not looked at
    void Resume();
    void NextLevelButton();
    void RestartButton();
    void Home();
    void LoadMainMenu();
    void ShowRateUsPopUs();
    void RateUsNow();
    void RateLater();
    void SetInstructions(std::string instructions, bool showInstructions);
    void ShowInstructions();
    void HideInstructions();
    void Controls();
    void Wheel();
    void PlayHorn();
    void PlayWin();
    void PlayFail();
    void PlayClick();
    void ShowFailPopUp();
    void HideFailPopUp();
    void ShowSuccessPopUp();
    void HideSuccessPopUp();

    int level_chosen() const { return level; }

    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<GameManagerMaster>& t);

    // Where the level stands; the time scale follows its phase.
    LevelState& level_state() const;

  private:
    void show(const Ref<SceneObject>& obj, bool on, const char* field);
    void tint(const Ref<SceneObject>& button, Color c, const char* field);
    void set_control_scheme(int scheme);
    void play(const ClipRef& clip, float volume_scale, const char* what);
    void interstitial();
    // The pause pop-up's own steps: the scheme buttons tinted, (the interstitial,) the pause button
    // hidden, the pop-up up.
    void open_pause_pop_up(bool with_interstitial);
    // A player who leaves the window in the middle of play comes back to the pause pop-up.
    void on_focus_lost();

    const std::string key = "CurrentLevel";
    const std::string selectedLevelKey = "SelectedLevel";
    int32_t level = 0;        // "SelectedLevel" as read when the object started, whatever it held
    bool horn_held_ = false;  // the horn key or button of the last frame, for its press edge
    Subscription focus_sub_;
};

}  // namespace rv::Managers
