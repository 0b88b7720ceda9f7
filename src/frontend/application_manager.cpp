#include "frontend/application_manager.hpp"

#include <mutex>
#include <optional>
#include <string_view>

#include "engine/log.hpp"
#include "services/android_bridge.hpp"
#include "engine/prefs.hpp"
#include "engine/statics.hpp"
#include "frontend/options_screen.hpp"
#include "services/game_config.hpp"
#include "services/game_container.hpp"
#include "services/progress_keys.hpp"
#include "services/scenes.hpp"
#include "services/game_service_set.hpp"

namespace rv::Managers {

namespace {

// Upper end of the level numbers that LockedLevels() and LevelSelected() accept; both start at 1.
constexpr int kLevelCount = 9;
constexpr float kClickVolume = 2.0f;
constexpr char kShareSubject[] = "Roadvane 2018";
constexpr char kShareBodyLead[] =
    "Be a trucker not like before, Roadvane came with Dynamic controls, Real Physics and Aesome Grahpics. "
    "Download it form Play Store from this link ";

// An unsigned 16-bit whole number with optional surrounding white space and sign; none otherwise.
std::optional<uint16_t> parse_uint16(std::string_view s) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Empty input, blanks alone and a lone sign all end here without a value.
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
        // Checked after each digit, so v is at most 65535 before the next step and v * 10 + 9
        // cannot overflow 32 bits. "65535" passes, "65536" does not.
        if (v > 65535) return std::nullopt;
    }
    // "-0" is accepted as 0, while "-5" has no unsigned value and gives none.
    if (negative && v != 0) return std::nullopt;
    return uint16_t(v);
}

}  // namespace

ApplicationManager::ApplicationManager()
    : subject(kShareSubject), body(std::string(kShareBodyLead) + (game_services().config ? game_services().config->menu_store_link : "")) {}

// Switches a scene object on or off. An unset reference only logs a warning with the field's name,
// so the caller's remaining steps still run.
void ApplicationManager::show(const Ref<SceneObject>& obj, bool on, const char* field) {
    if (SceneObject* o = obj.get()) {
        o->set_active(on);
        return;
    }
    log_warning("ApplicationManager on {}: {} is not set; it cannot be {}", object().path(), field,
                on ? "shown" : "hidden");
}

// ---- lifecycle ----

void ApplicationManager::on_create() {
    if (!instance) {
        instance = this;
    } else if (instance.get() != this) {
        destroy(object());  // a second menu controller; the rest of its creation still runs
    }

    // Opens the level grid instead of the menu. The locks are refreshed before the grid appears,
    // and the flag is cleared so that a later creation starts at the main menu again. The Continue
    // button is not looked at on this path.
    if (NextLevel) {
        show(m_MainMenuCanvas, false, "m_MainMenuCanvas");
        LockedLevels();
        show(m_LevelSelectionCanvas, true, "m_LevelSelectionCanvas");
        NextLevel = false;
        return;
    }
    getCurrentLevel();
    // With no stored progress there is nothing to continue, so the button is hidden. Nothing here
    // shows it again; that is left to the state the scene starts with.
    if (currentLevel <= 0) show(m_ContinueButton, false, "m_ContinueButton");
}

void ApplicationManager::on_start() {
    // SetUpComplete() writes this key, so the panel comes back at each start until set-up has been
    // finished.
    if (!services().prefs->has_key(keys::kSetUp)) show(m_SetUpPanel, true, "m_SetUpPanel");
    if (GameContainer* gc = GameContainer::Instance()) gc->validateAdsInt();
}

SceneObject* ApplicationManager::top_panel(OptionsScreen** options) const {
    std::vector<SceneObject*> open;
    OptionsScreen* screen = nullptr;
    for (OptionsScreen* o : engine().find_all<OptionsScreen>())
        if (o->is_running() && o->is_open()) {
            screen = o;
            open.push_back(o->panel.get());
        }
    for (const Ref<SceneObject>* r : {&m_PrivacyPolicy, &m_SharePanel, &m_SetUpPanel, &m_WarningPanel,
                                      &m_LevelSelectionCanvas})
        if (SceneObject* p = r->get(); p && p->active_in_hierarchy()) open.push_back(p);
    // The carousel's own canvas is what is drawn of it; it closes by its button, not the back key.
    SceneObject* carousel = nullptr;
    if (SceneObject* v = m_InAppPurchase.get(); v && v->active_in_hierarchy())
        for (const auto& child : v->children())
            if (child->active_in_hierarchy() && child->get_component<Canvas>()) carousel = child.get();
    if (carousel) open.push_back(carousel);
    SceneObject* top = topmost_of(engine(), open);
    if (options) *options = screen && top == screen->panel.get() ? screen : nullptr;
    return top;
}

