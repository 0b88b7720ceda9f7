#include "app/level_jump.hpp"

#include <cstdio>

#include "app/player_truck.hpp"
#include "engine/prefs.hpp"
#include "engine/time.hpp"
#include "guidance/autopilot.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "services/game_container.hpp"
#include "services/progress_keys.hpp"
#include "services/scenes.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {

void LevelJump::before_frame(Engine& engine) {
    const Scene* scene = engine.active_scene();
    switch (stage_) {
        case Stage::WaitForMenu:
            // The boot scene hands over to the menu with the container and its ads set up; the jump
            // starts from there, as a player's press on the grid would.
            if (!scene || scene->name() != scenes::kMainMenu) return;
            engine.services().prefs->set_int(keys::kSelectedLevel, level_);
            if (GameContainer* gc = GameContainer::Instance()) gc->InitiateAds();
            scenes::change_async(scenes::kMainScene);
            stage_ = Stage::Loading;
            return;
        case Stage::Loading:
            if (!scene || scene->name() != scenes::kMainScene) return;
            stage_ = Stage::InLevel;
            [[fallthrough]];
        case Stage::InLevel: {
            report_outcome();
            if (!autopilot_) return;
            Managers::GameManagerMaster* hud = Managers::GameManagerMaster::instance.get();
            if (!hud) return;
            // Both pop-ups hold the clock at 0; the driver cannot start before they are closed.
            if (SceneObject* info = hud->m_InfoPopUp.get(); info && info->active_in_hierarchy()) {
                hud->HideInstructions();
                return;
            }
            if (SceneObject* rate = hud->m_RateUsPopUp.get(); rate && rate->active_in_hierarchy()) {
                hud->RateLater();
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
            return;
    }
}

void LevelJump::report_outcome() {
    Managers::GameManagerMaster* hud = Managers::GameManagerMaster::instance.get();
    if (reported_ || !hud) return;
    const SceneObject* won = hud->m_SuccessPopUp.get();
    const SceneObject* lost = hud->m_FailPopUp.get();
    const bool w = won && won->active_in_hierarchy(), l = lost && lost->active_in_hierarchy();
    if (!w && !l) return;
    const Managers::LevelManager* lm = Managers::LevelManager::instance.get();
    std::printf("level %d: the %s pop-up opened at frame %llu, %.2f s left on the clock\n", level_,
                w ? "success" : "fail", static_cast<unsigned long long>(frame_count()),
                lm ? double(lm->remaining_time()) : 0.0);
    std::fflush(stdout);
    reported_ = true;
    stage_ = Stage::Reported;
}

}  // namespace rv
