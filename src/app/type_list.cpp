// The one list of every reflected type. A type missing here cannot appear in a scene file, be bound to
// a button or be named by a script.
#include "app/type_list.hpp"

#include "mission/ghost.hpp"
#include "services/ads/simulated_ads.hpp"
#include "city/city_scene.hpp"
#include "city/knockable_post.hpp"
#include "engine/engine_types.hpp"
#include "engine/navigation/scene_navigation.hpp"
#include "engine/reflect.hpp"
#include "frontend/options_screen.hpp"
#include "frontend/graphics_panel.hpp"
#include "frontend/options_screen.hpp"
#include "frontend/application_manager.hpp"
#include "frontend/in_app_purchase_manager.hpp"
#include "frontend/progress_panel.hpp"
#include "frontend/screen_switch.hpp"
#include "frontend/turntable.hpp"
#include "guidance/autopilot.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "guidance/nav_speed_matcher.hpp"
#include "mission/hud_extras.hpp"
#include "mission/minimap.hpp"
#include "mission/show_me.hpp"
#include "mission/game_manager_master.hpp"
#include "mission/level_manager.hpp"
#include "mission/trigger_level_end.hpp"
#include "props/camera_based_culling.hpp"
#include "props/count_time.hpp"
#include "props/door_trigger.hpp"
#include "props/gate_prompt.hpp"
#include "props/light_blinking.hpp"
#include "props/move_ball.hpp"
#include "props/rotate_around_object.hpp"
#include "props/scene_trigger.hpp"
#include "props/set_com.hpp"
#include "props/show_pop_up.hpp"
#include "props/start_effect.hpp"
#include "props/truck_health.hpp"
#include "props/turn_back.hpp"
#include "services/game_container.hpp"
#include "people/street_people.hpp"
#include "vehicle/chase_camera.hpp"
#include "traffic/traffic.hpp"
#include "vehicle/driving_controls_canvas.hpp"
#include "vehicle/orbit_camera.hpp"
#include "vehicle/game_actions.hpp"
#include "vehicle/truck_lights.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "vehicle/vehicle_settings.hpp"

