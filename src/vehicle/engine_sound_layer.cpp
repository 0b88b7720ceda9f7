/*
 * Once a frame, the layer picks the truck to be heard, has engine_note turn its speed, throttle
 * and top speed into revs and load, and passes both to the audio service with an on/off flag.
 */
#include "vehicle/engine_sound_layer.hpp"

#include "engine/engine.hpp"
#include "vehicle/chase_camera.hpp"
#include "vehicle/engine_revs.hpp"
#include "vehicle/vehicle_controller.hpp"

namespace rv {

VehicleController* audible_vehicle(Engine& e) {
    for (VehicleController* v : e.find_all<VehicleController>())
        if (v->is_running() && v->player_input) return v;
    for (ChaseCamera* c : e.find_all<ChaseCamera>())
        if (c->is_running())
            if (VehicleController* v = c->target.get(); v && v->is_running()) return v;
    return nullptr;
}

void EngineSoundLayer::after_frame(Engine& e) {
    AudioService* a = e.services().audio;
    if (!a) return;
    VehicleController* v = audible_vehicle(e);
    // With no truck the note is the default one and the flag below is false; the call is still
    // made, so a truck that vanishes does not leave its last note playing.
    const EngineNote note = v ? engine_note(v->speed(), v->throttle, v->top_speed) : EngineNote{};
    // Under a full-screen ad the game stands still, and its engine falls silent with it.
    a->set_engine_sound(v && v->engine_running() && !e.suspended(), note.revs, note.load);
}

}  // namespace rv
