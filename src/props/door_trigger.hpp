#pragma once
// DoorTrigger: the truck (or player) driving into its volume shows an instruction; sounding the horn
// while it is inside hides the instruction and sets the door animator's "Open". Every enabled door
// hears every horn; each opens only its own door, and only while the truck is inside its volume.
#include "engine/component.hpp"
#include "engine/reflect.hpp"
#include "mission/click_action.hpp"

namespace rv {

class DoorTrigger : public Behaviour {
  public:
    Ref<SceneObject> instructions;  // shown on entry, hidden when the door opens
    Ref<SceneObject> Door;          // carries an Animator with the boolean "Open"

    void on_enable() override;
    void on_disable() override;
    void on_trigger_enter(Collider& other) override;
    void on_trigger_exit(Collider& other) override;
    bool truck_inside() const { return action; }
    static void reflect(TypeBuilder<DoorTrigger>& t);

  private:
    void OpenDoor();
    bool action = false;  // the truck or player is inside
    // Subscribed to the horn exactly while enabled; it ends with the component at the latest.
    Managers::ClickActionEvent::Connection horned_;
};

}  // namespace rv