namespace rv {

// Fills the process-wide type registry, which the Runtime constructor needs before it makes the
// engine. The entries outlast that Runtime, since its destructor takes none out.
void register_all_types() {
    static bool done = false;
    // A harness restart makes another Runtime in the same process and calls this again; the second
    // call finds the list in place and leaves. The flag is set before the work, so a call made
    // from within a registration would return at once too.
    if (done) return;
    done = true;
    // A window run has already made this call in WindowApp::create, before its options store read
    // the player's bindings. Where the Runtime makes its own OptionsStore, that happens after this
    // line, so the actions come first there as well.
    actions::register_game_actions();
    TypeRegistry& r = type_registry();
    register_engine_types(r);
    register_navigation_types(r);
    // WindowApp::create calls this directly before it builds the Runtime, outside the guard above,
    // so in a window run it is called twice and has to stand being repeated.
    register_ui_types(r);
    // Looked up first because the name may already be in the registry by now. The component lines
    // below make no such check and rely on the guard at the top to run once.
    if (!r.find("GraphicsOptionsPanel")) r.component<GraphicsOptionsPanel>("", "GraphicsOptionsPanel", true);
    city::register_city_scene_key();

    // vehicle package
    r.component<VehicleController>("", "VehicleController", true);
    r.component<ChaseCamera>("", "ChaseCamera", true);
    r.component<VehicleSettings>("", "VehicleSettings", true);
    r.component<DrivingControlsCanvas>("", "DrivingControlsCanvas", true);
    r.component<OrbitCamera>("", "OrbitCamera", true);
    r.component<TruckLights>("", "TruckLights", true);
    r.component<people::StreetPeople>("", "StreetPeople", true);

    // game
    r.component<ads::AdsSimulationPump>("", "AdsSimulationPump", true);
    r.component<GameContainer>("", "GameContainer");
    // The namespace is passed as text, separately from the C++ type, so moving the class to
    // another namespace does not change the registered one.
    r.component<Managers::ApplicationManager>("Managers", "ApplicationManager");
    // A nested type goes in ahead of the component that holds it, here and for TriggerLevelEnd and
    // SceneTrigger below. It is registered under its bare name, without the enclosing class.
    r.record<InAppPurchaseManager::InAppValues>("InAppValues");
    r.component<InAppPurchaseManager>("", "InAppPurchaseManager");
    r.component<Turntable>("", "Turntable");
    r.component<ScreenSwitch>("", "ScreenSwitch");
    r.component<ProgressCodePanel>("", "ProgressCodePanel");
    r.component<BestTimeLabels>("", "BestTimeLabels");
    r.component<HudOptionsPanel>("", "HudOptionsPanel");
    r.component<HudExtras>("", "HudExtras");
    r.component<Minimap>("", "Minimap");
    r.component<ShowMe>("", "ShowMe");
    r.component<Ghost>("", "Ghost");
    r.component<DrawNavigationPath>("", "DrawNavigationPath");
    r.component<NavSpeedMatcher>("", "NavSpeedMatcher");
    r.component<Autopilot>("", "Autopilot");
    r.component<Managers::LevelManager>("Managers", "LevelManager");
    r.component<Managers::GameManagerMaster>("Managers", "GameManagerMaster");
    using Zone = Managers::TriggerLevelEnd;
    // The game's own enumerations say what any other number does: a zone that detects by neither tag
    // nor layer never fires, one whose method is none of these calls nothing, and a prompt button
    // whose press function is neither closing nor loading draws and does nothing.
    r.enumeration<Zone::DetectionBase>("DetectionBase", {{"TAG", 0}, {"LAYER", 1}}).keeps_unnamed = true;
    // The numbers are written out by hand and have to agree with the C++ enumeration: 2 is
    // TRIGGER_SUCCESS, while 3 has no name and falls under keeps_unnamed. That flag is set on the
    // entry enumeration() returns, so it applies to this enumeration alone.
    r.enumeration<Zone::MethodToCall>("MethodToCall", {{"NONE", 0}, {"TRIGGER_FAIL", 1}, {"TRIGGER_SUCCESS", 2}})
        .keeps_unnamed = true;
    r.component<Zone>("Managers", "TriggerLevelEnd");

    // world props
    r.enumeration<SceneTrigger::buttons::onPressFunction>("onPressFunction", {{"CloseWindow", 0}, {"LoadAScene", 1}})
        .keeps_unnamed = true;
    // The nesting is three deep, and the list goes from the inside out: onPressFunction, then the
    // buttons record that declares it, then SceneTrigger.
    r.record<SceneTrigger::buttons>("buttons");
    r.component<SceneTrigger>("", "SceneTrigger");
    r.component<TurnBack>("", "TurnBack");
    r.component<CountTime>("", "CountTime");
    r.component<DoorTrigger>("", "DoorTrigger");
    r.component<GatePrompt>("", "GatePrompt");
    r.component<TruckHealth>("", "TruckHealth");
    r.component<city::KnockablePost>("", "KnockablePost");
    r.component<traffic::Traffic>("", "Traffic");
    // The registered name differs from the class name here: code that looks the type up by name
    // has to ask for TrafficCarBody, and a search for CarBody as a whole word misses those places.
    r.component<traffic::CarBody>("", "TrafficCarBody");
    r.component<ShowPopUp>("", "ShowPopUp");
    r.component<MoveBall>("", "MoveBall");
    r.component<StartEffect>("", "StartEffect");
    r.component<LightBlinking>("", "LightBlinking");
    r.component<RotateAroundObject>("", "RotateAroundObject");
    r.component<CameraBasedCulling>("", "CameraBasedCulling");
    r.component<setCOM>("", "setCOM");
}

}  // namespace rv