bool ApplicationManager::close_top_panel() {
    OptionsScreen* options = nullptr;
    SceneObject* top = top_panel(&options);
    if (!top) return false;
    if (options) {
        if (options->listening() < 0) options->Close();  // a wait for a key is the screen's own to cancel
    } else if (top == m_PrivacyPolicy.get()) {
        ClosePrivacyPolicy();
    } else if (top == m_SharePanel.get()) {
        CloseSharePanel();
    } else if (top == m_WarningPanel.get()) {
        CloseWarningPanel();
    } else {
        // The level grid has the back key's own way off it (below). The set-up panel asks what the game
        // needs before play, and the carousel has its own CLOSE: the key closes nothing under either.
        return false;
    }
    return true;
}

void ApplicationManager::on_update() {
    InputService* input = services().input;
    if (!input) return;
    // The back key closes what lies on top, one panel per press, as it closes the level grid; the
    // press (and its hold) that closed a panel goes no further.
    if (input->key_down("escape"))
        back_spent_ = close_top_panel();
    else if (!input->back_held())
        back_spent_ = false;
    if (back_spent_ || !input->back_held()) return;
    SceneObject* grid = m_LevelSelectionCanvas.get();
    if (grid && grid->active_in_hierarchy() && top_panel(nullptr) == grid) {
        show(m_MainMenuCanvas, true, "m_MainMenuCanvas");
        grid->set_active(false);
    }
}

// ---- main menu and level grid ----

int ApplicationManager::getCurrentLevel() {
    Prefs& p = *services().prefs;
    // A missing key reads as 0, which on_create() takes as no progress.
    currentLevel = p.has_key(key) ? p.get_int(key) : 0;
    return currentLevel;
}

void ApplicationManager::Continue() {
    PlayClick();
    LockedLevels();
    show(m_MainMenuCanvas, false, "m_MainMenuCanvas");
    show(m_LevelSelectionCanvas, true, "m_LevelSelectionCanvas");
}

void ApplicationManager::NewGame() {
    PlayClick();
    // Must come before LockedLevels(), which reads the stored level: with 1 there, all buttons but
    // the first get their lock back.
    services().prefs->set_int(key, 1);
    LockedLevels();
    show(m_MainMenuCanvas, false, "m_MainMenuCanvas");
    show(m_LevelSelectionCanvas, true, "m_LevelSelectionCanvas");
}

void ApplicationManager::SelectLevel() {
    show(m_InAppPurchase, false, "m_InAppPurchase");
    show(m_LevelSelectionCanvas, true, "m_LevelSelectionCanvas");
}

// Only opens the panel, despite its name; CloseSharePanel() is the counterpart. The first child of
// the menu canvas is hidden, not the canvas itself, and a missing child does not stop the panel
// from opening.
void ApplicationManager::ToggleSharePanel() {
    PlayClick();
    show(m_SharePanel, true, "m_SharePanel");
    if (SceneObject* menu = m_MainMenuCanvas.get(); menu && menu->child(0))
        menu->child(0)->set_active(false);
    else
        log_warning("ApplicationManager on {}: m_MainMenuCanvas has no child 0 to hide", object().path());
}

void ApplicationManager::CloseSharePanel() {
    PlayClick();
    show(m_SharePanel, false, "m_SharePanel");
    if (SceneObject* menu = m_MainMenuCanvas.get(); menu && menu->child(0))
        menu->child(0)->set_active(true);
    else
        log_warning("ApplicationManager on {}: m_MainMenuCanvas has no child 0 to show", object().path());
}

// Finds the lock of a level button by position: button_index counts from 0, so level 4 is index 3,
// and the lock is the button's third child. Null when the grid, the button or the lock is missing.
// Reordering children in the scene breaks this.
SceneObject* ApplicationManager::lock_icon(int button_index) const {
    SceneObject* content = m_Content.get();
    SceneObject* button = content ? content->child(size_t(button_index)) : nullptr;
    return button ? button->child(2) : nullptr;
}

void ApplicationManager::LockedLevels() {
    Prefs& p = *services().prefs;
    if (p.has_key(key)) getCurrentLevel();
    if (currentLevel == 0) currentLevel = 1;
    log_info("{}", p.get_int(key));
    log_info("Current Level = {}", currentLevel);

    int c = currentLevel;
    SceneObject* content = m_Content.get();
    if (c < 1 || c > kLevelCount) {
        // The progress code reads such a value as no level reached, as the grid does here.
        log_warning("ApplicationManager on {}: the saved \"CurrentLevel\" {} is not a level of the game (1 to {}); "
                    "the lock icons stay as they were",
                    object().path(), c, kLevelCount);
        return;
    }
    if (!content) {
        log_warning("ApplicationManager on {}: m_Content is not set; the level grid is not refreshed",
                    object().path());
        return;
    }
    int n = int(content->child_count());
    for (int i = 0; i < n - kLevelCount + c; ++i) {
        SceneObject* button = content->child(size_t(i));
        if (button && button->child_count() > 2) button->child(2)->set_active(false);
    }
    if (c <= 8) {
        for (int i = c; i < n; ++i) {
            if (SceneObject* lock = lock_icon(i))
                lock->set_active(true);
            else
                log_warning("ApplicationManager on {}: level button {} has no lock icon (child 2)",
                            object().path(), i + 1);
        }
    }
}

