/*
 * Replays a lost level as a demo by passing a request across the scene restart in static flags.
 * Play sets the request and restarts; the next instance takes it in on_create, and its on_update
 * waits for the instructions, starts the autopilot and watches for the end. The per-instance flags
 * make the start and the handling of a win happen once each.
 */
#include "mission/show_me.hpp"

#include <mutex>

#include "engine/log.hpp"
#include "engine/statics.hpp"
#include "engine/time.hpp"
#include "guidance/autopilot.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_state.hpp"

namespace rv {

using Managers::GameManagerMaster;

void ShowMe::Play() {
    GameManagerMaster* hud = GameManagerMaster::instance.get();
    if (!hud) {
        log_warning("ShowMe: no HUD controller to restart the level");
        return;
    }
    // Set before the restart, so the request is in place however soon the new scene is created.
    pending_ = true;
    log_info("show me: the autopilot plays the level");
    hud->RestartButton();
}

void ShowMe::on_create() {
    // The request is moved, not copied, so a later ordinary restart does not become another demo.
    running_ = pending_;
    pending_ = false;
}

void ShowMe::on_update() {
    GameManagerMaster* hud = GameManagerMaster::instance.get();
    Managers::LevelState* level = Managers::level_state();
    // Handled ahead of the demo checks below, because the button must also follow the level in
    // normal play.
    if (SceneObject* b = m_Button.get()) {
        const bool on = hud && level && level->lost();
        if (b->active_self() != on) b->set_active(on);
    }
    if (!running_ || !hud || !level || !level->kept()) return;

    // The level is set up once the instructions are up; the demo closes them as the player would.
    SceneObject* info = hud->m_InfoPopUp.get();
    if (!started_ && info && info->active_in_hierarchy()) {
        started_ = true;
        hud->HideInstructions();
        if (SceneObject* truck = level->player()) {
            // An autopilot already on the truck is switched on, which avoids adding a second one.
            if (Autopilot* pilot = truck->get_component<Autopilot>())
                pilot->set_enabled(true);
            else
                truck->add_component<Autopilot>();
        }
        if (SceneObject* l = m_DemoLabel.get()) l->set_active(true);
    }
    // A demo's win leads back to the failed level's choices, never to the next level.
    if (started_ && !finished_ && level->won()) {
        finished_ = true;
        hud->HideSuccessPopUp();
        level->resume_after_demo();
        hud->ShowFailPopUp();
    }
    // Any ending takes the label down, a loss as well as a win.
    if (started_ && level->ended())
        if (SceneObject* l = m_DemoLabel.get(); l && l->active_self()) l->set_active(false);
}

void ShowMe::reflect(TypeBuilder<ShowMe>& t) {
    static std::once_flag once;
    // The static flags outlive the instances, so they need a reset of their own; call_once
    // registers it a single time even if reflect runs again.
    std::call_once(once, [] {
        register_static_reset([] {
            pending_ = false;
            running_ = false;
        });
    });
    t.field("m_Button", &ShowMe::m_Button).field("m_DemoLabel", &ShowMe::m_DemoLabel);
    t.op("Play", &ShowMe::Play);
    t.property<bool>("demo_running", [](const ShowMe&) { return running_; });
}

}  // namespace rv
