#include "app/level_jump.hpp"

#include <cstdio>

#include "app/player_truck.hpp"
#include "services/ads/simulated_ads.hpp"
#include "engine/prefs.hpp"
#include "engine/time.hpp"
#include "guidance/autopilot.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_state.hpp"
#include "services/game_container.hpp"
#include "services/progress_keys.hpp"
#include "services/scenes.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "services/game_service_set.hpp"

namespace rv {

namespace {

// The level's HUD controller, as its scene holds it: the jump presses its pop-ups' buttons the way a
// player would, so it reaches them through the scene rather than the controllers' own look-up.
Managers::GameManagerMaster* find_hud(Engine& engine) {
    const std::vector<Managers::GameManagerMaster*> found = engine.find_all<Managers::GameManagerMaster>();
    return found.empty() ? nullptr : found.front();
}

}  // namespace

void LevelJump::before_frame(Engine& engine) {
    const Scene* scene = engine.active_scene();
    switch (stage_) {
        case Stage::WaitForMenu:
            // The boot scene hands over to the menu with the container and its ads set up; the jump
            // starts from there, as a player's press on the grid would.
            if (!scene || scene->name() != scenes::kMainMenu) {
                const int menu = engine.build_index_of(scenes::kMainMenu);
                menu_failed_ = menu >= 0 && engine.last_failed_load() == menu;
                return;
            }
            engine.services().prefs->set_int(keys::kSelectedLevel, level_);
            if (GameContainer* gc = GameContainer::Instance()) gc->InitiateAds();
            load_ = scenes::change_async(scenes::kMainScene);
            stage_ = Stage::Loading;
            return;
        case Stage::Loading:
            if (!scene || scene->name() != scenes::kMainScene) return;
            stage_ = Stage::InLevel;
            [[fallthrough]];
        case Stage::InLevel: {
            report_outcome();
            if (!autopilot_) return;
            if (close_ad()) return;
            if (!hud_) hud_ = find_hud(engine);
            Managers::GameManagerMaster* hud = hud_.get();
            if (!hud) return;
            // Both pop-ups hold the clock at 0; the driver cannot start before they are closed.
            if (SceneObject* info = hud->m_InfoPopUp.get(); info && info->active_in_hierarchy()) {
                press("close-instructions");
                if (on_ui_step) on_ui_step("close-instructions");
                return;
            }
            if (SceneObject* rate = hud->m_RateUsPopUp.get(); rate && rate->active_in_hierarchy()) {
                press("rate-later");
                if (on_ui_step) on_ui_step("rate-later");
                return;
            }
            VehicleController* truck = find_player_truck(engine);
            if (!truck) return;
            if (!truck->object().get_component<Autopilot>()) truck->object().add_component<Autopilot>();
            stage_ = Stage::Driving;
            return;
        }
        case Stage::Driving:
        case Stage::Reported:
            report_outcome();
            if (autopilot_) close_ad();
            return;
    }
}

bool LevelJump::close_ad() {
    // The game stands still under a full-screen ad until someone closes it; a demo has no one to.
    if (!press("close-ad")) return false;
    if (on_ui_step) on_ui_step("close-ad");
    return true;
}

bool LevelJump::press(std::string_view step) {
    if (step == "close-ad") {
        ads::SimulatedAds* sim = game_services().ads_simulation;
        if (!sim || !sim->house_ad().showing()) return false;
        sim->close_house_ad();
        return true;
    }
    Engine* engine = Engine::current();
    Managers::GameManagerMaster* hud = engine ? find_hud(*engine) : nullptr;
    if (!hud) return false;
    if (step == "close-instructions") {
        SceneObject* info = hud->m_InfoPopUp.get();
        if (!info || !info->active_in_hierarchy()) return false;
        hud->HideInstructions();
        return true;
    }
    if (step == "rate-later") {
        SceneObject* rate = hud->m_RateUsPopUp.get();
        if (!rate || !rate->active_in_hierarchy()) return false;
        hud->RateLater();
        return true;
    }
    return false;
}

namespace {

// 1: the success pop-up is open, -1: the fail pop-up, 0: neither (or no level's HUD).
int open_outcome() {
    const Managers::LevelState* state = Managers::level_state();
    if (!state) return 0;
    if (state->won()) return 1;
    if (state->lost()) return -1;
    return 0;
}

void print_outcome(int level, int outcome) {
    const Managers::LevelState* state = Managers::level_state();
    std::printf("level %d: the %s pop-up opened at frame %llu, %.2f s left on the clock\n", level,
                outcome > 0 ? "success" : "fail", static_cast<unsigned long long>(frame_count()),
                state && state->kept() ? double(state->remaining_time()) : 0.0);
    std::fflush(stdout);
}

}  // namespace

void LevelJump::report_outcome() {
    // Never reset: a jump reports one outcome in its lifetime, while the watch below can report
    // many.
    if (reported_) return;
    const int outcome = open_outcome();
    if (outcome == 0) return;
    print_outcome(level_, outcome);
    reported_ = true;
    stage_ = Stage::Reported;
}

void LevelOutcomeWatch::before_frame() {
    const int outcome = open_outcome();
    if (outcome == 0) {
        reported_ = false;
        return;
    }
    if (reported_) return;
    const Managers::LevelState* state = Managers::level_state();
    print_outcome(state ? int(state->level()) : 0, outcome);
    reported_ = true;
}

}  // namespace rv