void ApplicationManager::LevelSelected(int level) {
    PlayClick();
    Prefs& p = *services().prefs;
    // Stored before the checks below, so this key holds the last button pressed even when the
    // level does not load.
    p.set_int(selectedLevelKey, level);
    int cur = p.get_int(key);
    if (level < 1 || level > kLevelCount) return;
    // Level 1 has no lock check, so it can be played whatever its button looks like.
    if (level >= 2) {
        SceneObject* lock = lock_icon(level - 1);
        if (!lock) {
            // Without its lock icon the grid cannot say whether the level is open: stay on the grid.
            log_warning(
                "ApplicationManager on {}: level button {} has no lock icon (child 2); nothing is loaded",
                object().path(), level);
            return;
        }
        // The icon decides whether the level is open. It counts only while active in the
        // hierarchy, so the grid has to be on screen when this is called.
        if (lock->active_in_hierarchy()) return;
    }
    // Raises the stored progress but does not lower it: replaying level 3 with 5 stored keeps 5,
    // while a first pick of level 1 turns 0 into 1.
    if (cur <= level) p.set_int(key, level);
    LoadMainScene();
}

void ApplicationManager::LoadMainScene() {
    show(m_LevelSelectionCanvas, false, "m_LevelSelectionCanvas");
    show(m_LoadingCanvas, true, "m_LoadingCanvas");
    start_routine(LoadLevelWithBar());
}

// Runs as a routine, one pass of the loop per frame. The load handle is kept in a member so that
// the reflected "async" property can tell that a load was started.
Routine ApplicationManager::LoadLevelWithBar() {
    if (GameContainer* gc = GameContainer::Instance()) gc->InitiateAds();
    async = scenes::change_async(scenes::kMainScene);
    // The gameplay scene replaces the menu scene, and with it this routine, once the load is done.
    while (!async->is_done()) {
        // The bar is looked up on each pass and may be missing; the load goes on without it.
        if (Slider* bar = loadingbar.get()) bar->set_value(async->progress());
        co_await next_frame();
    }
}

void ApplicationManager::Quit() {
    PlayClick();
    engine().request_quit();
}

void ApplicationManager::OpenPrivacyPolicy() {
    show(m_PrivacyPolicy, true, "m_PrivacyPolicy");
}
void ApplicationManager::ClosePrivacyPolicy() {
    show(m_PrivacyPolicy, false, "m_PrivacyPolicy");
}

// Needs a SoundSource on the controller's own object. Without one the click is skipped with a
// warning and the calling operation carries on.
void ApplicationManager::PlayClick() {
    SoundSource* source = object().get_component<SoundSource>();
    if (!source) {
        log_warning("ApplicationManager on {}: no SoundSource on its object; the click is not played",
                    object().path());
        return;
    }
    source->play_one_shot(click, kClickVolume);
}

// ---- share and rate ----

void ApplicationManager::RateUs() {
    PlayClick();
    if (PlatformService* platform = services().platform)
        platform->open_url(game_services().config ? game_services().config->menu_store_link : std::string());
}

void ApplicationManager::shareText() {
    // A run without a bridge answers as the null bridge does: no class, one logged line.
    NullAndroidBridge none;
    AndroidBridge& bridge = game_services().android ? *game_services().android : none;
    BridgeRef intent_class = bridge.find_class("android.content.Intent");
    BridgeRef intent = bridge.new_object(intent_class, {});
    bridge.call(intent, "setAction", {bridge.get_static_text(intent_class, "ACTION_SEND")});
    bridge.call(intent, "setType", {std::string("text/plain")});
    bridge.call(intent, "putExtra", {bridge.get_static_text(intent_class, "EXTRA_SUBJECT"), subject});
    bridge.call(intent, "putExtra", {bridge.get_static_text(intent_class, "EXTRA_TEXT"), body});
    bridge.call(bridge.current_activity(), "startActivity", {intent});
}

// ---- first-run set-up ----

void ApplicationManager::AgeEntered(TextInput& age) {
    std::optional<uint16_t> v = parse_uint16(age.text);
    if (!v) {
        // A rejected entry leaves an age stored earlier in place and does not touch the warning
        // text.
        log_error("AgeEntered: \"{}\" is not a whole number from 0 to 65535; the age is not stored",
                  age.text);
        return;
    }
    services().prefs->set_int(keys::kAge, *v);
    show(m_WarningText, false, "m_WarningText");
}

