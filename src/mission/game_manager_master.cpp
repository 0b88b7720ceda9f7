/*
 * Runs the HUD of a level: its buttons, pop-ups, sounds and the choice of control scheme. At the
 * start it reads the selected level from the preferences and has the level manager set it up;
 * after that, button operations, the back and horn keys and a lost window focus drive it. Whether
 * the level is paused, driving or being briefed is held by the shared level state, so the pop-up
 * methods pair a call to it with showing or hiding an object. Unset scene references are logged
 * and passed over, so the rest of a handler still runs.
 */
#include "mission/game_manager_master.hpp"

#include <mutex>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/prefs.hpp"
#include "engine/statics.hpp"
#include "engine/time.hpp"
#include "services/options_store.hpp"
#include "frontend/application_manager.hpp"
#include "mission/level_manager.hpp"
#include "vehicle/player_controls.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_config.hpp"
#include "services/game_container.hpp"
#include "vehicle/vehicle_settings.hpp"
#include "services/game_service_set.hpp"

namespace rv::Managers {

namespace {

constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr float kClickVolume = 2.0f;
constexpr float kHornVolume = 2.0f;
constexpr float kOutcomeVolume = 7.0f;
// Scheme numbers as they stand in the options and in VehicleSettings::mobile_controller. The pause
// pop-up singles out only the wheel's number; any other value lights the controls button.
constexpr int kTouchScheme = 0;
constexpr int kWheelScheme = 2;

// May return null, so callers check it. `why` ends the log line with what is lost by it.
LevelManager* level_manager(const char* why) {
    LevelManager* lm = LevelManager::instance.get();
    if (!lm) log_warning("GameManagerMaster: no level manager in the scene; {}", why);
    return lm;
}

}  // namespace

// An empty reference cannot say which one it was, so the caller passes the field's name for the
// log.
void GameManagerMaster::show(const Ref<SceneObject>& obj, bool on, const char* field) {
    if (SceneObject* o = obj.get()) {
        o->set_active(on);
        return;
    }
    log_warning("GameManagerMaster on {}: {} is not set; it cannot be {}", object().path(), field,
                on ? "shown" : "hidden");
}

// An unset button and a button without an Image end in the same warning.
void GameManagerMaster::tint(const Ref<SceneObject>& button, Color c, const char* field) {
    Image* img = button ? button->get_component<Image>() : nullptr;
    if (!img) {
        log_warning("GameManagerMaster on {}: {} has no image to tint", object().path(), field);
        return;
    }
    img->color = c;
}

// The HUD's sounds go through the one source on its own object, the same source PlayHorn asks
// whether it is still playing.
void GameManagerMaster::play(const ClipRef& clip, float volume_scale, const char* what) {
    SoundSource* source = object().get_component<SoundSource>();
    if (!source) {
        log_warning("GameManagerMaster on {}: no SoundSource on its object; the {} is not played",
                    object().path(), what);
        return;
    }
    source->play_one_shot(clip, volume_scale);
}

void GameManagerMaster::interstitial() {
    if (GameContainer* gc = GameContainer::Instance()) gc->ShowInterstitial();
}

// The player's options of this data directory, read on first use as the options screen does; null
// when the run has none.
static OptionsStore* player_options() {
    OptionsStore* s = game_services().options;
    // Loads only until the store reports itself loaded, so later calls keep choices made in
    // memory. With no preferences file path yet, nothing is loaded and the next call tries again.
    if (s && !s->loaded() && services().prefs) {
        const auto file = services().prefs->file();
        if (!file.empty()) s->load(file.parent_path());
    }
    return s;
}

// The scheme lives in the player's options, so the options screen and the next level see the choice
// made here; the settings object of this scene follows at once.
void GameManagerMaster::set_control_scheme(int scheme) {
    if (VehicleSettings* s = VehicleSettings::instance.get()) s->mobile_controller = scheme;
    OptionsStore* store = player_options();
    // An unchanged choice is not set again. The options are copied whole and one field replaced,
    // so the player's other options survive.
    if (store && store->options().control_scheme != scheme) {
        GameOptions o = store->options();
        o.control_scheme = scheme;
        store->set_options(o);
    }
}

LevelState& GameManagerMaster::level_state() const { return level_state_of(engine()); }

// ---- lifecycle ----

void GameManagerMaster::on_create() {
    // The first manager becomes the instance and joins the level state as its HUD; a later one
    // removes its own object and never joins.
    if (!instance) {
        instance = this;
        level_state().join_as_hud(*this);
    } else if (instance.get() != this) {
        destroy(object());
    }
}

void GameManagerMaster::on_start() {
    // Without preferences the rest of the start is left out too: the level state is not started
    // and the settings object does not take the stored scheme here.
    if (!services().prefs) {
        log_warning("GameManagerMaster on {}: this run has no preferences store; no level is set up",
                    object().path());
        return;
    }
    Prefs& p = *services().prefs;
    if (!p.has_key(selectedLevelKey)) p.set_int(key, 1);
    level_state().start();
    level = p.get_int(selectedLevelKey);
    // The range check also guards the table index below: level 3 takes entry 2, LevelThree. A
    // number outside 1 to 10 sets nothing up.
    if (level >= 1 && level <= 9) {
        if (LevelManager* lm = level_manager("the level is not set up")) {
            using SetUp = void (LevelManager::*)();
            static constexpr SetUp kSetUps[] = {
                &LevelManager::LevelOne,   &LevelManager::LevelTwo,   &LevelManager::LevelThree,
                &LevelManager::LevelFour,  &LevelManager::LevelFive,  &LevelManager::LevelSix,
                &LevelManager::LevelSeven, &LevelManager::LevelEight, &LevelManager::LevelNine,
            };
            (lm->*kSetUps[level - 1])();
        }
    } else if (level == 10) {
        // Level 10 has no set-up method in the table; it is only marked in the level state, and
        // only when a level manager exists.
        if (level_manager("level 10 is not marked")) level_state().set_level(10);
    }
    tint(m_WheelButton, VehicleSettings::instance ? kGreen : kWhite, "m_WheelButton");
    // The level drives with the scheme the player chose last, here or on the options screen.
    if (VehicleSettings* s = VehicleSettings::instance.get(); s && player_options())
        s->mobile_controller = player_options()->options().control_scheme;
}

void GameManagerMaster::on_update() {
    InputService* input = services().input;
    if (!input) return;
    // The back key pauses in every frame it is held, as on a phone.
    if (input->back_held()) ShowPausePopUp(false);
    // The horn key (keyboard or controller, as bound) works like the HUD's button, once per press; so
    // does the horn of whatever else drives the player's truck (the autopilot at a closed gate).
    bool horn_key = player_drive_controls().horn;
    // A vehicle's own horn is read only while it is scripted.
    if (!horn_key)
        if (SceneObject* player = level_state().player())
            if (auto* vc = player->get_component<VehicleController>(); vc && vc->scripted) horn_key = vc->horn();
    // Sounds on the change from released to held. The held state is noted during a pause as well,
    // so a key pressed while paused and still down at the resume stays silent until pressed anew.
    if (horn_key && !horn_held_ && time_scale() > 0) PlayHorn();
    horn_held_ = horn_key;
}

// ---- pop-ups and buttons ----

void GameManagerMaster::on_enable() {
    // Subscribed only while enabled: the callback captures `this`, and on_disable drops the
    // subscription.
    focus_sub_ = engine().focus_lost.subscribe([this] { on_focus_lost(); });
}

void GameManagerMaster::on_disable() {
    focus_sub_.reset();
}

void GameManagerMaster::on_focus_lost() {
    // Only play in progress pauses: every pop-up but the fail pop-up holds the time scale at 0, and
    // once the level has ended there is nothing left to pause.
    if (!level_being_played() || level_state().lost()) return;
    ShowPausePopUp(false);
}

void GameManagerMaster::ShowPausePopUp(bool) {
    PlayClick();
    level_state().pause();
    open_pause_pop_up(true);
}

// Does not stop the level itself, so callers pause the level state first. Both buttons are tinted
// at each opening, since the scheme may have changed since the last one.
void GameManagerMaster::open_pause_pop_up(bool with_interstitial) {
    int scheme = 0;
    // The live settings object goes before the stored options; with neither, the scheme is 0, the
    // touch controls.
    if (VehicleSettings::instance)
        scheme = VehicleSettings::instance->mobile_controller;
    else if (player_options())
        scheme = player_options()->options().control_scheme;
    if (scheme == kWheelScheme) {
        tint(m_WheelButton, kGreen, "m_WheelButton");
        tint(m_ControlsButton, kWhite, "m_ControlsButton");
    } else {
        tint(m_WheelButton, kWhite, "m_WheelButton");
        tint(m_ControlsButton, kGreen, "m_ControlsButton");
    }
    if (with_interstitial) interstitial();
    // The pause button is hidden while the pop-up is open; Resume brings it back.
    if (Button* b = m_GamePauseButton.get())
        b->object().set_active(false);
    else
        log_warning("GameManagerMaster on {}: m_GamePauseButton is not set", object().path());
    show(m_PausePopUp, true, "m_PausePopUp");
}

// Undoes open_pause_pop_up and lets the level drive on last, once the pop-up is hidden.
// ShowInstructions uses it too, to clear the pause pop-up away.
void GameManagerMaster::Resume() {
    interstitial();
    PlayClick();
    show(m_PausePopUp, false, "m_PausePopUp");
    if (Button* b = m_GamePauseButton.get())
        b->object().set_active(true);
    else
        log_warning("GameManagerMaster on {}: m_GamePauseButton is not set", object().path());
    level_state().drive();
}

void GameManagerMaster::NextLevelButton() {
    PlayClick();
    show(m_Loading, true, "m_Loading");
    if (level >= 1 && level <= 8 && services().prefs) {
        Prefs& p = *services().prefs;
        // The stored number only ever rises: finishing level 3 with 3 stored writes 4, while
        // replaying level 2 with 5 stored leaves 5. Level 9 writes nothing.
        if (p.get_int(key) <= level) p.set_int(key, level + 1);
    }
    // Set before the menu is loaded; being static, it does not go away with this scene.
    ApplicationManager::NextLevel = true;
    if (GameContainer* gc = GameContainer::Instance()) gc->LoadMenu();
}

// Leaves the preferences alone, so the selected level stays the one just played.
void GameManagerMaster::RestartButton() {
    PlayClick();
    show(m_Loading, true, "m_Loading");
    if (GameContainer* gc = GameContainer::Instance()) gc->LoadGamePlay();
}

void GameManagerMaster::Home() {
    PlayClick();
    interstitial();
    LoadMainMenu();
    show(m_Loading, true, "m_Loading");
}

void GameManagerMaster::LoadMainMenu() {
    show(m_Loading, true, "m_Loading");
    if (GameContainer* gc = GameContainer::Instance()) gc->LoadMenu();
}

// Holds the level paused until one of the two answers: RateLater drives on at once, RateUsNow goes
// by way of the pause pop-up.
void GameManagerMaster::ShowRateUsPopUs() {
    level_state().pause();
    show(m_RateUsPopUp, true, "m_RateUsPopUp");
}

void GameManagerMaster::RateUsNow() {
    PlayClick();
    if (PlatformService* platform = services().platform)
        platform->open_url(game_services().config ? game_services().config->rate_us_store_link : std::string());
    show(m_RateUsPopUp, false, "m_RateUsPopUp");
    // open_pause_pop_up leaves the level state as it is, so the pause is asked for here; Resume
    // ends it.
    level_state().pause();
    // The store page has taken the player away; back in the game, the pause pop-up is there to resume
    // from instead of a frozen level. It opens quietly: no second click, no interstitial.
    open_pause_pop_up(false);
}

void GameManagerMaster::RateLater() {
    PlayClick();
    show(m_RateUsPopUp, false, "m_RateUsPopUp");
    level_state().drive();
}

void GameManagerMaster::SetInstructions(std::string instructions, bool showInstructions) {
    interstitial();
    if (TextLabel* t = m_InfoText.get())
        t->text = instructions;
    else
        log_warning("GameManagerMaster on {}: m_InfoText is not set", object().path());
    // Kept so that ShowInstructions can show the text again. The move must come after the label
    // has taken its copy, or the label would get a moved-from string.
    levelInstructions = std::move(instructions);
    // Without the pop-up the text is still stored and the level state still goes into its
    // briefing.
    if (showInstructions) show(m_InfoPopUp, true, "m_InfoPopUp");
    level_state().brief();
}

void GameManagerMaster::ShowInstructions() {
    // Resume closes the pause pop-up but also lets the level drive, so brief() has to come after
    // it; the other way round, the level would run behind the instructions.
    Resume();
    interstitial();
    if (TextLabel* t = m_InfoText.get())
        t->text = levelInstructions;
    else
        log_warning("GameManagerMaster on {}: m_InfoText is not set", object().path());
    show(m_InfoPopUp, true, "m_InfoPopUp");
    level_state().brief();
}

void GameManagerMaster::HideInstructions() {
    // Comes first because the rating pop-up of level 3 pauses again further down; driving on after
    // that would undo its pause.
    level_state().drive();
    PlayClick();
    show(m_InfoPopUp, false, "m_InfoPopUp");
    LevelManager* lm = level_manager("the countdown cannot start");
    // Without a level manager the pop-up is closed and the level drives, but no countdown starts
    // and neither the rating pop-up nor an interstitial follows.
    if (!lm) return;
    if (TextLabel* t = lm->m_TimerText.get())
        t->object().set_active(true);
    else
        log_warning("GameManagerMaster: the level manager's m_TimerText is not set");
    level_state().set_counting(true);
    // Level 1 goes straight into play, level 3 asks for a rating, and the other levels request an
    // interstitial.
    if (level_state().level() == 1) return;
    if (level_state().level() == 3)
        ShowRateUsPopUs();
    else
        interstitial();
}

void GameManagerMaster::Controls() {
    PlayClick();
    set_control_scheme(kTouchScheme);
    // Tinted here as well, because the pause pop-up sets these colours only when it opens.
    tint(m_ControlsButton, kGreen, "m_ControlsButton");
    tint(m_WheelButton, kWhite, "m_WheelButton");
}

void GameManagerMaster::Wheel() {
    PlayClick();
    set_control_scheme(kWheelScheme);
    tint(m_ControlsButton, kWhite, "m_ControlsButton");
    tint(m_WheelButton, kGreen, "m_WheelButton");
}

void GameManagerMaster::PlayHorn() {
    SoundSource* source = object().get_component<SoundSource>();
    // While the source is still playing, the press is dropped whole: no sound, no buzz and no
    // event. With no source at all, play() only logs, and the buzz and the event still go out, so
    // subscribers react even when nothing is heard.
    if (source && source->is_playing()) return;
    play(horn, kHornVolume, "horn");
    // A short buzz in the hands with the sound, on controllers that can.
    if (InputService* in = services().input) in->rumble(0.15f, 0.5f, 180);
    if (OnHorned.has_subscribers()) OnHorned.invoke();
}

void GameManagerMaster::PlayWin() {
    play(win, kOutcomeVolume, "win sound");
}
void GameManagerMaster::PlayFail() {
    play(fail, kOutcomeVolume, "fail sound");
}
void GameManagerMaster::PlayClick() {
    play(click, kClickVolume, "click");
}

void GameManagerMaster::ShowFailPopUp() {
    // The level state learns the outcome before the pop-up appears. HideFailPopUp goes in the same
    // order, taking the result back first, and the success pair works alike.
    level_state().show_result(LevelOutcome::Lost);
    show(m_FailPopUp, true, "m_FailPopUp");
}
void GameManagerMaster::HideFailPopUp() {
    level_state().hide_result();
    show(m_FailPopUp, false, "m_FailPopUp");
}
void GameManagerMaster::ShowSuccessPopUp() {
    level_state().show_result(LevelOutcome::Won);
    show(m_SuccessPopUp, true, "m_SuccessPopUp");
}
void GameManagerMaster::HideSuccessPopUp() {
    level_state().hide_result();
    show(m_SuccessPopUp, false, "m_SuccessPopUp");
}

// ---- reflection ----

void GameManagerMaster::reflect(TypeBuilder<GameManagerMaster>& t) {
    static std::once_flag once;
    // Registers the reset once, however often reflect runs. Both statics outlive a scene, so a
    // fresh start in the same process would otherwise begin with the last run's instance and horn
    // subscribers. Clearing the event does not restart its ids, so a Connection left from before
    // cannot remove a new subscriber.
    std::call_once(once, [] {
        register_static_reset([] {
            instance.reset();
            OnHorned.clear();
        });
    });
    using G = GameManagerMaster;
    t.static_field("instance", &G::instance);
    t.field("m_FailPopUp", &G::m_FailPopUp).field("m_SuccessPopUp", &G::m_SuccessPopUp);
    t.field("m_PausePopUp", &G::m_PausePopUp).field("m_RateUsPopUp", &G::m_RateUsPopUp);
    t.field("m_InfoPopUp", &G::m_InfoPopUp).field("m_ControlsButton", &G::m_ControlsButton);
    t.field("m_WheelButton", &G::m_WheelButton).field("m_Loading", &G::m_Loading);
    t.field("m_InfoText", &G::m_InfoText).field("m_GamePauseButton", &G::m_GamePauseButton);
    t.field("horn", &G::horn).field("win", &G::win).field("fail", &G::fail).field("click", &G::click);
    t.field("levelInstructions", &G::levelInstructions);
    // The event is shown as its number of subscribers, since callbacks have no value to display.
    // This and the two keys below are given a getter only.
    t.property<int>("OnHorned", [](const G&) { return int(OnHorned.subscriber_count()); });
    t.property<std::string>("key", [](const G& g) { return g.key; });
    t.property<std::string>("selectedLevelKey", [](const G& g) { return g.selectedLevelKey; });
    t.field("level", &G::level);

    // The operation names are strings apart from the methods, so renaming a method does not rename
    // its operation; anything that calls one by name depends on the string.
    t.op("ShowPausePopUp", &G::ShowPausePopUp).op("Resume", &G::Resume);
    t.op("NextLevelButton", &G::NextLevelButton).op("RestartButton", &G::RestartButton);
    t.op("Home", &G::Home).op("LoadMainMenu", &G::LoadMainMenu);
    t.op("ShowRateUsPopUs", &G::ShowRateUsPopUs)
        .op("RateUsNow", &G::RateUsNow)
        .op("RateLater", &G::RateLater);
    t.op("SetInstructions", &G::SetInstructions);
    t.op("ShowInstructions", &G::ShowInstructions).op("HideInstructions", &G::HideInstructions);
    t.op("Controls", &G::Controls).op("Wheel", &G::Wheel).op("PlayHorn", &G::PlayHorn);
    t.op("PlayWin", &G::PlayWin).op("PlayFail", &G::PlayFail).op("PlayClick", &G::PlayClick);
    t.op("ShowFailPopUp", &G::ShowFailPopUp).op("HideFailPopUp", &G::HideFailPopUp);
    t.op("ShowSuccessPopUp", &G::ShowSuccessPopUp).op("HideSuccessPopUp", &G::HideSuccessPopUp);
}

}  // namespace rv::Managers
