#pragma once
// ApplicationManager: the menu scene's controller. It owns the main menu, the level grid with its lock
// icons, the loading screen behind the asynchronous load of the gameplay scene, the first-run age and
// gender set-up, and the share and rate actions. One copy claims `instance` per menu scene; a later
// duplicate destroys its own object. Missing scene references are logged and skipped, never fatal.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audio_components.hpp"
#include "engine/component.hpp"
#include "engine/engine.hpp"
#include "engine/reflect.hpp"
#include "engine/routine.hpp"
#include "engine/ui/ui_components.hpp"
#include "services/progress_keys.hpp"

namespace rv {
class OptionsScreen;
}

namespace rv::Managers {

class ApplicationManager : public Behaviour {
  public:
    ApplicationManager();

    static inline Ref<ApplicationManager> instance;
    Ref<SceneObject> m_ContinueButton;
    Ref<SceneObject> m_SharePanel;
    Ref<SceneObject> m_MainMenuCanvas;  // child 0 is hidden while the share panel is open
    Ref<SceneObject> m_LevelSelectionCanvas;
    Ref<SceneObject> m_Content;  // level buttons in order; child 2 of each is its lock icon
    Ref<SceneObject> m_LoadingCanvas;
    Ref<SceneObject> m_InAppPurchase;
    Ref<SceneObject> m_PrivacyPolicy;
    Ref<SceneObject> m_SetUpPanel;
    Ref<SceneObject> m_WarningText;
    Ref<SceneObject> m_WarningPanel;
    Ref<Slider> loadingbar;  // set to the load progress, 0..1
    ClipRef click;

    // Tells the next menu controller to open the level grid at once (set by the HUD's next level).
    static inline bool NextLevel = false;

    // Main menu and level grid.
    void Continue();
    void NewGame();
    void SelectLevel();
    void ToggleSharePanel();
    void CloseSharePanel();
    void LockedLevels();
    void LevelSelected(int level);
    void LoadMainScene();
    void Quit();
    void OpenPrivacyPolicy();
    void ClosePrivacyPolicy();
    void PlayClick();
    // Share and rate.
    void RateUs();
    void shareText();
    // First-run set-up.
    void AgeEntered(TextInput& age);
    void GenderEntered(Dropdown& gender);
    void SetUpComplete();
    void CloseWarningPanel();

    void on_create() override;
    void on_start() override;
    void on_update() override;
    static void reflect(TypeBuilder<ApplicationManager>& t);

  private:
    Routine LoadLevelWithBar();
    int getCurrentLevel();
    void show(const Ref<SceneObject>& obj, bool on, const char* field);
    SceneObject* lock_icon(int button_index) const;
    // Of the panels the back key can meet (options, privacy policy, share, set-up, its warning, the
    // level grid, the vehicle carousel), the open one drawn on top; `options` gets the options screen when that is it.
    SceneObject* top_panel(OptionsScreen** options) const;
    // Closes the panel on top; false when none was closed (none open, or the level grid, the set-up
    // panel or the carousel on top).
    bool close_top_panel();

    std::shared_ptr<AsyncLoad> async;
    bool back_spent_ = false;  // the back key's press closed a panel; its hold closes nothing more
    const std::string key = keys::kCurrentLevel;
    const std::string selectedLevelKey = keys::kSelectedLevel;
    int32_t currentLevel = 0;  // working copy of the highest unlocked level
    std::string subject;
    std::string body;
};

}  // namespace rv::Managers
