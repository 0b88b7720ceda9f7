#include "mission/driving_controls_layer.hpp"

#include "engine/engine.hpp"
#include "engine/time.hpp"
#include "services/game_service_set.hpp"
#include "services/options_store.hpp"
#include "vehicle/driving_controls_canvas.hpp"
#include "vehicle/on_screen_controls.hpp"
#include "vehicle/player_controls.hpp"
#include "vehicle/vehicle_controller.hpp"
#include "vehicle/vehicle_settings.hpp"

namespace rv {

VehicleController* player_vehicle(Engine& e) {
    for (VehicleController* v : e.find_all<VehicleController>())
        if (v->is_running() && v->player_input && !v->scripted) return v;
    return nullptr;
}

DrivingControlsLayer::DrivingControlsLayer() : controls_(std::make_unique<OnScreenControls>()) {}
DrivingControlsLayer::~DrivingControlsLayer() = default;

void DrivingControlsLayer::before_frame(Engine& e, bool) {
    // A settings object that appeared since the last frame takes the player's chosen scheme.
    const OptionsStore* store = game_services(e).options;
    if (VehicleSettings* s = VehicleSettings::instance.get();
        s && store && !(s->handle() == applied_settings_)) {
        s->mobile_controller = store->options().control_scheme;
        applied_settings_ = s->handle();
    }
}

void DrivingControlsLayer::options_changed(Engine& e) {
    const OptionsStore* store = game_services(e).options;
    if (VehicleSettings* s = VehicleSettings::instance.get(); s && store)
        s->mobile_controller = store->options().control_scheme;
}

bool DrivingControlsLayer::draw(UiPainter& p, Engine& e, const WindowLayerInput& in) {
    if (in.state && in.mapping) controls_->notice(*in.state, *in.mapping);
    DriveControls on_screen;
    // While play is paused (a pop-up is up) there is nothing to drive.
    if (player_vehicle(e) && !in.covered && driving_controls_shown(e) && time_scale() > 0) {
        int scheme = 0;
        if (VehicleSettings::instance)
            scheme = VehicleSettings::instance->mobile_controller;
        else if (game_services(e).options)
            scheme = game_services(e).options->options().control_scheme;
        on_screen = controls_->draw(p, scheme);
    }
    // Only a window whose input drives the game hands its on-screen controls to the truck.
    if (in.drives_game) set_on_screen_controls(e, on_screen);
    return false;
}

}  // namespace rv
