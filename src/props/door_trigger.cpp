/*
 * Ties a trigger volume to the horn event through one flag: entering sets `action`, leaving clears
 * it, and the horn callback does nothing unless it is set. The subscription follows enable and
 * disable, so a disabled door does not react to the horn.
 */
#include "props/door_trigger.hpp"

#include "engine/physics/physics_components.hpp"
#include "engine/render/render_components.hpp"
#include "engine/log.hpp"
#include "mission/game_manager_master.hpp"

namespace rv {
namespace {
bool is_truck_or_player(const Collider& c) {
    const std::string& tag = c.object().tag();
    return tag == "Truck" || tag == "Player";
}
}  // namespace

void DoorTrigger::on_enable() {
    // The callback captures this component by pointer, so the connection must not outlive it;
    // on_disable cuts it.
    horned_ = Managers::GameManagerMaster::OnHorned.subscribe([this] { OpenDoor(); });
}

void DoorTrigger::on_disable() { horned_.disconnect(); }

void DoorTrigger::on_trigger_enter(Collider& other) {
    if (!is_truck_or_player(other)) return;
    log_info("Action Triggered.");
    action = true;
    if (SceneObject* i = instructions.get())
        i->set_active(true);
    else
        log_warning("DoorTrigger on {}: no instructions to show", object().path());
}

void DoorTrigger::on_trigger_exit(Collider& other) {
    if (is_truck_or_player(other)) action = false;
}

void DoorTrigger::OpenDoor() {
    if (!action) return;
    // Hidden before the door is looked up, so the instruction goes away even when there is no
    // animator to drive.
    if (SceneObject* i = instructions.get()) i->set_active(false);
    SceneObject* door = Door.get();
    Animator* anim = door ? door->get_component<Animator>() : nullptr;
    if (!anim) {
        log_warning("DoorTrigger on {}: no door with an animator to open", object().path());
        return;
    }
    anim->set_bool("Open", true);
}

void DoorTrigger::reflect(TypeBuilder<DoorTrigger>& t) {
    t.field("instructions", &DoorTrigger::instructions).field("Door", &DoorTrigger::Door);
    t.field("action", &DoorTrigger::action);
}

}  // namespace rv