void ApplicationManager::GenderEntered(Dropdown& gender) {
    // Tied to the order of the dropdown's options: 2 and 1 store a value, while another index such
    // as 0 stores nothing and keeps an earlier choice.
    if (gender.value == 2)
        services().prefs->set_string(keys::kGender, "Male");
    else if (gender.value == 1)
        services().prefs->set_string(keys::kGender, "Female");
    show(m_WarningText, false, "m_WarningText");
}

void ApplicationManager::SetUpComplete() {
    Prefs& p = *services().prefs;
    // Both answers must be stored first; otherwise the warning text appears and the set-up panel
    // stays open.
    if (!p.has_key(keys::kAge) || !p.has_key(keys::kGender)) {
        show(m_WarningText, true, "m_WarningText");
        return;
    }
    int32_t age = p.get_int(keys::kAge);
    // 12 stops here and 13 goes on. The set-up key is not written on this path, so the panel
    // returns at the next start.
    if (age <= 12) {
        show(m_WarningPanel, true, "m_WarningPanel");
        return;
    }
    std::string gender = p.get_string(keys::kGender);
    log_info("Your Age is {}", age);
    log_info("Your Gender is {}", gender);
    p.set_int(keys::kSetUp, 1);
    if (GameContainer* gc = GameContainer::Instance()) {
        // Fills in only what the container does not have yet: an age of 0 and an empty gender
        // count as unset.
        if (gc->age == 0) gc->age = age;
        if (gc->gender.empty()) gc->gender = gender;
    }
    show(m_SetUpPanel, false, "m_SetUpPanel");
}

void ApplicationManager::CloseWarningPanel() {
    show(m_WarningPanel, false, "m_WarningPanel");
}

// ---- reflection ----

void ApplicationManager::reflect(TypeBuilder<ApplicationManager>& t) {
    static std::once_flag once;
    // reflect() may run more than once, but the reset must be registered a single time. It clears
    // the two statics, which outlive any one controller.
    std::call_once(once, [] {
        register_static_reset([] {
            instance.reset();
            NextLevel = false;
        });
    });
    using A = ApplicationManager;
    // The quoted names are how reflection knows these members, so renaming a C++ member should
    // leave its string alone. Entries made with property() are given a getter only.
    t.static_field("instance", &A::instance);
    t.field("m_ContinueButton", &A::m_ContinueButton).field("m_SharePanel", &A::m_SharePanel);
    t.field("m_MainMenuCanvas", &A::m_MainMenuCanvas)
        .field("m_LevelSelectionCanvas", &A::m_LevelSelectionCanvas);
    t.field("m_Content", &A::m_Content).field("m_LoadingCanvas", &A::m_LoadingCanvas);
    t.field("m_InAppPurchase", &A::m_InAppPurchase).field("m_PrivacyPolicy", &A::m_PrivacyPolicy);
    t.field("m_SetUpPanel", &A::m_SetUpPanel).field("m_WarningText", &A::m_WarningText);
    t.field("m_WarningPanel", &A::m_WarningPanel)
        .field("loadingbar", &A::loadingbar)
        .field("click", &A::click);
    // The load handle reads as whether a load of the gameplay scene is under way or done.
    t.property<bool>("async", [](const A& a) { return a.async != nullptr; });
    t.property<std::string>("key", [](const A& a) { return a.key; });
    t.property<std::string>("selectedLevelKey", [](const A& a) { return a.selectedLevelKey; });
    t.static_field("NextLevel", &A::NextLevel);
    t.field("currentLevel", &A::currentLevel);
    t.property<std::string>("subject", [](const A& a) { return a.subject; });
    t.property<std::string>("body", [](const A& a) { return a.body; });

    t.op("Continue", &A::Continue).op("NewGame", &A::NewGame).op("SelectLevel", &A::SelectLevel);
    t.op("ToggleSharePanel", &A::ToggleSharePanel).op("CloseSharePanel", &A::CloseSharePanel);
    t.op("LockedLevels", &A::LockedLevels).op("LevelSelected", &A::LevelSelected);
    t.op("LoadMainScene", &A::LoadMainScene).op("Quit", &A::Quit);
    t.op("OpenPrivacyPolicy", &A::OpenPrivacyPolicy).op("ClosePrivacyPolicy", &A::ClosePrivacyPolicy);
    t.op("PlayClick", &A::PlayClick).op("RateUs", &A::RateUs).op("shareText", &A::shareText);
    t.op("AgeEntered", &A::AgeEntered).op("GenderEntered", &A::GenderEntered);
    t.op("SetUpComplete", &A::SetUpComplete).op("CloseWarningPanel", &A::CloseWarningPanel);
}

}  // namespace rv::Managers
