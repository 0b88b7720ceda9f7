#include "props/gate_prompt.hpp"

#include "engine/time.hpp"
#include "engine/ui/ui_components.hpp"
#include "guidance/draw_navigation_path.hpp"
#include "mission/level_state.hpp"
#include "props/door_trigger.hpp"

namespace rv {

void GatePrompt::refresh() {
    SceneObject* gate = object().parent();
    const DoorTrigger* door = gate ? gate->get_component<DoorTrigger>() : nullptr;
    // The trigger shows the sign on entry but nothing takes it down when the truck drives off.
    if (door && !door->truck_inside()) {
        object().set_active(false);
        return;
    }
    const Managers::LevelState* level = Managers::level_state();
    bool running = time_scale() > 0;
    if (level && level->kept()) {
        running = running && level->counting() && !level->ended();
        const DrawNavigationPath* route = level->route();
        const SceneObject* dest = route ? route->target.get() : nullptr;
        if (dest && gate) {
            const Vec3 d = dest->transform().position() - gate->transform().position();
            // Another level's yard: the horn would open a gate the player has no business at.
            if (glm::length(Vec3{d.x, 0, d.z}) > reach) {
                object().set_active(false);
                return;
            }
        }
    }
    show(running);
}

void GatePrompt::show(bool on) {
    for (const auto& c : object().components())
        if (auto* e = dynamic_cast<UiElement*>(c.get()); e && e->enabled() != on) e->set_enabled(on);
}

void GatePrompt::reflect(TypeBuilder<GatePrompt>& t) {
    t.field("reach", &GatePrompt::reach);
}

}  // namespace rv
